/*
 * Reckons how far a disk run has come and renders it as one line of text. snapshot_of does all the
 * arithmetic from the results, the planned bytes and the clock readings it is given, and
 * format_progress only turns the snapshot into text. Negative values in the snapshot mean "not
 * known" and pass between the two unchanged.
 */
#include "zybench/progress.h"

#include <cstdio>

namespace zybench {
namespace {

constexpr const char* pass_labels[most_passes_per_size] = {"seq write", "seq read", "rand write", "rand read"};

// "1:05", or "1:02:05" from an hour up.
void clock_text(char (&text)[24], std::int64_t nanoseconds) {
  // Fractions of a second are dropped: 65.9 s gives "1:05", and 3725 s gives hour 1, minute 62 %
  // 60 = 2 and second 5, "1:02:05".
  long long seconds = nanoseconds / 1'000'000'000;
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
}

}  // namespace

void format_progress(char (&line)[progress_capacity], const ProgressSnapshot& snapshot) {
  char what[48] = "between passes";
  // The range test also guards the index into pass_labels, so -1 keeps the text "between passes".
  if (snapshot.pass >= 0 && snapshot.pass < most_passes_per_size)
    std::snprintf(what, sizeof what, "%s %d B", pass_labels[snapshot.pass], static_cast<int>(snapshot.record_bytes));
  double share = snapshot.total_bytes > 0 ? snapshot.done_bytes / snapshot.total_bytes * 100.0 : 0.0;
  char elapsed[24], left[24] = "?";
  clock_text(elapsed, snapshot.elapsed_ns);
  if (snapshot.left_ns >= 0) clock_text(left, snapshot.left_ns);
  char rate[32] = "";
  if (snapshot.megabytes_per_second >= 0) std::snprintf(rate, sizeof rate, "  %.2f MB/s", snapshot.megabytes_per_second);
  std::snprintf(line, sizeof line, "%-18s %3.0f%%  %s elapsed  %s left%s", what, share, elapsed, left, rate);
}

ProgressSnapshot snapshot_of(const DiskResults& results, int completed, int pass, std::int32_t record_bytes,
                             std::int64_t run_started_ns, std::int64_t pass_started_ns, std::int64_t now_ns,
                             const double* planned_bytes, int planned_count) {
  ProgressSnapshot snapshot;
  snapshot.pass = pass;
  snapshot.record_bytes = record_bytes;
  snapshot.elapsed_ns = now_ns - run_started_ns;
  for (int k = 0; k < planned_count; ++k) {
    snapshot.total_bytes += planned_bytes[k];
    if (k < completed) snapshot.done_bytes += planned_bytes[k];
  }
  if (completed > 0) {
    const PassResult& last = results.passes[completed - 1];
    // Bytes per nanosecond times 1e3 is MB/s: 4,096,000 bytes in 10,000,000 ns give 0.4096, so
    // 409.6 MB/s.
    if (last.nanoseconds > 0)
      snapshot.megabytes_per_second = static_cast<double>(last.record_bytes) * static_cast<double>(last.record_count) /
                                      static_cast<double>(last.nanoseconds) * 1e3;
  }
  // After the first repeat each pass to come takes about what it took then;
  // before it, the time so far is shared out by bytes.
  int per_repeat = results.mode.record_size_count * results.mode.passes_per_size;
  if (per_repeat > 0 && completed >= per_repeat) {
    std::int64_t left = 0;
    // The modulo finds the same pass in the first repeat: with 8 passes per repeat and 10
    // completed, k = 10 reads passes[2]. The index stays below per_repeat, so that entry is filled
    // already.
    for (int k = completed; k < planned_count; ++k) left += results.passes[k % per_repeat].nanoseconds;
    // The sum counts the running pass in full, so the time it has already used comes off. If it
    // outlasts its first-repeat time the sum can go below zero, hence the clamp.
    if (pass_started_ns >= 0) left -= now_ns - pass_started_ns;
    snapshot.left_ns = left > 0 ? left : 0;
  } else if (snapshot.done_bytes > 0) {
    double spent = static_cast<double>(snapshot.elapsed_ns);
    // With 25 of 100 MB done after 10 s, 10 * 75 / 25 leaves 30 s.
    snapshot.left_ns = static_cast<std::int64_t>(spent * (snapshot.total_bytes - snapshot.done_bytes) / snapshot.done_bytes);
  }
  return snapshot;
}

}  // namespace zybench
