// The smallest code that does the work of each of SYSTEM's seven rows, for
// bench/system_bench.sh: the same counted loops, the same multiplications,
// and plain memset and strcpy over two 1 MB arrays of 512-byte rows that start
// on a page as SYSTEM's do, with the random moves drawing the same rows from the same
// generator. Each timed loop is a function of its own, so that its alignment
// can be read off the disassembly; the script compiles this file with
// -falign-loops=64 and checks that every loop starts on a 64-byte line.
// Timed with the nanosecond clock; prints "row_name seconds" lines.
//   system_reference FLOAT_COUNT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int rows = 2048;
constexpr std::size_t row_size = 512;
alignas(4096) char first[rows][row_size];
alignas(4096) char second[rows][row_size];
std::uint32_t generator = 1;  // the suite's linear congruential sequence

int draw() {
  generator = generator * 1103515245u + 12345u;
  return static_cast<int>((generator >> 16) & 0x7FFFu);
}

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <typename Value>
void keep(Value& value) { asm volatile("" : "+r"(value)); }
void keep(double& value) { asm volatile("" : "+x"(value)); }

__attribute__((noipa)) double null_loop(int n) {
  double start = now();
  for (int i = 0; i < n; ++i, keep(i)) {
  }
  return now() - start;
}

__attribute__((noipa)) double integer_add(int n) {
  int counter = 0;
  double start = now();
  do {
    counter += 1;
    keep(counter);
  } while (counter < n);
  return now() - start;
}

__attribute__((noipa)) double integer_multiply(int n) {
  std::uint32_t product = 1, five = 5;
  keep(five);
  double start = now();
  for (int i = 0; i < n; ++i, keep(i)) {
    product *= five;
    keep(product);
  }
  double seconds = now() - start;
  keep(product);
  return seconds;
}

__attribute__((noipa)) double floating_point(int n) {
  double value = 0.0;
  double start = now();
  for (int i = 0; i < n; ++i, keep(i)) {
    value *= 2.3;
    keep(value);
  }
  double seconds = now() - start;
  keep(value);
  return seconds;
}

__attribute__((noipa)) double create_arrays(int repetitions, std::size_t length) {
  double start = now();
  for (int r = 0; r < repetitions; ++r)
    for (int row = 0; row < rows; ++row) {
      std::memset(first[row], 'F', length);
      std::memset(second[row], 'a', length);
      asm volatile("" ::: "memory");
    }
  return now() - start;
}

__attribute__((noipa)) double copy_array(int repetitions) {
  double start = now();
  for (int r = 0; r < repetitions; ++r)
    for (int row = 0; row < rows; ++row) {
      std::strcpy(first[row], second[row]);
      asm volatile("" ::: "memory");
    }
  return now() - start;
}

__attribute__((noipa)) double random_copy_array(int moves) {
  generator = 1961;
  double start = now();
  for (int i = 0; i < moves; ++i) {
    int row;
    do row = draw() / 14;
    while (row > rows - 1);
    std::strcpy(second[row], first[row]);
    asm volatile("" ::: "memory");
  }
  return now() - start;
}

}  // namespace

int main(int argc, char** argv) {
  int float_count = argc > 1 ? std::atoi(argv[1]) : 50'000'000;
  std::printf("null_loop %.9f\n", null_loop(200'000'000));
  std::printf("integer_add %.9f\n", integer_add(100'000'000));
  std::printf("integer_multiply %.9f\n", integer_multiply(100'000'000));
  // Where SYSTEM calibrates its floating-point test: three seconds of
  // multiplications and clock readings, untimed, so that the later rows run
  // on a processor with the same recent history as SYSTEM's.
  float calibration = 0.0f;
  for (double start = now(); now() - start < 3.0;) calibration = static_cast<float>(calibration * 2.3);
  keep(calibration);
  std::printf("floating_point %.9f\n", floating_point(float_count));

  std::size_t length = row_size - 1;
  keep(length);
  generator = 1994;
  std::memset(first, 0, sizeof first);
  std::memset(second, 0, sizeof second);
  std::printf("create_arrays %.9f\n", create_arrays(50, length));
  std::printf("copy_array %.9f\n", copy_array(100));

  // The refill: the same fill bytes as SYSTEM's, so the moves copy the same strings.
  std::memset(first, 0, sizeof first);
  std::memset(second, 0, sizeof second);
  for (int row = 0; row < rows; ++row) {
    int fill = draw() / 129;
    std::memset(first[row], fill, length);
    std::memset(second[row], 255 - fill, length);
  }
  std::printf("random_copy_array %.9f\n", random_copy_array(100 * rows));
  return 0;
}
