# One manual page: groff -ww finds nothing to warn about, and the status lines
# the page lists (text ending in "...") are exactly the program's own, found
# in the program itself. A "%li" or "%d" of the program stands for a number on
# the page.
# In: PAGE, PROGRAM, UNPRINTED (lines the program holds but never prints,
# separated by "|"), GROFF (not there: the test is skipped).
cmake_minimum_required(VERSION 3.20)
if(NOT EXISTS "${GROFF}")
  message("SKIPPED: groff is not installed (Debian's groff-base)")
  return()
endif()
execute_process(COMMAND ${GROFF} -ww -z -man ${PAGE} RESULT_VARIABLE status ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff -ww on ${PAGE} (${status}):\n${warnings}")
endif()

set(status_line "[A-Z][^.]*\\.\\.\\.\\.?$")

# The program's lines, each as a pattern for the page's text.
string(REPLACE "|" ";" unprinted "${UNPRINTED}")
file(STRINGS ${PROGRAM} held REGEX "\\.\\.\\.$")
set(program_lines "")
foreach(text IN LISTS held)
  string(REGEX MATCH "${status_line}" text "${text}")
  if(text AND NOT text IN_LIST unprinted)
    list(APPEND program_lines "${text}")
  endif()
endforeach()
if(NOT program_lines)
  message(FATAL_ERROR "no status line found in ${PROGRAM}")
endif()

# The page's lines: a status line stands alone on its source line, as a bold
# tag or a line of an example, with no more than font changes around it.
file(STRINGS ${PAGE} source)
set(page_lines "")
foreach(text IN LISTS source)
  string(REGEX REPLACE "^\\.B +" "" text "${text}")
  string(REGEX REPLACE "^\"(.*)\"$" "\\1" text "${text}")
  string(REGEX REPLACE "\\\\f[BIRP]" "" text "${text}")
  string(REPLACE "\\-" "-" text "${text}")
  if(text MATCHES "^${status_line}")
    list(APPEND page_lines "${text}")
  endif()
endforeach()

function(as_pattern text out)
  string(REGEX REPLACE "([][.*+?^$()|\\\\])" "\\\\\\1" pattern "${text}")
  string(REGEX REPLACE "%l?[di]" "[^ ]+" pattern "${pattern}")
  set(${out} "^${pattern}$" PARENT_SCOPE)
endfunction()

# Whether one of the program's status texts describes this page line.
function(page_line_matches line texts out)
  set(found FALSE)
  foreach(text IN LISTS texts)
    as_pattern("${text}" pattern)
    if(line MATCHES "${pattern}")
      set(found TRUE)
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(missing "")
foreach(text IN LISTS program_lines)
  set(on_page FALSE)
  foreach(line IN LISTS page_lines)
    page_line_matches("${line}" "${text}" found)
    if(found)
      set(on_page TRUE)
    endif()
  endforeach()
  if(NOT on_page)
    list(APPEND missing "${text}")
  endif()
endforeach()

set(unknown "")
foreach(line IN LISTS page_lines)
  page_line_matches("${line}" "${program_lines}" found)
  if(NOT found)
    list(APPEND unknown "${line}")
  endif()
endforeach()

if(missing OR unknown)
  string(REPLACE ";" "\n  " missing "${missing}")
  string(REPLACE ";" "\n  " unknown "${unknown}")
  message(FATAL_ERROR "${PAGE} and ${PROGRAM} disagree.\n"
    "The program prints, the page does not list:\n  ${missing}\n"
    "The page lists, the program does not print:\n  ${unknown}")
endif()
