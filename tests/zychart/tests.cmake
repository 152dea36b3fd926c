# ZYCHART as users meet it: the built program on the fixture of logs and JSON
# Lines beside this file, on what the built ZYDISK and ZYDT leave, and its
# chart through xmllint and rsvg-convert.
add_gtest(zychart_tests zychart/zychart_test.cpp)
target_compile_definitions(zychart_tests PRIVATE
  ZYCHART_PATH="${PROJECT_BINARY_DIR}/ZYCHART"
  ZYCHART_FIXTURE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/zychart/fixture")
add_dependencies(zychart_tests ZYCHART ZYDISK ZYDT)
