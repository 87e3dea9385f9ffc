# Installing: the two programs into bin, their manual pages into man1, and a
# Debian package of both through CPack (`cpack --config build/CPackConfig.cmake`).
include(GNUInstallDirs)

# The programs exist only once their main.cc is there, so each is guarded.
if(TARGET vorn)
  install(TARGETS vorn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET type)
  install(TARGETS type RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS unvorn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(VORN_MAN_PAGES ${PROJECT_SOURCE_DIR}/man/vorn.1 ${PROJECT_SOURCE_DIR}/man/type.1
  ${PROJECT_SOURCE_DIR}/man/unvorn.1)
install(FILES ${VORN_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The manual pages must render without a single groff warning.
if(VORN_TESTS)
  find_program(GROFF_PROGRAM groff)
  if(GROFF_PROGRAM)
    add_test(NAME man_pages_render
      COMMAND ${CMAKE_COMMAND} -DGROFF=${GROFF_PROGRAM} "-DPAGES=${VORN_MAN_PAGES}"
              -P ${PROJECT_SOURCE_DIR}/cmake/check_man_pages.cmake)
  endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The vorn developers")
set(CPACK_PACKAGE_CONTACT "The vorn developers <vorn@localhost>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The vorn developers <vorn@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DOS file squeezer vorn and lister type")
set(CPACK_PACKAGE_DESCRIPTION
  "vorn squeezes files: a run-length pre-coder, then a Huffman code of at most 16 bits built for each file. type lists files on standard output and expands squeezed files back to their bytes. Both keep their DOS behaviour: drive letters (mapped through DOS_DRIVE_<letter>), 8.3 names, CR LF on the console.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Library dependencies come from dpkg-shlibdeps where it is installed.
find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_PROGRAM)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()
include(CPack)
