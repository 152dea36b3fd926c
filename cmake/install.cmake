# Installing the suite: the programs to bin, their manual pages compressed to
# share/man/man1, the copyright file and the changelog to share/doc/zybench,
# and a Debian package of the same files through CPack.
include(GNUInstallDirs)

# The installed programs, each with its page man/NAME.1. A new program is one
# more name here.
set(ZY_INSTALLED_PROGRAMS ZYDISK ZYDT SYSTEM ZYCHART zybench)

# Pages and changelog go out as Debian wants them, gzip -9n, in every install.
find_program(ZY_GZIP gzip REQUIRED)
function(zy_compress source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DGZIP=${ZY_GZIP} -DINPUT=${source} -DOUTPUT=${output}
      -P ${PROJECT_SOURCE_DIR}/cmake/compress.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/compress.cmake VERBATIM)
endfunction()

set(compressed_pages "")
foreach(program IN LISTS ZY_INSTALLED_PROGRAMS)
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1.gz)
  zy_compress(${PROJECT_SOURCE_DIR}/man/${program}.1 ${page})
  list(APPEND compressed_pages ${page})
endforeach()
set(compressed_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
zy_compress(${PROJECT_SOURCE_DIR}/packaging/changelog ${compressed_changelog})
add_custom_target(compressed_docs ALL DEPENDS ${compressed_pages} ${compressed_changelog})

install(TARGETS ${ZY_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# zybench serve's program is zybench's to run, not the user's: it goes to
# libexec, off the path, and its page is zybench's.
install(TARGETS zybench-serve RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zybench)
install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Where bash-completion looks for a command's completion when it is first typed.
install(FILES ${PROJECT_SOURCE_DIR}/contrib/bash-completion/zybench
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${compressed_changelog}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Stripping, as `cmake --install --strip` and the package do it, also drops the
# .comment section: compiler version strings, of no use at run time.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program ${ZY_INSTALLED_PROGRAMS})
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/zybench/zybench-serve\" COMMAND_ERROR_IS_FATAL ANY)
  endif()")
# What only the Debian package holds: lintian's overrides for it.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME zybench COMPONENT debian EXCLUDE_FROM_ALL)

# `cpack -G DEB` in the build directory gives zybench_1.00_<architecture>.deb,
# installing under /usr. The architecture is the build machine's (dpkg's own
# answer), and the library dependencies are found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME zybench)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the ZY benchmark suite developers")
# The project's role address; a packager names themselves with
# -DCPACK_PACKAGE_CONTACT="Name <address>".
set(CPACK_PACKAGE_CONTACT "ZY benchmark suite maintainers <maintainers@zybench.invalid>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console benchmarks of disk, processor and memory")
set(CPACK_PACKAGE_DESCRIPTION [=[
zybench measures a disk's device figures (MB/s, IOPS) with repeats and a
median, and the processor and memory, with progress on a terminal.
It runs the work of three console benchmarks that do the same fixed work on
every run, so that machines and disks can be compared:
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
# The whole install, then the package's own component.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};zybench;ALL;/;${PROJECT_BINARY_DIR};zybench;debian;/")
include(CPack)
