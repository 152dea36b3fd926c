/*
 * Holds the fixed texts a disk run prints, as arrays rather than pointers so that sizeof gives
 * each one's length with its NUL, which sizes the message buffer.
 */
#pragma once
#include <cstddef>

// The status lines: progress and error messages of the disk programs.
namespace disk {

inline constexpr char starting_disk_tests[] = "\nStarting Disk tests...\n";
inline constexpr char error_opening_test_file[] = "\nERROR OPENING TEST FILE...\n";
inline constexpr char sequential_write_test[] = "\nSequential write test...\n";
inline constexpr char error_writing_test_file[] = "\nERROR WRITING TO TEST FILE...\n";
inline constexpr char sequential_read_test[] = "Sequential read test...\n";
// Sets message_capacity: 34 bytes with the NUL, the same as tests_complete. A longer text would be
// cut by print_status_line, so a new longest line has to become the one that sizes the buffer.
inline constexpr char error_reading_test_file[] = "\nERROR READING FROM TEST FILE...\n";
inline constexpr char random_write_test[] = "Random write test...\n";
inline constexpr char random_read_test[] = "Random read test...\n";
inline constexpr char error_opening_log_file[] = "\nERROR OPENING LOG FILE...\n";
inline constexpr char error_writing_log_file[] = "\nERROR WRITING TO LOG FILE...\n";
inline constexpr char tests_complete[] = "\nTESTS COMPLETE, SEE LOG FILE...\n";
inline constexpr char error_reading_keyboard[] = "\nERROR READING KEYBOARD...\n";
inline constexpr char error_allocating_memory[] = "\nERROR ALLOCATING MEMORY...\n";

// Each pass's status line, by Pass.
inline constexpr const char* pass_status_lines[] = {sequential_write_test, sequential_read_test, random_write_test,
                                                    random_read_test};

}  // namespace disk
