#include "runtime/clock.h"

#include "runtime/platform.h"

namespace runtime {
namespace {
std::uint32_t start_count = 0;
bool nanosecond_clock = false;
}  // namespace

void clock_start() { start_count = platform::ms_counter(); }

// Unsigned subtraction keeps readings continuous across a wrap of the counter.
std::uint32_t clock_read() { return platform::ms_counter() - start_count; }

void nanosecond_clock_on() { nanosecond_clock = true; }

std::int64_t nanosecond_read() { return nanosecond_clock ? platform::ns_counter() : 0; }

std::int64_t record_clock_read() { return platform::ns_counter(); }

std::int64_t thread_processor_read() { return platform::thread_processor_ns(); }

}  // namespace runtime
