# Installing: each program of VORN_PROGRAMS into bin and its manual page
# man/NAME.1, compressed, into man1; the copyright and changelog into the
# documentation folder; what tells the host about squeezed files; and a
# Debian package of it all through CPack (`cd build && cpack`). A new
# program is added to VORN_PROGRAMS only.
include(GNUInstallDirs)
# What is not said otherwise belongs to the programs' package (the library's
# parts say theirs: libvorn/CMakeLists.txt, python/CMakeLists.txt).
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME programs)
# The Debian package of each part (cmake/debian_packages.cmake).
set(VORN_PROGRAMS_PACKAGE vorn)
set(VORN_LIBRARY_PACKAGE libvorn1)
set(VORN_DEVELOPMENT_PACKAGE libvorn-dev)
set(VORN_PYTHON_PACKAGE python3-vorn)

install(TARGETS ${VORN_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages and the changelog go out compressed with gzip -9n: the best
# ratio, and no name or time stamp inside, so the same text always gives the
# same bytes.
find_program(GZIP_PROGRAM gzip)
if(NOT GZIP_PROGRAM)
  message(FATAL_ERROR "gzip is needed to compress the manual pages")
endif()
function(add_compressed source compressed)
  get_filename_component(folder ${compressed} DIRECTORY)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${GZIP_PROGRAM} -9nc ${source} > ${compressed}
    DEPENDS ${source} VERBATIM)
endfunction()

set(VORN_MAN_PAGES)
set(VORN_COMPRESSED_MAN_PAGES)
foreach(program ${VORN_PROGRAMS})
  set(page ${PROJECT_SOURCE_DIR}/man/${program}.1)
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "${program} has no manual page man/${program}.1; every installed program needs one")
  endif()
  set(compressed ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
  add_compressed(${page} ${compressed})
  list(APPEND VORN_MAN_PAGES ${page})
  list(APPEND VORN_COMPRESSED_MAN_PAGES ${compressed})
endforeach()
# The library's page, vorn(3), beside them in section 3.
set(VORN_LIBRARY_PAGE ${CMAKE_BINARY_DIR}/man/vorn.3.gz)
add_compressed(${PROJECT_SOURCE_DIR}/man/vorn.3 ${VORN_LIBRARY_PAGE})
list(APPEND VORN_MAN_PAGES ${PROJECT_SOURCE_DIR}/man/vorn.3)
add_custom_target(man_pages ALL DEPENDS ${VORN_COMPRESSED_MAN_PAGES} ${VORN_LIBRARY_PAGE})
install(FILES ${VORN_COMPRESSED_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${VORN_LIBRARY_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)

# The project has no public mail address yet: whoever ships the package sets
# theirs (-DVORN_MAINTAINER=...); the default is on the reserved example.org.
set(VORN_MAINTAINER "The vorn developers <vorn@example.org>" CACHE STRING
  "Maintainer of the Debian package: name and mail address")
# The changelog takes its version and maintainer from here. This is a native
# package, so Debian looks for it as changelog.gz.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_compressed(${CMAKE_BINARY_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Each Debian package carries both in a folder of its own name; a plain
# install has them once, in the programs' folder above.
foreach(component library development python)
  string(TOUPPER ${component} upper)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VORN_${upper}_PACKAGE}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# The host's ways to know squeezed files: a magic fragment for file(1),
# and a shared-mime-info type, by contents only (a name pattern for .?Q?
# would take in .sql files). Debian's shared-mime-info rebuilds its
# database by a trigger on that folder, so the package needs no script.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vorn.magic
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/vorn)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vorn-mime.xml
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/mime/packages RENAME vorn.xml)
# Bash completions, found by bash-completion under the command's name. None
# for type: it would take over the completion of the shell's built-in type.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/bash-completion/vorn
              ${PROJECT_SOURCE_DIR}/packaging/bash-completion/unvorn
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)

# A static link is deliberate (see the top CMakeLists.txt): the package tells
# lintian so, with the reason, for each program.
if(VORN_LINKED_STATICALLY)
  set(overrides "# The programs are linked statically on purpose: a dynamic libstdc++ and libc\n# double the cost of squeezing a small file and triple its resident memory.\n")
  foreach(program ${VORN_PROGRAMS})
    string(APPEND overrides "${PROJECT_NAME}: statically-linked-binary [usr/bin/${program}]\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/packaging/lintian-overrides "${overrides}")
  install(FILES ${CMAKE_BINARY_DIR}/packaging/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${PROJECT_NAME})
endif()

# The manual pages must render without a single groff warning.
if(VORN_TESTS AND GTest_FOUND)
  find_program(GROFF_PROGRAM groff)
  if(GROFF_PROGRAM)
    add_test(NAME man_pages_render
      COMMAND ${CMAKE_COMMAND} -DGROFF=${GROFF_PROGRAM} "-DPAGES=${VORN_MAN_PAGES}"
              -P ${PROJECT_SOURCE_DIR}/cmake/check_man_pages.cmake)
  endif()
endif()

# The packages ship the shared library, which WebAssembly does not have.
if(TARGET libvorn_shared)
  include(${CMAKE_CURRENT_LIST_DIR}/debian_packages.cmake)
endif()
