/*
 * Fills the test file from start to end, once or several times, through the transfer queue, and
 * keeps samples of the total bytes written against time. When the writing ends, the samples are
 * searched for the point where the rate dropped, and precondition_sentence puts the outcome into
 * words. While it runs, PreconditionProgress carries the state of the fill, from which
 * format_precondition_progress makes a status line.
 */
#include "zybench/precondition.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/clock.h"
#include "runtime/random.h"
#include "transfers/direct_io.h"
#include "transfers/queued_transfers.h"

namespace zybench {
namespace {

// Writes are handed over in batches of 256 records (32 MiB), after each of
// which the clock is read: often enough for a sample a second on a drive of
// any speed above 32 MB/s, and the queue drains once per batch only.
constexpr std::int32_t batch_records = 256;
constexpr std::int64_t sample_interval_ns = 1'000'000'000;

// Takes a sample; with every place taken, every second sample is dropped first.
void add_sample(PreconditionResult& result, double seconds, double bytes) {
  // Keeping the odd places keeps the later sample of each pair: of samples at 1, 2, 3 and 4 s,
  // those at 2 and 4 s stay, and sample_seconds goes from 1 to 2 to match. Since each sample holds
  // a running total, dropping one loses no bytes.
  if (result.sample_count == most_precondition_samples) {
    for (int k = 0; 2 * k + 1 < result.sample_count; ++k) result.samples[k] = result.samples[2 * k + 1];
    result.sample_count /= 2;
    result.sample_seconds *= 2;
  }
  result.samples[result.sample_count++] = {seconds, bytes};
}

double seconds_of(std::int64_t nanoseconds) { return static_cast<double>(nanoseconds) / 1e9; }

// "1:05", or "1:02:05" past an hour.
void clock_text(char (&text)[24], double seconds) {
  // Rounds to the nearest second, so 64.6 s reads "1:05"; a negative time reads "0:00".
  long long whole = seconds > 0 ? static_cast<long long>(seconds + 0.5) : 0;
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
}

}  // namespace

// Sets fills only for a known word; otherwise fills is left as it was and reason holds the
// message, with the text cut at 80 characters so that it fits.
bool parse_precondition(const char* text, int& fills, char (&reason)[256]) {
  if (std::strcmp(text, "fill") == 0) fills = 1;
  else if (std::strcmp(text, "fill2x") == 0) fills = 2;
  else {
    std::snprintf(reason, sizeof reason, "--precondition is fill (the file written once) or fill2x (twice), not \"%.80s\"",
                  text);
    return false;
  }
  return true;
}

const char* precondition_name(int fills) { return fills == 1 ? "fill" : fills == 2 ? "fill2x" : nullptr; }

bool precondition_file(runtime::Stream* file, std::int64_t file_bytes, int fills, PreconditionProgress& progress,
                       PreconditionResult& result) {
  // Every result field is reset before the first return, so a reused result carries nothing over
  // from an earlier call.
  result.fills = fills;
  result.completed = false;
  result.bytes = result.seconds = 0.0;
  result.sample_seconds = 1.0;
  result.sample_count = 0;
  result.drop = model::CacheDrop{};
  // Whole records only: a remainder shorter than one record is not written.
  const std::int64_t file_records = file_bytes / precondition_record_bytes;
  // No fills asked for counts as completed, while a file too small for a single record does not.
  if (fills <= 0 || file_records <= 0) {
    result.completed = fills <= 0;
    return result.completed;
  }
  const std::size_t slot_bytes = static_cast<std::size_t>(precondition_record_bytes);
  char* slots = static_cast<char*>(transfers::allocate_aligned(slot_bytes * precondition_queue_depth));
  if (slots == nullptr) return false;
  // Data no drive can compress to nothing: the suite's generator's bytes.
  std::uint32_t state = 1;
  for (std::size_t i = 0; i < slot_bytes * precondition_queue_depth; ++i)
    slots[i] = static_cast<char>(runtime::random_draw(state) & 0xff);
  if (!transfers::queue_open(precondition_queue_depth)) {
    std::free(slots);
    return false;
  }

  // The record numbers of one batch. A file of 600 records goes out as 256, 256 and 88, the second
  // batch holding numbers 256 to 511.
  std::int32_t numbers[batch_records];
  const std::int64_t started = runtime::record_clock_read();
  std::int64_t last_sample = started;
  std::int64_t written = 0;
  bool completed = true;
  // The start time and the byte count are set before running, so that a reader who sees running
  // set does not work from the values of an earlier fill.
  progress.started_ns = started;
  progress.done_bytes = 0;
  progress.running = true;
  for (int fill = 1; fill <= fills && completed; ++fill) {
    progress.fill = fill;
    for (std::int64_t first = 0; first < file_records; first += batch_records) {
      const auto count = static_cast<std::int32_t>(file_records - first < batch_records ? file_records - first
                                                                                         : batch_records);
      for (std::int32_t i = 0; i < count; ++i) numbers[i] = static_cast<std::int32_t>(first + i);
      // A failed batch adds nothing to written and ends both loops, but control still reaches the
      // code below that closes the queue, frees the slots and reports what was written until then.
      if (!transfers::queued_pass(file, true, slots, slot_bytes, precondition_record_bytes, count, numbers)) {
        completed = false;
        break;
      }
      written += std::int64_t{count} * precondition_record_bytes;
      progress.done_bytes = written;
      const std::int64_t now = runtime::record_clock_read();
      // The clock is compared only between batches, so a sample falls at the first batch end after
      // the interval has passed, and the next interval counts from there.
      if (static_cast<double>(now - last_sample) >= result.sample_seconds * sample_interval_ns) {
        add_sample(result, seconds_of(now - started), static_cast<double>(written));
        last_sample = now;
      }
    }
  }
  const std::int64_t ended = runtime::record_clock_read();
  // The last part of a second is a sample of its own, so the samples add up
  // to every byte written.
  if (result.sample_count == 0 || result.samples[result.sample_count - 1].bytes < static_cast<double>(written))
    add_sample(result, seconds_of(ended - started), static_cast<double>(written));
  progress.running = false;
  transfers::queue_close();
  std::free(slots);
  result.completed = completed;
  result.bytes = static_cast<double>(written);
  result.seconds = seconds_of(ended - started);
  result.drop = model::find_cache_drop(result.samples, result.sample_count);
  return completed;
}

PreconditionText precondition_sentence(const PreconditionResult& result) {
  PreconditionText sentence;
  // Decimal megabytes: 64 GB in 128 s gives 500 MB/s. A time of zero gives 0 instead of a division
  // by zero.
  const double rate = result.seconds > 0 ? result.bytes / result.seconds / 1e6 : 0.0;
  // Tenths of a second below ten, where whole seconds would hide the time.
  int used = std::snprintf(sentence.text, sizeof sentence.text,
                           "Preconditioned: the file written %s%s, %.1f GB in %.*f s (%.0f MB/s)",
                           result.fills == 2 ? "twice" : "once", result.completed ? "" : " (ended early)",
                           result.bytes / 1e9, result.seconds < 9.95 ? 1 : 0, result.seconds, rate);
  // The ending is written over the first part's terminator, in the space that part left.
  const std::size_t room = sizeof sentence.text - static_cast<std::size_t>(used);
  if (result.drop.found)
    std::snprintf(sentence.text + used, room, "; %s", model::cache_drop_sentence(result.drop).text);
  else if (result.sample_count >= 3)
    std::snprintf(sentence.text + used, room, "; the rate held throughout");
  else
    std::snprintf(sentence.text + used, room, "; too short to tell where a write cache ran out");
  return sentence;
}

void format_precondition_progress(char (&line)[256], const PreconditionProgress& progress, int fills,
                                  std::int64_t file_bytes, std::int64_t now_ns) {
  // The total spans all fills, so with two of them the percentage stands at 50 when the second
  // begins. now_ns has to come from the same clock as started_ns.
  const double total = static_cast<double>(file_bytes) * fills;
  const double done = static_cast<double>(progress.done_bytes.load());
  const double elapsed = seconds_of(now_ns - progress.started_ns.load());
  char spent[24], left[24];
  clock_text(spent, elapsed);
  int used = std::snprintf(line, sizeof line, "preconditioning, fill %d of %d  %3.0f%%  %s elapsed", progress.fill.load(),
                           fills, total > 0 ? done / total * 100.0 : 0.0, spent);
  // The time left assumes the average rate so far: 25 of 100 GB in 60 s leaves 75 GB, or "3:00".
  // Before the first batch is done there is no rate to divide by, and the line ends at the elapsed
  // time.
  if (done > 0 && elapsed > 0) {
    clock_text(left, (total - done) / (done / elapsed));
    std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), "  %s left", left);
  }
}

}  // namespace zybench
