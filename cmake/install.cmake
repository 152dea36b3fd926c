# Installing the suite: the three programs and ZYCHART to bin, their manual pages to
# share/man/man1, and a Debian package of the same files through CPack.
include(GNUInstallDirs)

install(TARGETS ZYDISK ZYDT SYSTEM ZYCHART RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/man/ZYDISK.1
  ${PROJECT_SOURCE_DIR}/man/ZYDT.1
  ${PROJECT_SOURCE_DIR}/man/SYSTEM.1
  ${PROJECT_SOURCE_DIR}/man/ZYCHART.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# `cpack -G DEB` in the build directory gives zybench_1.00_<architecture>.deb,
# installing under /usr. The architecture is the build machine's (dpkg's own
# answer), and the library dependencies are found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME zybench)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the ZY benchmark suite developers")
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "ZY benchmark suite developers <zybench@example.org>")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console benchmarks of disk, processor and memory")
set(CPACK_PACKAGE_DESCRIPTION [=[
Three console benchmarks that do the same fixed work on every run, so that
machines and disks can be compared:
ZYDISK times sequential and random writes and reads of a scratch file of
1 to 10 MB at six record sizes from 512 to 16384 bytes; ZYDT times the
sequential writes and reads only, over 10 to 100 MB; SYSTEM times loops of
integer and floating-point operations and copies over two 1 MB arrays.
ZYCHART compares their runs, read back from JSON Lines histories and
logs, as a table, CSV or an SVG chart.
Drive letters map to directories through ZY_DRIVE_A to ZY_DRIVE_Z.]=])
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
