# The disk programs as users meet them: the built ZYDISK and ZYDT run on real
# files in temporary directories, through pipes, a pseudo-terminal and strace.
add_library(disk_runs STATIC disk/disk_runs.cpp)
target_link_libraries(disk_runs PUBLIC test_support)
target_compile_definitions(disk_runs PRIVATE ZYDISK_PATH="${PROJECT_BINARY_DIR}/ZYDISK" ZYDT_PATH="${PROJECT_BINARY_DIR}/ZYDT")

add_gtest(disk_program_tests
  disk/command_line_test.cpp
  disk/log_and_faults_test.cpp
  LIBS disk_runs)
add_dependencies(disk_program_tests ZYDISK ZYDT)
