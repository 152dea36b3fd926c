#include "disk/sweep.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command_line/options.h"
#include "disk/document.h"
#include "disk/position_table.h"
#include "disk/run_state.h"
#include "runtime/clock.h"
#include "runtime/failure.h"
#include "runtime/random.h"
#include "runtime/startup.h"
#include "runtime/streams.h"
#include "transfers/direct_io.h"
#include "transfers/queued_transfers.h"

namespace disk {
namespace {

constexpr unsigned char sequential_fill = 0x5A;
constexpr unsigned char random_fill = 0xA5;

double clock_reading() { return static_cast<double>(services::clock_read()); }

// No memory for the records of the test file.
[[noreturn]] void fail_for_memory(const services::Stream* file) {
  services::note_failure(services::stream_path(file), ENOMEM);
  fail(error_allocating_memory);
}

// With a queue depth above 1 each transfer in flight has a buffer of its own,
// aligned for direct transfers and holding the pass's fill.
struct Slots {
  char* memory = nullptr;
  std::size_t stride = 0;
};

Slots allocate_slots(std::int32_t record_size, std::size_t alignment, const services::Stream* file) {
  Slots slots;
  if (run.queue_depth <= 1) return slots;
  auto size = static_cast<std::size_t>(record_size);
  slots.stride = (size + alignment - 1) / alignment * alignment;
  slots.memory = static_cast<char*>(
      services::allocate_aligned(slots.stride * static_cast<std::size_t>(run.queue_depth), alignment));
  if (slots.memory == nullptr) fail_for_memory(file);
  return slots;
}

void fill_slots(const Slots& slots, unsigned char fill) {
  if (slots.memory != nullptr) std::memset(slots.memory, fill, slots.stride * static_cast<std::size_t>(run.queue_depth));
}

// A bad transfer ends the run as a short one does at depth 1, with nothing
// left in flight, the reason on standard error and no scratch file left.
void fail_queued_pass(const services::Stream* file, const char* status_text) {
  services::note_refusal(services::stream_path(file), services::queue_failure());
  fail(status_text);
}

// One timed pass. The interval holds only the positioning to 0 and the record
// loop (sequential), or the record loop with one positioning per record
// (random); a short transfer ends the run, which costs no system call.
template <Pass pass>
void timed_pass(services::Stream* file, char* record, const Slots& slots, std::int32_t record_size,
                std::int32_t record_count, const std::int32_t* positions) {
  constexpr bool writing = pass == sequential_write || pass == random_write;
  constexpr bool random = pass == random_write || pass == random_read;
  auto size = static_cast<std::size_t>(record_size);
  PassRecord& result = pass_table[pass_record_counter];
  result.time = clock_reading();
  std::int64_t start_nanoseconds = services::nanosecond_read();
  if (slots.memory != nullptr) {
    if (!services::queued_pass(file, writing, slots.memory, slots.stride, record_size, record_count,
                               random ? positions : nullptr))
      fail_queued_pass(file, writing ? error_writing_test_file : error_reading_test_file);
  } else {
    if constexpr (!random) services::fseek(file, 0, services::seek_set);
    for (std::int32_t i = 0; i < record_count; ++i) {
      if constexpr (random) services::fseek(file, static_cast<long>(record_size) * positions[i], services::seek_set);
      if constexpr (writing) {
        if (services::fwrite(record, 1, size, file) < size) fail(error_writing_test_file);
      } else {
        if (services::fread(record, 1, size, file) < size) fail(error_reading_test_file);
      }
    }
  }
  std::int64_t end_nanoseconds = services::nanosecond_read();
  result.time = clock_reading() - result.time;
  pass_nanoseconds[pass_record_counter] = end_nanoseconds - start_nanoseconds;
  result.byte_count = static_cast<double>(record_size) * record_count;  // past 2 GB with --size
  ++pass_record_counter;
  services::fflush(file);
}

void* allocate(std::size_t bytes, const services::Stream* file) {
  void* memory = std::malloc(bytes);
  if (memory == nullptr) fail_for_memory(file);
  return memory;
}

// Why the file system or the device will not take the direct run, on
// standard error beside the status line; nothing is left on the drive.
[[noreturn]] void refuse_direct(const services::DirectFile& file, const char* name) {
  char path[4096] = "";
  services::expand_drive_name(name, path, sizeof path);
  char reason[160] = "direct I/O is not supported here";
  if (file.refusal == services::DirectRefusal::block_too_large)
    std::snprintf(reason, sizeof reason, "direct I/O on this device needs records of at least %d bytes, and the run starts at %d",
                  static_cast<int>(file.block_bytes), static_cast<int>(run.sizes[0].bytes));
  services::note_refusal(path, reason);
  fail(error_opening_test_file);
}

// The runtime would name "/:\ZYDISK.$$$", which is no one's file: a first
// argument that is no drive letter (a path, an option with one dash) is
// named as it was given, with the way to test a directory and to find help.
void name_the_argument_that_is_no_drive() {
  if (services::drive_directory(run.drive_character) != nullptr || run.positional_count < 1) return;
  services::note_refusal(run.positional[0],
                         "not a drive letter; a directory is tested as drive X with ZY_DRIVE_X=DIR (see --help)");
}

// The test file as the run asks: through the file cache, or around it with
// every record size checked against the device's block before any pass.
services::Stream* open_test_file(std::size_t* memory_alignment) {
  const char* name = run.test_file_name;
  if (run.scratch_path != nullptr) name = run.scratch_path;
  *memory_alignment = services::direct_memory_alignment;
  if (!services::options.direct) return services::fopen(name, "wb+");
  services::DirectFile file = services::open_direct(name, "wb+", run.sizes[0].bytes);
  if (file.refusal == services::DirectRefusal::open_failed) return nullptr;
  if (file.refusal != services::DirectRefusal::none) refuse_direct(file, name);
  *memory_alignment = file.memory_alignment;
  return file.stream;
}

// Transfers of a megabyte: the file's size is a whole number of them.
constexpr std::size_t preparation_transfer = 1048576;

// A direct write into a new file makes the file system allocate its blocks
// (and hand the write to a worker thread of the kernel), and one smaller than
// the file system's block lands in an unwritten extent even in an allocated
// file: the write passes would time the file system, not the device. So a
// prepared run writes the whole file once before its passes, untimed, in
// large transfers and one fsync; the passes then overwrite written blocks
// with the same calls as ever.
void prepare_test_file(services::Stream* file, std::size_t alignment) {
  if (!run.prepared) return;
  auto* transfer = static_cast<char*>(services::allocate_aligned(preparation_transfer, alignment));
  if (transfer == nullptr) fail_for_memory(file);
  std::memset(transfer, sequential_fill, preparation_transfer);
  bool written = true;
  for (std::int32_t m = 0; written && m < run.size_in_megabytes; ++m)
    written = services::fwrite(transfer, 1, preparation_transfer, file) == preparation_transfer;
  std::free(transfer);
  if (!written || services::fsync(file) != 0) fail(error_writing_test_file);
}

void sweep_record_size(const RecordSize& size) {
  std::int32_t record_count = run.size_in_megabytes * size.records_per_megabyte;
  build_file_name(run.test_file_name, program->test_file_tail);
  std::size_t alignment = 0;
  services::Stream* file = open_test_file(&alignment);
  if (file == nullptr) {
    name_the_argument_that_is_no_drive();
    fail(error_opening_test_file);
  }
  // Aligned in every run, so a direct transfer is accepted; the calls are the same.
  auto* record = static_cast<char*>(
      services::allocate_aligned(static_cast<std::size_t>(size.bytes), alignment));
  if (record == nullptr) fail_for_memory(file);
  std::memset(record, sequential_fill, static_cast<std::size_t>(size.bytes));
  services::setbuf(file, nullptr);  // every record goes straight between the buffer and the system
  prepare_test_file(file, alignment);
  Slots slots = allocate_slots(size.bytes, alignment, file);
  fill_slots(slots, sequential_fill);

  print_status_line(sequential_write_test);
  timed_pass<sequential_write>(file, record, slots, size.bytes, record_count, nullptr);
  print_status_line(sequential_read_test);
  timed_pass<sequential_read>(file, record, slots, size.bytes, record_count, nullptr);

  std::int32_t* positions = nullptr;
  if (program->passes_per_record_size == max_passes_per_record_size) {
    positions = static_cast<std::int32_t*>(allocate(static_cast<std::size_t>(record_count) * sizeof *positions, file));
    draw_position_table(positions, record_count);
    std::memset(record, random_fill, static_cast<std::size_t>(size.bytes));
    fill_slots(slots, random_fill);
    print_status_line(random_write_test);
    services::random_seed(position_seed);
    timed_pass<random_write>(file, record, slots, size.bytes, record_count, positions);
    print_status_line(random_read_test);
    timed_pass<random_read>(file, record, slots, size.bytes, record_count, positions);
  }

  std::free(record);
  std::free(positions);
  std::free(slots.memory);
  // Removed while still held, so that no other run can take the file in between.
  services::fremove(file);
  services::fclose(file);
}

}  // namespace

void test_sweep() {
  pass_record_counter = 0;
  for (int s = 0; s < run.size_count; ++s) sweep_record_size(run.sizes[s]);
}

}  // namespace disk
