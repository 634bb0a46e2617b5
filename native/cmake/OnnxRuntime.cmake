# ONNX Runtime comes from the npm registry (scripts/fetch-onnxruntime.sh).
set(ORT_ROOT ${KORVANE_REPO_ROOT}/.cache/onnxruntime)
if(NOT EXISTS ${ORT_ROOT}/lib/libonnxruntime.so.1)
  execute_process(COMMAND bash ${KORVANE_REPO_ROOT}/scripts/fetch-onnxruntime.sh RESULT_VARIABLE ort_rc)
  if(NOT ort_rc EQUAL 0)
    message(FATAL_ERROR "could not fetch ONNX Runtime")
  endif()
endif()
add_library(onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime PROPERTIES
  IMPORTED_LOCATION ${ORT_ROOT}/lib/libonnxruntime.so.1
  IMPORTED_SONAME libonnxruntime.so.1
  INTERFACE_INCLUDE_DIRECTORIES ${ORT_ROOT}/include)
