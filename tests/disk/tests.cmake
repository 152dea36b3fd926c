# The disk programs as users meet them: the built ZYDISK and ZYDT run on real
# files in temporary directories, through pipes, a pseudo-terminal and strace.
add_library(disk_runs STATIC disk/disk_runs.cpp)
target_link_libraries(disk_runs PUBLIC test_support)
target_compile_definitions(disk_runs PRIVATE ZYDISK_PATH="${PROJECT_BINARY_DIR}/ZYDISK" ZYDT_PATH="${PROJECT_BINARY_DIR}/ZYDT"
  PROJECT_BINARY_DIR="${PROJECT_BINARY_DIR}")

add_gtest(disk_program_tests
  disk/command_line_test.cpp
  disk/log_and_faults_test.cpp
  disk/drive_prompt_test.cpp
  disk/direct_io_test.cpp
  disk/scratch_file_test.cpp
  LIBS disk_runs)
add_dependencies(disk_program_tests ZYDISK ZYDT)
# Not in a sanitizer build: runs under strace (ptrace), under an RLIMIT_DATA
# smaller than the sanitizer's own start-up needs, and with the fake clock
# preloaded ahead of the sanitizer's runtime, which must come first.
set_property(TEST disk_program_tests APPEND PROPERTY LABELS sanitizer_unfit)

add_gtest(disk_system_call_tests
  disk/system_calls_test.cpp
  LIBS disk_runs disk)
add_dependencies(disk_system_call_tests ZYDISK ZYDT)
# Every test of it needs strace; where strace is missing they are all skipped.
set_tests_properties(disk_system_call_tests PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
# Not in a sanitizer build: the programs run under strace (ptrace), and the
# sanitizer's runtime makes system calls of its own among those counted.
set_property(TEST disk_system_call_tests APPEND PROPERTY LABELS sanitizer_unfit)

# The report, position table and size rule on hand-made inputs, and the
# passes (fixed and timed) on a disk counted or made to fail through the
# platform layer or on a simulated ring.
add_gtest(disk_unit_tests
  disk/report_test.cpp
  disk/position_table_test.cpp
  disk/pass_record_test.cpp
  disk/random_pass_fault_test.cpp
  disk/queued_sweep_test.cpp
  disk/direct_refusal_test.cpp
  disk/timed_pass_test.cpp
  LIBS disk disk_runs)

# --queue-depth end to end; a sandbox that refuses io_uring runs the programs.
add_executable(refuse_io_uring support/refuse_io_uring.cpp)
add_gtest(queue_depth_tests disk/queue_depth_test.cpp LIBS disk_runs)
target_compile_definitions(queue_depth_tests PRIVATE REFUSE_IO_URING_PATH="$<TARGET_FILE:refuse_io_uring>")
add_dependencies(queue_depth_tests ZYDISK ZYDT refuse_io_uring)
add_gtest(queue_depth_call_tests disk/queue_depth_calls_test.cpp LIBS disk_runs)
add_dependencies(queue_depth_call_tests ZYDISK ZYDT)
# Not in a sanitizer build: strace, as for disk_system_call_tests.
set_property(TEST queue_depth_call_tests APPEND PROPERTY LABELS sanitizer_unfit)
