# The scale tests: a program of their own, labelled "scale" so that a slow
# build (the sanitizer run) can leave them out with `ctest -LE scale`.
add_program_tests(scale_tests ${CMAKE_CURRENT_SOURCE_DIR}/e2e/scale_test.cc)
gtest_discover_tests(scale_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS scale TIMEOUT 3600)

# The launcher that measures a program's own peak memory for run_measured.
add_executable(peak_memory ${CMAKE_CURRENT_SOURCE_DIR}/support/peak_memory/peak_memory.cc)
add_dependencies(scale_tests peak_memory)
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/support/child_process.cc APPEND PROPERTY
  COMPILE_DEFINITIONS PEAK_MEMORY_PATH="$<TARGET_FILE:peak_memory>")
