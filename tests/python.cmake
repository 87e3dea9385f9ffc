# The Python package's tests: pytest under Debian's interpreter, against the
# built library and the package's source folder. Without pytest the test is
# reported as skipped, with the package to install.
if(VORN_PYTHON3)
  add_test(NAME python_package
    COMMAND ${VORN_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/python/run_pytest.py
            ${CMAKE_CURRENT_SOURCE_DIR}/python
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set(python_environment "VORN_LIBRARY=$<TARGET_FILE:libvorn_shared>" "PYTHONPATH=${PROJECT_SOURCE_DIR}/python:${VORN_METADATA_DIR}"
    "VORN_PROGRAM=${CMAKE_BINARY_DIR}/vorn" "UNVORN_PROGRAM=${CMAKE_BINARY_DIR}/unvorn" PYTHONDONTWRITEBYTECODE=1)
  # A sanitized library loads into the interpreter only after the
  # sanitizers' runtimes; the interpreter's own leaks are not the library's.
  if(VORN_SANITIZE)
    set(runtimes)
    foreach(runtime libasan.so libubsan.so)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
      list(APPEND runtimes ${path})
    endforeach()
    string(REPLACE ";" ":" runtimes "${runtimes}")
    list(APPEND python_environment "LD_PRELOAD=${runtimes}" "ASAN_OPTIONS=detect_leaks=0")
  endif()
  set_tests_properties(python_package PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 600 ENVIRONMENT "${python_environment}")
endif()
