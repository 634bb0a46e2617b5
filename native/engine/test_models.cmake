# Scripted speech models (scripts/make_test_models.py) for the engine's tests
# and benchmark, generated into the build tree. Included from the top level
# after the test and benchmark targets exist.
set(KORVANE_TEST_MODELS_DIR ${CMAKE_BINARY_DIR}/test-models)
set(korvane_model_generator ${KORVANE_REPO_ROOT}/scripts/make_test_models.py)

add_custom_command(
  OUTPUT ${KORVANE_TEST_MODELS_DIR}/parakeet-scripted/vocab.txt
  COMMAND /usr/bin/python3 ${korvane_model_generator} ${KORVANE_TEST_MODELS_DIR}
  DEPENDS ${korvane_model_generator}
  COMMENT "Generating scripted speech models")
add_custom_target(korvane_test_models DEPENDS ${KORVANE_TEST_MODELS_DIR}/parakeet-scripted/vocab.txt)

add_custom_command(
  OUTPUT ${KORVANE_TEST_MODELS_DIR}/parakeet-wide/vocab.txt
  COMMAND /usr/bin/python3 ${korvane_model_generator} --wide ${KORVANE_TEST_MODELS_DIR}
  DEPENDS ${korvane_model_generator}
  COMMENT "Generating the wide speech model for benchmarks")
add_custom_target(korvane_bench_models DEPENDS ${KORVANE_TEST_MODELS_DIR}/parakeet-wide/vocab.txt)

foreach(target korvane_tests_engine korvane_tests_transcription)
  if(TARGET ${target})
    add_dependencies(${target} korvane_test_models)
  endif()
endforeach()
if(TARGET engine_bench)
  add_dependencies(engine_bench korvane_bench_models)
  target_compile_definitions(engine_bench PRIVATE
    KORVANE_ENGINE_BENCH_MODEL="${KORVANE_TEST_MODELS_DIR}/parakeet-wide")
endif()
