# gzip -9n of one file, as Debian ships manual pages and changelogs: the best
# compression, and no name or time stamp in the header, so that the same
# source always gives the same bytes.
# In: GZIP, INPUT, OUTPUT.
get_filename_component(directory ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${directory})
execute_process(COMMAND ${GZIP} -9n -c ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "gzip -9n ${INPUT} failed (${status})")
endif()
