# The room table: which rooms' headers each room may include. Every target
# names its headers from the top of the tree, so the compiler alone would let
# any file include any other; this check, run when the build is configured,
# is what keeps the layering. Run alone with
#   cmake -DZY_ROOMS_ROOT=DIR -P cmake/rooms.cmake
# to check another tree (the tests plant a forbidden include in a copy).
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.20)
endif()

# A room may always include its own headers. Beyond them, each room lists the
# rooms it uses whole, and the single header-only files it may share with a
# room it does not link.
set(zy_room_names runtime command_line transfers run_document model disk cpu history zybench zychart serve)
set(zy_room_uses_runtime "")
set(zy_room_uses_command_line runtime)
set(zy_room_uses_transfers runtime)
set(zy_room_uses_run_document runtime)
set(zy_room_uses_model runtime)
set(zy_room_headers_model run_document/vocabulary.h run_document/median.h)
set(zy_room_uses_disk runtime command_line transfers run_document model)
set(zy_room_uses_cpu runtime command_line run_document)
set(zy_room_uses_history "")
set(zy_room_headers_history run_document/vocabulary.h run_document/median.h model/cell.h)
set(zy_room_uses_zybench runtime command_line transfers run_document model disk cpu history)
set(zy_room_uses_zychart command_line)
set(zy_room_headers_zychart run_document/vocabulary.h run_document/median.h runtime/printable.h model/cell.h)
set(zy_room_uses_serve command_line history zychart)

function(zy_check_rooms root)
  set(faults "")
  foreach(room IN LISTS zy_room_names)
    file(GLOB_RECURSE sources "${root}/${room}/*.cpp" "${root}/${room}/*.h")
    foreach(source IN LISTS sources)
      file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
        string(REGEX MATCH "^[^/]+" used "${header}")
        if(used STREQUAL room OR NOT header MATCHES "/")
          continue()
        endif()
        if(used IN_LIST zy_room_uses_${room} OR header IN_LIST zy_room_headers_${room})
          continue()
        endif()
        file(RELATIVE_PATH where "${root}" "${source}")
        string(JOIN " " allowed ${zy_room_uses_${room}} ${zy_room_headers_${room}})
        if(allowed STREQUAL "")
          set(allowed "nothing but its own headers")
        endif()
        string(APPEND faults "  ${where} includes \"${header}\": ${room}/ may use ${allowed}\n")
      endforeach()
    endforeach()
  endforeach()
  if(NOT faults STREQUAL "")
    message(FATAL_ERROR "An include crosses the room table (CONTRIBUTING.md):\n${faults}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED ZY_ROOMS_ROOT)
  zy_check_rooms("${ZY_ROOMS_ROOT}")
endif()
