# lintian --pedantic -I on the package that install_debian_package made: no
# error, no warning, and no informational or pedantic tag either, so that a
# lost hardening flag or override shows too. Where lintian is not installed
# (or dpkg, so that there is no package) the test is skipped.
# In: PACKAGE_DIR, DPKG.
cmake_minimum_required(VERSION 3.20)
find_program(LINTIAN lintian)
if(NOT LINTIAN OR NOT EXISTS "${DPKG}")
  message("SKIPPED: lintian and dpkg are needed (Debian's lintian)")
  return()
endif()
execute_process(COMMAND ${DPKG} --print-architecture OUTPUT_VARIABLE architecture OUTPUT_STRIP_TRAILING_WHITESPACE)
set(package ${PACKAGE_DIR}/zybench_1.00_${architecture}.deb)
if(NOT EXISTS ${package})
  message(FATAL_ERROR "no ${package} to check")
endif()

# Informational tags that stay, each with its reason, as "tag [where]"
# patterns. None stays today: the spelling of SYSTEM's own status line is
# overridden in the package itself.
set(explained "")

execute_process(COMMAND ${LINTIAN} --pedantic -I ${package}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(REGEX MATCHALL "(^|\n)[EWIPX]: [^\n]*" tags "${output}")
set(unexplained "")
foreach(tag IN LISTS tags)
  string(STRIP "${tag}" tag)
  set(known FALSE)
  foreach(pattern IN LISTS explained)
    if(tag MATCHES "^I: zybench: ${pattern}")
      set(known TRUE)
    endif()
  endforeach()
  if(NOT known)
    list(APPEND unexplained "${tag}")
  endif()
endforeach()
if(NOT status EQUAL 0 OR unexplained)
  message(FATAL_ERROR "lintian --pedantic -I (${status}):\n${output}${errors}")
endif()
