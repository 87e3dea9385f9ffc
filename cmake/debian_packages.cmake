# The Debian packages, split as Debian splits a library (`cd build && cpack`):
#   vorn          the three programs, their pages, completions, magic, MIME type
#   libvorn1      the shared library, with its shlibs and the ldconfig trigger
#   libvorn-dev   header, static library, vorn.pc, the CMake package, vorn(3)
#   python3-vorn  the Python package over libvorn1
# Each part's install rules name their component; see cmake/install.cmake.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs library development python)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The vorn developers")
set(CPACK_PACKAGE_CONTACT ${VORN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VORN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Library dependencies come from dpkg-shlibdeps where it is installed.
find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_PROGRAM)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(version_of_library "${VORN_LIBRARY_PACKAGE} (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME ${VORN_PROGRAMS_PACKAGE})
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION [=[DOS file squeezer vorn, lister type and restorer unvorn
vorn squeezes files: a run-length pre-coder, then a Huffman code of at
most 16 bits built for each file. type lists files on standard output and
expands squeezed files back to their bytes. unvorn restores squeezed files
to their exact bytes on disk, checked.
.
vorn and type keep their DOS behaviour: drive letters (mapped through
DOS_DRIVE_<letter>), 8.3 names, CR LF on the console. unvorn follows this
host's conventions, as gzip does: host paths, pipes, -c, -t, -l and -f.
.
The package also tells the host about squeezed files: a magic fragment for
file(1), the MIME type application/x-vorn-squeezed, and bash completions
for vorn and unvorn.]=])

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${VORN_LIBRARY_PACKAGE})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# A shlibs file and the ldconfig trigger, as Debian's tools expect of a
# package that ships a shared library. CPack would call ldconfig from
# maintainer scripts instead, so the library's dependencies are found by
# dpkg-shlibdeps at package time (packaging/cpack_config.cmake.in) and
# CPack's own search is off for it.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS OFF)
file(WRITE ${CMAKE_BINARY_DIR}/packaging/library/shlibs
  "libvorn 1 ${VORN_LIBRARY_PACKAGE} (>= ${PROJECT_VERSION})\n")
file(WRITE ${CMAKE_BINARY_DIR}/packaging/library/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/packaging/library/shlibs ${CMAKE_BINARY_DIR}/packaging/library/triggers)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packaging/cpack_config.cmake
  INPUT ${PROJECT_SOURCE_DIR}/packaging/cpack_config.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/cpack_config.cmake)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION [=[squeezed files of vorn, type and unvorn: shared library
libvorn writes and reads the squeezed files of vorn, type and unvorn: a
run-length pre-coder, then a Huffman code of at most 16 bits built for each
file, with a header, a decode tree and a DOS date and time trailer. It uses
the same code as the programs and keeps no state between calls.
.
This package holds the shared library.]=])

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${VORN_DEVELOPMENT_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS ${version_of_library})
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION [=[squeezed files of vorn, type and unvorn: development files
libvorn writes and reads the squeezed files of vorn, type and unvorn: a
run-length pre-coder, then a Huffman code of at most 16 bits built for each
file, with a header, a decode tree and a DOS date and time trailer.
.
This package holds the header vorn.h, the static library, the pkg-config
file vorn.pc, the CMake package (find_package(vorn), vorn::vorn) and the
manual page vorn(3).]=])

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${VORN_PYTHON_PACKAGE})
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${version_of_library}, python3")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-distributed, python3-tqdm")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-fsspec, python3-pandas, python3-dask")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION [=[squeezed files of vorn, type and unvorn: Python 3 module
The module vorn squeezes and restores the files of vorn, type and unvorn in
the shape of Python's gzip and lzma modules, through the shared library
libvorn; vorn:// opens them in fsspec, pandas and Dask. Its part vorn.bulk
squeezes and restores whole trees, on local processes or on a Dask cluster
(python3 -m vorn.bulk).]=])
include(CPack)
