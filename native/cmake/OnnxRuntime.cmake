# ONNX Runtime comes from the npm registry (scripts/fetch-onnxruntime.sh).
set(ORT_ROOT ${KORVANE_REPO_ROOT}/.cache/onnxruntime)
if(NOT EXISTS ${ORT_ROOT}/lib/libonnxruntime.so.1)
  execute_process(COMMAND bash ${KORVANE_REPO_ROOT}/scripts/fetch-onnxruntime.sh RESULT_VARIABLE ort_rc)
  if(NOT ort_rc EQUAL 0)
    message(FATAL_ERROR "could not fetch ONNX Runtime")
  endif()
endif()
# The program does not link the library: the engine loads it on the first
# speech use (engine/onnx/runtime.cpp), found through the run path set here.
add_library(onnxruntime INTERFACE)
target_include_directories(onnxruntime SYSTEM INTERFACE ${ORT_ROOT}/include)
target_link_libraries(onnxruntime INTERFACE ${CMAKE_DL_LIBS})
set(CMAKE_BUILD_RPATH ${ORT_ROOT}/lib)
