# The programs as users meet them: every command the README and the manual
# pages show, run as written, and every output path of each program (with
# and without --json, --quiet, on a terminal and into a pipe), each held to
# sane figures.
add_library(sane_figures STATIC usage/sane_figures.cpp)
target_include_directories(sane_figures PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(sane_figures PUBLIC nlohmann_json::nlohmann_json)

# The documents are read when the test runs, so a command added to them is
# tested without a new build.
add_gtest(documented_commands_tests usage/documented_commands_test.cpp LIBS sane_figures)
target_compile_definitions(documented_commands_tests PRIVATE
  SOURCE_DIR="${PROJECT_SOURCE_DIR}" BUILD_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(documented_commands_tests zybench ZYDISK ZYDT SYSTEM ZYCHART)

add_gtest(output_path_tests usage/output_paths_test.cpp LIBS sane_figures disk_runs)
target_compile_definitions(output_path_tests PRIVATE ZYBENCH_PATH="${PROJECT_BINARY_DIR}/zybench")
add_dependencies(output_path_tests zybench ZYDISK ZYDT SYSTEM)
# Not in a sanitizer build: it runs every program on every output path at once
# (some twenty processes, disk runs among them) with a time limit each, and the
# sanitizers' slowdown, without the fast clock they cannot preload beside, once
# held SYSTEM on a pseudo-terminal past it. The plain build runs it whole.
set_property(TEST output_path_tests APPEND PROPERTY LABELS sanitizer_unfit)
