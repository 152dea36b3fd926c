#include <gtest/gtest.h>

#include <pthread.h>
#include <stdlib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>

#include "cpu/benchmark.h"
#include "cpu/threads.h"
#include "runtime/platform.h"

// Where a run on several threads takes its arrays. Each thread takes its own
// two, in the thread itself, as the program alone would: arrays that one
// thread took for all lie side by side, and there the block fills of every
// thread but the two at the ends ran at a fifth of their rate beside the
// others. The run's array allocations are counted by the thread that made
// them.
namespace {

constexpr std::size_t array_bytes = 1 << 20;
constexpr int most_counted = 64;

struct Allocation {
  pthread_t thread;
};
Allocation allocations[most_counted];
std::atomic<int> allocation_count{0};

}  // namespace

// Every aligned_alloc of the program's code comes here first; those of an
// array's size are counted with the thread that asked.
extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  if (size == array_bytes) {
    int slot = allocation_count.fetch_add(1);
    if (slot < most_counted) allocations[slot].thread = pthread_self();
  }
  void* memory = nullptr;
  return posix_memalign(&memory, alignment, size) == 0 ? memory : nullptr;
}

namespace {

// The calibration's three seconds pass in three readings.
std::atomic<std::uint32_t> fake_milliseconds{0};
std::uint32_t hurried_counter() { return fake_milliseconds.fetch_add(1000); }

cpu::ThreadedResults results;

// Allocations per thread that made them, from the first count on.
std::map<pthread_t, int> allocations_by_thread(int first) {
  std::map<pthread_t, int> by_thread;
  int count = allocation_count.load();
  for (int slot = first; slot < count && slot < most_counted; ++slot) ++by_thread[allocations[slot].thread];
  return by_thread;
}

void run_once(const cpu::ThreadPlan& plan) {
  cpu::prepare_threads(plan, cpu::derive_counts(1000, 1));
  cpu::run_threads(results, false);
}

TEST(ThreadArrays, EachThreadTakesItsOwnTwoArraysOnceAndARepeatKeepsThem) {
  std::uint32_t (*real_counter)() = runtime::platform::ms_counter;
  runtime::platform::ms_counter = hurried_counter;
  cpu::ThreadPlan plan{};
  plan.thread_count = 3;
  plan.array_megabytes = 1;

  int before = allocation_count.load();
  run_once(plan);
  std::map<pthread_t, int> first_run = allocations_by_thread(before);
  EXPECT_EQ(allocation_count.load() - before, 2 * plan.thread_count);
  EXPECT_EQ(static_cast<int>(first_run.size()), plan.thread_count) << "threads that took arrays";
  for (const auto& [thread, count] : first_run) EXPECT_EQ(count, 2) << "arrays taken by one thread";
  EXPECT_EQ(first_run.count(pthread_self()), 1u) << "the calling thread is the first of the run's threads";
  for (int thread = 0; thread < plan.thread_count; ++thread)
    EXPECT_GT(results.threads[thread].operations[4], 0) << "thread " << thread << " filled its arrays";

  int after_first = allocation_count.load();
  run_once(plan);
  EXPECT_EQ(allocation_count.load(), after_first) << "a repeat of the same plan took arrays again";
  runtime::platform::ms_counter = real_counter;
}

}  // namespace
