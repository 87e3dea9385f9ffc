# The Python package's tests: pytest under Debian's interpreter, against the
# built library and the package's source folder. Without pytest the test is
# reported as skipped, with the package to install.
if(VORN_PYTHON3)
  add_test(NAME python_package
    COMMAND ${VORN_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/python/run_pytest.py
            ${CMAKE_CURRENT_SOURCE_DIR}/python
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(python_package PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 600
    ENVIRONMENT "VORN_LIBRARY=$<TARGET_FILE:libvorn_shared>;PYTHONPATH=${PROJECT_SOURCE_DIR}/python;VORN_PROGRAM=${CMAKE_BINARY_DIR}/vorn;UNVORN_PROGRAM=${CMAKE_BINARY_DIR}/unvorn;PYTHONDONTWRITEBYTECODE=1")
endif()
