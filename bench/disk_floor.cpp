// The floor of the disk benchmarks: the least work each pass can be while it
// makes the same system calls per record as ZYDISK and ZYDT. The same file is
// created, written, read and deleted at the same six record sizes, the random
// passes touch the same records in the same order, and every pass is timed
// with the nanosecond clock over what the benchmark times. Per record:
//   sequential write   write                 (after one positioning pair to 0)
//   sequential read    read into the 8192-byte transfer area, copied out;
//                      two reads at 16384 bytes (after the pair to 0)
//   random write       lseek to the end, lseek to the record, write
//   random read        the same pair, then the reads of a sequential read
// With "lean" the costs built into the benchmark are left out: reads go
// straight into the record buffer, one per record, and the random passes use
// pwrite and pread.
//
//   disk_floor DIRECTORY MEGABYTES PASSES [lean]
// PASSES is 4 (ZYDISK) or 2 (ZYDT, sequential only). Prints one line per
// pass, in the order run: "record_bytes pass seconds".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "disk/position_table.h"
#include "runtime/random.h"

namespace {

constexpr long transfer_area_size = 8192;
bool lean = false;

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

// On a page, as the benchmark places its record buffer and transfer area:
// where a buffer lies changes what the kernel's copy costs.
char* page_aligned(long bytes) {
  auto* memory = static_cast<char*>(std::aligned_alloc(4096, static_cast<size_t>((bytes + 4095) / 4096 * 4096)));
  if (memory == nullptr) fail("aligned_alloc");
  return memory;
}

// The positioning pair of the benchmark's stream: the size, then the offset.
void position(int fd, long offset) {
  lseek(fd, 0, SEEK_END);
  lseek(fd, offset, SEEK_SET);
}

long read_record(int fd, char* record, char* transfer, long size) {
  if (lean) return read(fd, record, static_cast<size_t>(size));
  long done = 0;
  while (done < size) {
    long piece = size - done < transfer_area_size ? size - done : transfer_area_size;
    long got = read(fd, transfer, static_cast<size_t>(piece));
    if (got <= 0) break;
    std::memcpy(record + done, transfer, static_cast<size_t>(got));
    done += got;
  }
  return done;
}

void report(long size, const char* pass, double start) {
  double seconds = now() - start;
  std::printf("%ld %s %.9f\n", size, pass, seconds);
}

void sweep_size(const std::string& name, long size, long count, int passes) {
  int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) fail(name.c_str());
  char* transfer = page_aligned(transfer_area_size);
  char* record = page_aligned(size);
  std::memset(record, 0x5A, static_cast<size_t>(size));

  double start = now();
  position(fd, 0);
  for (long i = 0; i < count; ++i)
    if (write(fd, record, static_cast<size_t>(size)) != size) fail("write");
  report(size, "sequential_write", start);

  start = now();
  if (lean) lseek(fd, 0, SEEK_SET);
  else position(fd, 0);
  for (long i = 0; i < count; ++i)
    if (read_record(fd, record, transfer, size) != size) fail("read");
  report(size, "sequential_read", start);

  if (passes == 4) {
    auto* positions = static_cast<int*>(std::malloc(static_cast<size_t>(count) * sizeof(int)));
    if (positions == nullptr) fail("malloc");
    disk::draw_position_table(positions, static_cast<int>(count));
    std::memset(record, 0xA5, static_cast<size_t>(size));
    runtime::thread_random_seed(disk::position_seed);

    start = now();
    for (long i = 0; i < count; ++i) {
      long offset = size * positions[i];
      if (lean) {
        (void)pwrite(fd, record, static_cast<size_t>(size), offset);
      } else {
        position(fd, offset);
        (void)write(fd, record, static_cast<size_t>(size));
      }
    }
    report(size, "random_write", start);

    start = now();
    for (long i = 0; i < count; ++i) {
      long offset = size * positions[i];
      if (lean) {
        (void)pread(fd, record, static_cast<size_t>(size), offset);
      } else {
        position(fd, offset);
        read_record(fd, record, transfer, size);
      }
    }
    report(size, "random_read", start);
    std::free(positions);
  }
  std::free(record);
  std::free(transfer);
  close(fd);
  unlink(name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || (argc == 5 && std::strcmp(argv[4], "lean") != 0) || argc > 5) {
    std::fprintf(stderr, "usage: disk_floor DIRECTORY MEGABYTES 4|2 [lean]\n");
    return 2;
  }
  long megabytes = std::atol(argv[2]);
  int passes = std::atoi(argv[3]);
  lean = argc == 5;
  if (megabytes < 1 || megabytes > 1024 || (passes != 4 && passes != 2)) {
    std::fprintf(stderr, "disk_floor: MEGABYTES from 1 to 1024, PASSES 4 or 2\n");
    return 2;
  }
  std::string name = std::string(argv[1]) + "/FLOOR.$$$";
  for (long size = 512; size <= 16384; size *= 2) sweep_size(name, size, megabytes * 1048576 / size, passes);
  return 0;
}
