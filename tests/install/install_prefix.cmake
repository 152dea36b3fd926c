# cmake --install into a prefix under a staging root (DESTDIR), so that a file
# installed outside the prefix shows up here instead of on the machine. The
# pages and the changelog are compressed as Debian ships them. Then the
# installed programs run from another directory.
# In: BUILD_DIR, WORK_DIR, SOURCE_DIR, GZIP.
cmake_minimum_required(VERSION 3.20)
set(root ${WORK_DIR}/root)
set(prefix /zybench)
set(elsewhere ${WORK_DIR}/elsewhere)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${elsewhere})

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${root} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()

# Exactly the five programs, their pages, zybench serve's program in
# libexec, zybench's bash completion, the copyright file and the
# changelog, all inside the prefix.
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
list(SORT installed)
set(expected
  zybench/bin/SYSTEM zybench/bin/ZYCHART zybench/bin/ZYDISK zybench/bin/ZYDT zybench/bin/zybench
  zybench/libexec/zybench/zybench-serve
  zybench/share/bash-completion/completions/zybench
  zybench/share/doc/zybench/changelog.gz zybench/share/doc/zybench/copyright
  zybench/share/man/man1/SYSTEM.1.gz zybench/share/man/man1/ZYCHART.1.gz zybench/share/man/man1/ZYDISK.1.gz
  zybench/share/man/man1/ZYDT.1.gz zybench/share/man/man1/zybench.1.gz)
if(NOT installed STREQUAL expected)
  string(REPLACE ";" "\n  " installed "${installed}")
  message(FATAL_ERROR "installed files:\n  ${installed}")
endif()

# Each compressed file as gzip -9n makes it: no file name and no time stamp in
# the header (flags 0, time 0), the best compression (extra flags 2), and the
# source's own bytes inside.
set(share ${root}${prefix}/share)
foreach(case
    "man/man1/ZYDISK.1.gz|man/ZYDISK.1" "man/man1/ZYDT.1.gz|man/ZYDT.1" "man/man1/SYSTEM.1.gz|man/SYSTEM.1"
    "man/man1/ZYCHART.1.gz|man/ZYCHART.1" "man/man1/zybench.1.gz|man/zybench.1"
    "doc/zybench/changelog.gz|packaging/changelog")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 compressed)
  list(GET case 1 source)
  file(READ ${share}/${compressed} header LIMIT 9 HEX)
  execute_process(COMMAND ${GZIP} -dc ${share}/${compressed} OUTPUT_VARIABLE inside RESULT_VARIABLE status)
  file(READ ${SOURCE_DIR}/${source} original)
  set(same FALSE)
  if(inside STREQUAL original)
    set(same TRUE)
  endif()
  if(NOT header STREQUAL "1f8b08000000000002" OR NOT status EQUAL 0 OR NOT same)
    message(FATAL_ERROR "${compressed}: header ${header} (expected 1f8b08000000000002), "
      "gzip -dc status ${status}, the same bytes as ${source}: ${same}")
  endif()
endforeach()

set(bin ${root}${prefix}/bin)
foreach(program ZYDISK ZYDT SYSTEM ZYCHART zybench)
  # No library from the build tree: the loader resolves everything elsewhere.
  execute_process(COMMAND ldd ${bin}/${program} OUTPUT_VARIABLE libraries ERROR_VARIABLE libraries)
  string(FIND "${libraries}" "${BUILD_DIR}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${program} loads from the build tree:\n${libraries}")
  endif()
endforeach()

# A digit as the drive: the banner, then exit status 1 at once.
foreach(case "ZYDISK|ZY-DISK Version 1.00  " "ZYDT|ZY-DT Disk Transfer Rate Test Version 1.00  ")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 program)
  list(GET case 1 banner)
  execute_process(COMMAND ${bin}/${program} 1 WORKING_DIRECTORY ${elsewhere}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  string(FIND "${output}" "\n${banner}" at)
  if(NOT status EQUAL 1 OR at EQUAL -1 OR output MATCHES "Starting" OR NOT errors STREQUAL "")
    message(FATAL_ERROR "installed ${program} 1: status ${status}, output:\n${output}\nerrors:\n${errors}")
  endif()
endforeach()

# SYSTEM has no short way out: a limit of one second of processor time ends it
# in its first tests, after the banner and the first progress lines.
execute_process(COMMAND sh -c "ulimit -c 0; ulimit -t 1; exec \"$0\"" ${bin}/SYSTEM
  WORKING_DIRECTORY ${elsewhere} OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT output MATCHES "\nZY-SYS Version 1\\.00  .*\nStarting CPU/System tests\\.\\.\\.\\.\n")
  message(FATAL_ERROR "installed SYSTEM printed:\n${output}\nerrors:\n${errors}")
endif()

# ZYCHART reads a history from another directory.
file(WRITE ${elsewhere}/runs.jsonl "not a run\n")
execute_process(COMMAND ${bin}/ZYCHART --version WORKING_DIRECTORY ${elsewhere}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
execute_process(COMMAND ${bin}/ZYCHART runs.jsonl WORKING_DIRECTORY ${elsewhere}
  RESULT_VARIABLE read_status OUTPUT_VARIABLE table ERROR_VARIABLE skipped)
if(NOT status EQUAL 0 OR NOT output STREQUAL "ZYCHART 1.00\n" OR NOT read_status EQUAL 1
   OR NOT skipped MATCHES "^ZYCHART: runs\\.jsonl:1: ")
  message(FATAL_ERROR "installed ZYCHART: ${status} ${output}${errors}; ${read_status} ${table}${skipped}")
endif()

# zybench finds the ZYCHART installed beside it, from anywhere; its completion
# offers its commands.
execute_process(COMMAND ${bin}/zybench chart --version WORKING_DIRECTORY ${elsewhere}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
execute_process(COMMAND bash -c "source \"$0\"; COMP_WORDS=(zybench di); COMP_CWORD=1; _zybench; echo \"\${COMPREPLY[*]}\""
  ${share}/bash-completion/completions/zybench OUTPUT_VARIABLE completed ERROR_VARIABLE completion_errors)
if(NOT status EQUAL 0 OR NOT output STREQUAL "ZYCHART 1.00\n" OR NOT completed STREQUAL "disk\n")
  message(FATAL_ERROR "installed zybench chart: ${status} ${output}${errors}; completion: ${completed}${completion_errors}")
endif()
file(REMOVE ${elsewhere}/runs.jsonl)

# And its serve program, where it is installed.
execute_process(COMMAND ${bin}/zybench serve --version WORKING_DIRECTORY ${elsewhere}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output STREQUAL "zybench serve 1.00\n")
  message(FATAL_ERROR "installed zybench serve: ${status} ${output}${errors}")
endif()

file(GLOB left ${elsewhere}/*)
if(left)
  message(FATAL_ERROR "the programs left files behind: ${left}")
endif()
