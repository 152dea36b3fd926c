# ZYCHART as users meet it: the built program on the fixture of logs and JSON
# Lines beside this file, on what the built ZYDISK and ZYDT leave, and its
# chart through xmllint and rsvg-convert; zybench's documents read back beside its report.
add_gtest(zychart_tests zychart/zychart_test.cpp zychart/front_end_test.cpp zychart/cells_test.cpp LIBS disk_runs nlohmann_json::nlohmann_json)
target_compile_definitions(zychart_tests PRIVATE
  ZYCHART_PATH="${PROJECT_BINARY_DIR}/ZYCHART"
  ZYBENCH_PATH="${PROJECT_BINARY_DIR}/zybench"
  ZYCHART_FIXTURE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/zychart/fixture")
add_dependencies(zychart_tests ZYCHART ZYDISK ZYDT zybench)

# The fuzz target: ZYCHART's core under libFuzzer's main, and libxml2 to
# tell a well-formed chart.
if(ZY_FUZZ)
  find_package(LibXml2 REQUIRED)
  add_executable(zychart_fuzz zychart/zychart_fuzz.cpp)
  target_compile_options(zychart_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
  target_link_options(zychart_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(zychart_fuzz PRIVATE zychart_core LibXml2::LibXml2)
endif()
