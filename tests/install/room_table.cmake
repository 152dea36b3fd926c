# The room table holds on the tree as it is, and a forbidden include planted
# in a copy of it fails the check with the file, the header and the rule:
# one room including a room above it, and ZYCHART or zybench serve including
# a header of the benchmark code beyond the header-only ones it shares.
file(REMOVE_RECURSE "${WORK_DIR}")
foreach(room runtime command_line transfers run_document model disk cpu history zybench zychart serve)
  file(COPY "${SOURCE_DIR}/${room}" DESTINATION "${WORK_DIR}/clean")
endforeach()

function(check_rooms tree expect_failure expected_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DZY_ROOMS_ROOT=${tree} -P "${SOURCE_DIR}/cmake/rooms.cmake"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect_failure AND status EQUAL 0)
    message(FATAL_ERROR "${tree}: the planted include passed the room table")
  elseif(NOT expect_failure AND NOT status EQUAL 0)
    message(FATAL_ERROR "${tree}: the tree as it is fails the room table:\n${err}")
  endif()
  if(NOT expected_text STREQUAL "" AND NOT err MATCHES "${expected_text}")
    message(FATAL_ERROR "${tree}: the failure does not say '${expected_text}':\n${err}")
  endif()
endfunction()

check_rooms("${WORK_DIR}/clean" FALSE "")

# name; file that gets the include; the include; what the failure must say
set(plants
  "upward|runtime/clock.cpp|disk/sweep.h|runtime/clock.cpp includes \"disk/sweep.h\": runtime/ may use nothing but its own headers"
  "sideways|cpu/report.cpp|transfers/direct_io.h|cpu/report.cpp includes \"transfers/direct_io.h\": cpu/ may use runtime command_line run_document"
  "history_into_benchmark|history/store.cpp|disk/sweep.h|history/store.cpp includes \"disk/sweep.h\": history/ may use run_document/vocabulary.h run_document/median.h model/cell.h"
  "serve_into_benchmark|serve/page.cpp|disk/sweep.h|serve/page.cpp includes \"disk/sweep.h\": serve/ may use command_line history zychart"
  "chart_into_benchmark|zychart/table.cpp|run_document/json.h|zychart/table.cpp includes \"run_document/json.h\": zychart/ may use command_line run_document/vocabulary.h run_document/median.h runtime/printable.h model/cell.h")
foreach(plant IN LISTS plants)
  string(REPLACE "|" ";" fields "${plant}")
  list(GET fields 0 name)
  list(GET fields 1 target)
  list(GET fields 2 header)
  list(GET fields 3 expected)
  file(COPY "${WORK_DIR}/clean/" DESTINATION "${WORK_DIR}/${name}")
  file(READ "${WORK_DIR}/${name}/${target}" text)
  file(WRITE "${WORK_DIR}/${name}/${target}" "#include \"${header}\"\n${text}")
  string(REGEX REPLACE "([][.+*?()^$\\\\])" "\\\\\\1" pattern "${expected}")
  check_rooms("${WORK_DIR}/${name}" TRUE "${pattern}")
endforeach()
message(STATUS "the room table holds, and each planted include fails it")
