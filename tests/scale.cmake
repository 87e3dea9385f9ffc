# The scale tests: a program of their own, labelled "scale" so that a slow
# build (the sanitizer run) can leave them out with `ctest -LE scale`.
add_program_tests(scale_tests ${CMAKE_CURRENT_SOURCE_DIR}/e2e/scale_test.cc)
gtest_discover_tests(scale_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS scale TIMEOUT 3600)

# The launcher that measures a program's own peak memory for run_measured.
add_executable(peak_memory ${CMAKE_CURRENT_SOURCE_DIR}/support/peak_memory/peak_memory.cc)
add_dependencies(scale_tests peak_memory)
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/support/child_process.cc APPEND PROPERTY
  COMPILE_DEFINITIONS PEAK_MEMORY_PATH="$<TARGET_FILE:peak_memory>")

# A user's C program over the push restorer, measured on a member of 1 GB.
add_executable(push_restore ${CMAKE_CURRENT_SOURCE_DIR}/lib/push_restore.c)
target_link_libraries(push_restore PRIVATE libvorn_shared)
set_target_properties(push_restore PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(push_restore PRIVATE -pedantic -Werror)
# It runs alone: squeezing 1 GB on every CPU would load the machine under
# the other scale tests' measures of the threads' memory.
add_program_tests(restorer_scale_tests ${CMAKE_CURRENT_SOURCE_DIR}/e2e/restorer_scale_test.cc)
add_dependencies(restorer_scale_tests push_restore peak_memory)
target_compile_definitions(restorer_scale_tests PRIVATE PUSH_RESTORE_PATH="$<TARGET_FILE:push_restore>")
gtest_discover_tests(restorer_scale_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS scale RUN_SERIAL TRUE TIMEOUT 3600)
