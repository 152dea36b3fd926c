// The smallest loops that do the work SYSTEM times, for bench/system_bench.sh:
// a counted loop that the compiler cannot remove, the same adds and
// multiplications, and plain memset and strcpy over two 1 MB arrays of 512-byte
// rows. Timed with the nanosecond clock. Prints "name rate" lines, rates per second.
//   system_reference [memory_scale]   memory repetitions are multiplied by the scale
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

char first[2048][512];
char second[2048][512];

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void report(const char* name, double amount, double start, double end) {
  std::printf("%s %.0f\n", name, amount / (end - start));
}

}  // namespace

int main(int argc, char** argv) {
  int scale = argc > 1 ? std::atoi(argv[1]) : 1;
  int n = 200'000'000;
  double start = now();
  for (int i = 0; i < n; ++i) asm volatile("" : "+r"(i));
  report("null", n, start, now());

  n = 100'000'000;
  int counter = 0;
  start = now();
  do asm volatile("" : "+r"(counter));
  while (++counter < n);
  report("add", n, start, now());

  std::uint32_t product = 1, five = 5;
  asm volatile("" : "+r"(five));
  start = now();
  for (int i = 0; i < n; ++i) {
    product *= five;
    asm volatile("" : "+r"(product), "+r"(i));
  }
  report("multiply", n, start, now());

  std::size_t length = 511;
  asm volatile("" : "+r"(length));
  std::memset(first, 0, sizeof first);
  std::memset(second, 0, sizeof second);
  int repetitions = 50 * scale;
  start = now();
  for (int r = 0; r < repetitions; ++r)
    for (int row = 0; row < 2048; ++row) {
      std::memset(first[row], 'F', length);
      std::memset(second[row], 'a', length);
      asm volatile("" ::: "memory");
    }
  report("create_bytes", repetitions * 2.0 * sizeof first, start, now());

  repetitions = 100 * scale;
  start = now();
  for (int r = 0; r < repetitions; ++r)
    for (int row = 0; row < 2048; ++row) {
      std::strcpy(first[row], second[row]);
      asm volatile("" ::: "memory");
    }
  report("copy_bytes", repetitions * 1.0 * sizeof first, start, now());
  return static_cast<int>(product & 0);
}
