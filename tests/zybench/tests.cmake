# zybench: its report, progress line and command line on hand-made inputs, and
# the built program as users meet it: real directories, a pseudo-terminal,
# signals and strace.
add_gtest(zybench_unit_tests
  zybench/report_test.cpp
  zybench/disk_plan_test.cpp
  LIBS zybench_front_end disk_runs)

# Preconditioning on a fake drive whose rate steps down once its write cache
# is full: the ring's calls and the clock set by the test.
add_gtest(zybench_precondition_tests
  zybench/precondition_test.cpp
  LIBS zybench_front_end transfers)

# The sustained figures in the report and the document, from results made by hand.
add_gtest(zybench_sustained_tests
  zybench/sustained_test.cpp
  LIBS zybench_front_end nlohmann_json::nlohmann_json)

add_gtest(zybench_program_tests
  zybench/program_test.cpp
  zybench/cells_test.cpp
  LIBS disk_runs nlohmann_json::nlohmann_json)
target_compile_definitions(zybench_program_tests PRIVATE ZYBENCH_PATH="${PROJECT_BINARY_DIR}/zybench"
  ZYCHART_PATH="${PROJECT_BINARY_DIR}/ZYCHART")
add_dependencies(zybench_program_tests zybench ZYDISK ZYCHART)

# zybench disk --jobs on the built program: the sums, Ctrl-C and a failing job.
add_gtest(zybench_jobs_tests
  zybench/jobs_test.cpp
  LIBS disk_runs nlohmann_json::nlohmann_json)
target_compile_definitions(zybench_jobs_tests PRIVATE ZYBENCH_PATH="${PROJECT_BINARY_DIR}/zybench")
add_dependencies(zybench_jobs_tests zybench)
# Not in a sanitizer build: a case runs the program under strace, where
# LeakSanitizer cannot work and fails the run at its end.
set_property(TEST zybench_jobs_tests APPEND PROPERTY LABELS sanitizer_unfit)

# A signal while a document waits in a full pipe: zybench, ZYDISK, ZYDT and
# SYSTEM end by it only once the document's line is whole.
add_gtest(document_signal_tests
  zybench/document_signal_test.cpp
  LIBS disk_runs nlohmann_json::nlohmann_json)
target_compile_definitions(document_signal_tests PRIVATE ZYBENCH_PATH="${PROJECT_BINARY_DIR}/zybench")
add_dependencies(document_signal_tests zybench ZYDISK ZYDT SYSTEM)

# zybench under `ulimit -v` and `ulimit -d`, and jobs too many for the room
# left: no crash, the real reason once.
add_gtest(zybench_limits_tests
  zybench/low_limits_test.cpp
  LIBS disk_runs nlohmann_json::nlohmann_json)
target_compile_definitions(zybench_limits_tests PRIVATE ZYBENCH_PATH="${PROJECT_BINARY_DIR}/zybench")
add_dependencies(zybench_limits_tests zybench)
# Not in a sanitizer build: the sanitizers' shadow memory needs far more
# address space than the limits leave.
set_property(TEST zybench_limits_tests APPEND PROPERTY LABELS sanitizer_unfit)

# --steady, the noisy mark and --precondition on the built program; the first
# two on a drive of a known speed, preloaded.
add_gtest(zybench_sustained_program_tests
  zybench/sustained_program_test.cpp
  LIBS disk_runs nlohmann_json::nlohmann_json)
target_compile_definitions(zybench_sustained_program_tests PRIVATE ZYBENCH_PATH="${PROJECT_BINARY_DIR}/zybench"
  STEPPED_DRIVE_PATH="$<TARGET_FILE:stepped_drive>")
add_dependencies(zybench_sustained_program_tests zybench stepped_drive)
# Not in a sanitizer build: a library is preloaded, and a case runs under strace.
set_property(TEST zybench_sustained_program_tests APPEND PROPERTY LABELS sanitizer_unfit)
