/*
 * Works out how far a run has come and how long it still needs, and prints that as one line. For a
 * run over record sizes, snapshot_of gathers the figures and asks time_left, which fits a time
 * model to each pass kind and adds up the passes to come; format_progress then only lays the
 * snapshot out. Runs of cells and system runs have simpler estimates, made from a list of step
 * times. Nothing is kept between calls, so each estimate is drawn afresh from the arguments, and a
 * negative time or rate stands for unknown.
 */
#include "zybench/progress.h"

#include <cstdio>

namespace zybench {
namespace {

using vocabulary::pass_labels;

// "1:05", or "1:02:05" from an hour up.
void clock_text(char (&text)[24], std::int64_t nanoseconds) {
  long long seconds = nanoseconds / 1'000'000'000;
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
}

// "  repeat 2/3", or nothing for a run of one repeat.
void repeat_text(char (&text)[32], int repeat, int repeats) {
  // Cleared first, so that the caller can print it whether or not there is a repeat to show.
  text[0] = '\0';
  if (repeats > 1) std::snprintf(text, sizeof text, "  repeat %d/%d", repeat, repeats);
}

// Where a pass of the plan stands in it: its pass kind and record size.
struct PlannedPass {
  int kind;
  std::int32_t record_bytes;
  double records;
};

// Passes vary fastest, then sizes, then repeats: with 3 sizes of 4 passes, index 17 is place 5 of
// its repeat, so kind 1 at the second size. Both counts must be above zero, as they divide here.
PlannedPass planned_pass(const Mode& mode, int index) {
  int per_repeat = mode.record_size_count * mode.passes_per_size;
  int in_repeat = index % per_repeat;
  std::int32_t bytes = mode.record_sizes[in_repeat / mode.passes_per_size];
  // The records of all jobs together, to match RunningPass::records_done: 1 MiB in 4096-byte
  // records by 2 jobs is 512.
  return {in_repeat % mode.passes_per_size, bytes,
          static_cast<double>(mode.file_bytes) / bytes * (mode.jobs > 1 ? mode.jobs : 1)};
}

// A pass kind's time as measured so far: t = per_record * records + per_pass,
// from its last two record sizes measured (per record: the small records'
// cost; per pass: the bytes' cost, the same at every size). From one size
// alone, the time is taken as the records' (what small records cost on a
// device); a fit that falls below zero in one term keeps the other alone.
struct KindModel {
  bool known = false;
  double per_record_ns = 0.0;
  double per_pass_ns = 0.0;
};

double expected_of(const KindModel& model, double records) { return model.per_record_ns * records + model.per_pass_ns; }

// Draws the line through two measured points. With 1000 records in 5000 ns before and 500 in 3000
// ns last, a record costs 4 ns and the pass itself 1000 ns.
KindModel fit(double records_last, double ns_last, double records_before, double ns_before) {
  KindModel model{true, ns_last / records_last, 0.0};
  // Without more records in the earlier pass the slope would divide by zero or turn around, so the
  // last pass alone decides.
  if (records_before <= records_last) return model;
  double per_record = (ns_before - ns_last) / (records_before - records_last);
  double per_pass = ns_last - per_record * records_last;
  if (per_record < 0) return {true, 0.0, ns_last};
  if (per_pass < 0) return model;
  return {true, per_record, per_pass};
}

// Each pass kind's model from the completed passes of the first repeat.
void fit_kinds(const DiskResults& results, int completed, KindModel (&models)[most_passes_per_size]) {
  const Mode& mode = results.mode;
  int per_repeat = mode.record_size_count * mode.passes_per_size;
  // Later repeats are left out: they bring no new sizes, and expected_ns looks their times up
  // directly.
  int measured = completed < per_repeat ? completed : per_repeat;
  for (int kind = 0; kind < mode.passes_per_size; ++kind) {
    int last = -1, before = -1;
    // Walking backwards finds the latest size measured first and the one before it second, then
    // stops.
    for (int k = measured - 1; k >= 0 && before < 0; --k) {
      if (k % mode.passes_per_size != kind) continue;
      if (last < 0) last = k;
      else before = k;
    }
    if (last < 0) continue;
    double records_last = static_cast<double>(results.passes[last].record_count);
    double ns_last = static_cast<double>(results.passes[last].nanoseconds);
    // A pass without records gives no time per record; its kind stays unknown and the fallback
    // serves.
    if (records_last <= 0) continue;
    models[kind] = before < 0 ? KindModel{true, ns_last / records_last, 0.0}
                              : fit(records_last, ns_last, static_cast<double>(results.passes[before].record_count),
                                    static_cast<double>(results.passes[before].nanoseconds));
  }
}

// What a planned pass is expected to take; -1 when nothing tells.
double expected_ns(const DiskResults& results, int completed, int index, const KindModel (&models)[most_passes_per_size],
                   const KindModel& fallback) {
  const Mode& mode = results.mode;
  int per_repeat = mode.record_size_count * mode.passes_per_size;
  // The same pass in the latest repeat measured.
  int earlier = index - per_repeat * ((index - completed) / per_repeat + 1);
  // With 12 passes a repeat and 14 completed, index 30 goes back two repeats to 6, since 18 has
  // not been measured yet. The index must not be below completed; the result then always is, and a
  // negative one means that this place has no measurement.
  if (earlier >= 0) return static_cast<double>(results.passes[earlier].nanoseconds);
  PlannedPass pass = planned_pass(mode, index);
  const KindModel& model = models[pass.kind].known ? models[pass.kind] : fallback;
  return model.known ? expected_of(model, pass.records) : -1.0;
}

// Adds the rest of the current pass, the passes after it and the time still to be spent between
// passes. One part that cannot be estimated makes the whole -1, rather than a total that is too
// small.
std::int64_t time_left(const DiskResults& results, int completed, const RunningPass& running, std::int64_t elapsed_ns,
                       std::int64_t now_ns, int planned_count) {
  const Mode& mode = results.mode;
  // Guards the divisions by the counts below, and keeps planned_pass within the plan.
  if (mode.record_size_count <= 0 || mode.passes_per_size <= 0 || completed >= planned_count) return 0;
  KindModel models[most_passes_per_size] = {};
  fit_kinds(results, completed, models);
  // A kind not measured yet is taken to cost what the last pass did, or the running one.
  KindModel fallback;
  PlannedPass current = planned_pass(mode, completed);
  double in_pass = running.running ? static_cast<double>(now_ns - running.started_ns) : 0.0;
  double current_left = -1.0;
  // The running pass is carried on at its own rate so far: 250 of 1000 records in 2 s leave 2 *
  // 750 / 250 = 6 s.
  if (running.running && running.records_done > 0) {
    current_left = in_pass * (current.records - static_cast<double>(running.records_done)) /
                   static_cast<double>(running.records_done);
    if (current_left < 0) current_left = 0;
  }
  if (completed > 0) {
    const model::PassRecord& last = results.passes[completed - 1];
    if (last.record_count > 0)
      fallback = {true, static_cast<double>(last.nanoseconds) / static_cast<double>(last.record_count), 0.0};
  } else if (current_left >= 0) {
    // Elapsed plus remaining is the projected length of the first pass, so even before one has
    // completed the other kinds get a time per record.
    fallback = {true, (in_pass + current_left) / current.records, 0.0};
  }
  if (!running.running) current_left = expected_ns(results, completed, completed, models, fallback);
  else if (current_left < 0) {
    // The pass has started but no record is counted yet, so the time already spent is taken off
    // its expected time, down to zero at the least.
    double expected = expected_ns(results, completed, completed, models, fallback);
    current_left = expected < 0 ? -1.0 : (expected > in_pass ? expected - in_pass : 0.0);
  }
  if (current_left < 0) return -1;
  double left = current_left;
  for (int k = completed + 1; k < planned_count; ++k) {
    double expected = expected_ns(results, completed, k, models, fallback);
    if (expected < 0) return -1;
    left += expected;
  }
  // The time outside the passes so far, shared by the record sizes begun,
  // recurs at each size still to begin.
  double in_passes = in_pass;
  for (int k = 0; k < completed; ++k) in_passes += static_cast<double>(results.passes[k].nanoseconds);
  // What the run's clock holds beyond its passes; in_passes includes the running one, whose time
  // would otherwise count as spent between passes.
  double outside = static_cast<double>(elapsed_ns) - in_passes;
  int sizes_begun = completed / mode.passes_per_size + 1;
  int sizes_planned = planned_count / mode.passes_per_size;
  // Sizes are counted over all repeats: 4 s outside the passes with 2 of 6 sizes begun is 2 s a
  // size, so 8 s more.
  if (outside > 0) left += outside / sizes_begun * (sizes_planned - sizes_begun);
  return static_cast<std::int64_t>(left);
}

}  // namespace

void format_progress(char (&line)[progress_capacity], const ProgressSnapshot& snapshot) {
  char what[48] = "between passes";
  // The bounds keep the index within pass_labels; -1 leaves the text as it is.
  if (snapshot.pass >= 0 && snapshot.pass < most_passes_per_size)
    std::snprintf(what, sizeof what, "%s %d B", pass_labels[snapshot.pass], static_cast<int>(snapshot.record_bytes));
  char repeat[32];
  repeat_text(repeat, snapshot.repeat, snapshot.repeats);
  double share = snapshot.total_bytes > 0 ? snapshot.done_bytes / snapshot.total_bytes * 100.0 : 0.0;
  char elapsed[24], left[24] = "?";
  clock_text(elapsed, snapshot.elapsed_ns);
  if (snapshot.left_ns >= 0) clock_text(left, snapshot.left_ns);
  char rate[32] = "";
  if (snapshot.megabytes_per_second >= 0) std::snprintf(rate, sizeof rate, "  %.2f MB/s", snapshot.megabytes_per_second);
  std::snprintf(line, sizeof line, "%-18s%s %3.0f%%  %s elapsed  %s left%s", what, repeat, share, elapsed, left, rate);
}

ProgressSnapshot snapshot_of(const DiskResults& results, int completed, const RunningPass& running,
                             std::int64_t run_started_ns, std::int64_t now_ns, const double* planned_bytes,
                             int planned_count) {
  const Mode& mode = results.mode;
  ProgressSnapshot snapshot;
  snapshot.elapsed_ns = now_ns - run_started_ns;
  snapshot.repeats = mode.repeats;
  for (int k = 0; k < planned_count; ++k) {
    snapshot.total_bytes += planned_bytes[k];
    if (k < completed) snapshot.done_bytes += planned_bytes[k];
  }
  // Returns before the divisions by per_repeat, with the time left still at -1.
  if (mode.record_size_count <= 0 || mode.passes_per_size <= 0) return snapshot;
  int per_repeat = mode.record_size_count * mode.passes_per_size;
  // Once all passes are completed the last one stands in, or the repeat would be one too many: 24
  // of 24 at 12 a repeat gives 2, not 3.
  int next = completed < planned_count ? completed : planned_count - 1;
  snapshot.repeat = next / per_repeat + 1;
  if (running.running && completed < planned_count) {
    PlannedPass pass = planned_pass(mode, completed);
    snapshot.pass = pass.kind;
    snapshot.record_bytes = pass.record_bytes;
    double bytes_done = static_cast<double>(running.records_done) * pass.record_bytes;
    // records_done covers all jobs, while the share takes in one job's part: with 4 jobs, 400 MB
    // moved add 100 MB. The rate below keeps the full amount.
    snapshot.done_bytes += bytes_done / (mode.jobs > 1 ? mode.jobs : 1);
    std::int64_t in_pass = now_ns - running.started_ns;
    // Bytes per nanosecond times 1000 are MB/s: 50,000,000 bytes in 25,000,000 ns are 2000 MB/s.
    if (running.records_done > 0 && in_pass > 0) snapshot.megabytes_per_second = bytes_done / static_cast<double>(in_pass) * 1e3;
  }
  snapshot.left_ns = time_left(results, completed, running, snapshot.elapsed_ns, now_ns, planned_count);
  return snapshot;
}

void format_cell_progress(char (&line)[progress_capacity], const CellProgress& progress) {
  char what[64];
  if (progress.preparing)
    std::snprintf(what, sizeof what, "preparing the %d MiB file", static_cast<int>(progress.file_megabytes));
  else
    std::snprintf(what, sizeof what, "%s %s%s", progress.cell, progress.direction, progress.warmup ? " warm-up" : "");
  char repeat[32];
  repeat_text(repeat, progress.repeat, progress.repeats);
  char elapsed[24], left[24] = "?";
  clock_text(elapsed, progress.elapsed_ns);
  if (progress.left_ns >= 0) clock_text(left, progress.left_ns);
  char rate[32] = "";
  if (progress.megabytes_per_second >= 0) std::snprintf(rate, sizeof rate, "  %.2f MB/s", progress.megabytes_per_second);
  // While the file is being prepared no pass has begun, so the repeat is left out.
  std::snprintf(line, sizeof line, "%-25s%s  %s elapsed  %s left%s", what, progress.preparing ? "" : repeat, elapsed,
                left, rate);
}

std::int64_t cell_time_left(const std::int64_t* step_ns, int step_count, int step, std::int64_t in_step_ns) {
  std::int64_t left = 0;
  for (int k = step < 0 ? 0 : step; k < step_count; ++k) left += step_ns[k];
  // The credit stops at the step's planned time, so an overrun takes nothing from later steps:
  // three steps of 5 s, 7 s into the second, leave 5 s.
  if (step >= 0 && step < step_count) left -= in_step_ns < step_ns[step] ? in_step_ns : step_ns[step];
  return left;
}

void format_system_progress(char (&line)[progress_capacity], const SystemProgress& progress) {
  char repeat[32];
  repeat_text(repeat, progress.repeat, progress.repeats);
  char elapsed[24], left[24] = "?";
  clock_text(elapsed, progress.elapsed_ns);
  if (progress.left_ns >= 0) clock_text(left, progress.left_ns);
  std::snprintf(line, sizeof line, "%-18s  test %d/7%s  %s elapsed  %s left", progress.test_name, progress.test + 1,
                repeat, elapsed, left);
}

std::int64_t system_time_left(const std::int64_t* step_ns, int step_count, int test, int repeat, int repeats,
                              std::int64_t step_started_ns, std::int64_t now_ns) {
  // Until the first repeat is over, step_ns does not hold a time for every step.
  if (repeat <= 1) return -1;
  std::int64_t whole_repeat = 0;
  for (int step = 0; step < step_count; ++step) whole_repeat += step_ns[step];
  std::int64_t in_step = now_ns - step_started_ns;
  std::int64_t step_left = step_ns[test] > in_step ? step_ns[test] - in_step : 0;
  // Steps of 2, 3 and 5 s, 1 s into the second in repeat 2 of 3: 2 s of this step, 10 s for the
  // last repeat and 5 s for the third step make 17 s.
  std::int64_t left = step_left + whole_repeat * (repeats - repeat);
  for (int step = test + 1; step < step_count; ++step) left += step_ns[step];
  return left;
}

}  // namespace zybench
