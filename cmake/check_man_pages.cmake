# Renders each manual page in PAGES with every groff warning turned on and
# fails when groff fails or prints anything on standard error.
#   cmake -DGROFF=/usr/bin/groff "-DPAGES=a.1;b.1" -P check_man_pages.cmake
foreach(page ${PAGES})
  execute_process(
    COMMAND ${GROFF} -man -Tutf8 -ww -z ${page}
    RESULT_VARIABLE status
    ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${page} does not render cleanly (status ${status}):\n${warnings}")
  endif()
  message(STATUS "${page}: renders without warnings")
endforeach()
