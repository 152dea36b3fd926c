# The three benchmark programs and zybench start and load nothing but the C library
# (libm and the dynamic loader are part of it): no liburing, whose static
# library is linked in, and no shared C++ runtime library, whose locks and
# threads the runtime does without (zybench links in the parts its history
# uses, and SQLite's static library).
find_program(READELF readelf)
if(NOT READELF)
  message("SKIPPED: readelf is needed")
  return()
endif()
foreach(program ZYDISK ZYDT SYSTEM zybench)
  execute_process(COMMAND ${READELF} -d ${BUILD_DIR}/${program} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf -d ${program} failed")
  endif()
  string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" needed "${dynamic}")
  string(REGEX REPLACE "Shared library: \\[([^]]*)\\]" "\\1" needed "${needed}")
  list(FILTER needed EXCLUDE REGEX "^(libc\\.so\\.6|libm\\.so\\.6|ld-linux.*\\.so\\.[0-9]+)$")
  if(needed)
    message(FATAL_ERROR "${program} needs libraries beyond the C library: ${needed}")
  endif()
endforeach()
