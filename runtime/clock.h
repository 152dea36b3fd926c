#pragma once
#include <cstdint>

namespace runtime {

// Takes the start count of the millisecond clock; start-up calls it once.
void clock_start();

// Milliseconds of real time since start-up, modulo 2^32.
std::uint32_t clock_read();

// The nanosecond clock (CLOCK_MONOTONIC) is read beside the millisecond clock
// only in runs that report exact timings; it is off from start-up.
void nanosecond_clock_on();

// Nanoseconds of CLOCK_MONOTONIC when the nanosecond clock is on, else 0
// without reading anything. Read at the same points as clock_read.
std::int64_t nanosecond_read();

// The calling thread's processor time (user and system) in nanoseconds. A
// system call: read around a pass, never inside one.
std::int64_t thread_processor_read();

// Nanoseconds of CLOCK_MONOTONIC, read every time: the clock of per-record
// latency. Read through the vDSO, so a reading makes no system call.
std::int64_t record_clock_read();

}  // namespace runtime
