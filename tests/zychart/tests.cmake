# ZYCHART as users meet it: the built program on the fixture of logs and JSON
# Lines beside this file, on what the built ZYDISK and ZYDT leave, and its
# chart through xmllint and rsvg-convert; zybench's documents read back beside its report.
add_gtest(zychart_tests zychart/zychart_test.cpp zychart/front_end_test.cpp LIBS nlohmann_json::nlohmann_json)
target_compile_definitions(zychart_tests PRIVATE
  ZYCHART_PATH="${PROJECT_BINARY_DIR}/ZYCHART"
  ZYBENCH_PATH="${PROJECT_BINARY_DIR}/zybench"
  ZYCHART_FIXTURE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/zychart/fixture")
add_dependencies(zychart_tests ZYCHART ZYDISK ZYDT zybench)

# The fuzz target: ZYCHART's own sources but its main, with libFuzzer's, and
# libxml2 to tell a well-formed chart.
if(ZY_FUZZ)
  find_package(LibXml2 REQUIRED)
  get_target_property(zychart_sources ZYCHART SOURCES)
  get_target_property(zychart_source_dir ZYCHART SOURCE_DIR)
  set(zychart_readers "")
  foreach(source IN LISTS zychart_sources)
    if(NOT source MATCHES "zychart_main\\.cpp$")
      if(NOT IS_ABSOLUTE "${source}")
        set(source "${zychart_source_dir}/${source}")
      endif()
      list(APPEND zychart_readers "${source}")
    endif()
  endforeach()
  add_executable(zychart_fuzz zychart/zychart_fuzz.cpp ${zychart_readers})
  target_include_directories(zychart_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_include_directories(zychart_fuzz SYSTEM PRIVATE ${ZY_NLOHMANN_JSON_INCLUDE})
  target_compile_options(zychart_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
  target_link_options(zychart_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(zychart_fuzz PRIVATE LibXml2::LibXml2)
endif()
