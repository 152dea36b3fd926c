# cpack -G DEB on the build tree, then the package as dpkg-deb lists it: its
# control fields, the same files as an install under /usr, and lintian's
# overrides for it.
# In: BUILD_DIR, WORK_DIR, CPACK, DPKG, DPKG_DEB, DPKG_SHLIBDEPS (any of the
# three tools not there: the test is skipped).
cmake_minimum_required(VERSION 3.20)
if(NOT EXISTS "${DPKG}" OR NOT EXISTS "${DPKG_DEB}" OR NOT EXISTS "${DPKG_SHLIBDEPS}")
  message("SKIPPED: dpkg, dpkg-deb and dpkg-shlibdeps are needed (Debian's dpkg-dev)")
  return()
endif()
file(REMOVE_RECURSE ${WORK_DIR})

execute_process(COMMAND ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}
  WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed (${status}):\n${output}")
endif()

execute_process(COMMAND ${DPKG} --print-architecture OUTPUT_VARIABLE architecture OUTPUT_STRIP_TRAILING_WHITESPACE)
set(package ${WORK_DIR}/zybench_1.00_${architecture}.deb)
if(NOT EXISTS ${package})
  file(GLOB made ${WORK_DIR}/*.deb)
  message(FATAL_ERROR "no ${package}; cpack made: ${made}")
endif()

# Control fields, one case per row: field and the pattern its value must match
# ("!" before it: must not match). The programs carry liburing in themselves,
# so the package depends on no shared liburing; zybench serve's program
# brings the HTTP library and PostgreSQL's client.
set(fields
  "Package|^zybench$"
  "Version|^1\\.00$"
  "Architecture|^${architecture}$"
  "Maintainer|^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$"
  "Description|^[a-z][^\n]+\n [^\n]+"
  "Depends|libc6"
  "Depends|!liburing"
  "Depends|libcpp-httplib"
  "Depends|libpq5")
foreach(row IN LISTS fields)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 field)
  list(GET row 1 pattern)
  execute_process(COMMAND ${DPKG_DEB} -f ${package} ${field} OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(pattern MATCHES "^!(.*)$")
    if(value MATCHES "${CMAKE_MATCH_1}")
      message(FATAL_ERROR "field ${field} is \"${value}\", expected not to match ${CMAKE_MATCH_1}")
    endif()
  elseif(NOT value MATCHES "${pattern}")
    message(FATAL_ERROR "field ${field} is \"${value}\", expected to match ${pattern}")
  endif()
endforeach()

# Contents: every entry under ./usr/, and exactly these files with their modes.
execute_process(COMMAND ${DPKG_DEB} -c ${package} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -c failed (${status})")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" entries "${listing}")
set(files "")
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^([^ ]+) ([^ ]+) +[0-9]+ [^ ]+ [^ ]+ (.*)$")
    message(FATAL_ERROR "unexpected dpkg-deb -c line: ${entry}")
  endif()
  set(mode ${CMAKE_MATCH_1})
  set(owner ${CMAKE_MATCH_2})
  set(path ${CMAKE_MATCH_3})
  if(NOT path MATCHES "^\\./usr/")
    message(FATAL_ERROR "entry outside /usr: ${entry}")
  endif()
  if(NOT mode MATCHES "^d")
    list(APPEND files "${mode} ${owner} ${path}")
  endif()
endforeach()
list(SORT files)
set(expected
  "-rw-r--r-- root/root ./usr/share/bash-completion/completions/zybench"
  "-rw-r--r-- root/root ./usr/share/doc/zybench/changelog.gz"
  "-rw-r--r-- root/root ./usr/share/doc/zybench/copyright"
  "-rw-r--r-- root/root ./usr/share/lintian/overrides/zybench"
  "-rw-r--r-- root/root ./usr/share/man/man1/SYSTEM.1.gz"
  "-rw-r--r-- root/root ./usr/share/man/man1/ZYCHART.1.gz"
  "-rw-r--r-- root/root ./usr/share/man/man1/ZYDISK.1.gz"
  "-rw-r--r-- root/root ./usr/share/man/man1/ZYDT.1.gz"
  "-rw-r--r-- root/root ./usr/share/man/man1/zybench.1.gz"
  "-rwxr-xr-x root/root ./usr/bin/SYSTEM"
  "-rwxr-xr-x root/root ./usr/bin/ZYCHART"
  "-rwxr-xr-x root/root ./usr/bin/ZYDISK"
  "-rwxr-xr-x root/root ./usr/bin/ZYDT"
  "-rwxr-xr-x root/root ./usr/bin/zybench"
  "-rwxr-xr-x root/root ./usr/libexec/zybench/zybench-serve")
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "package contents:\n${listing}")
endif()
