/*
 * Turns parsed options into a DiskPlan without opening a file, so usage errors are known before
 * anything is touched. plan_disk_run resets the plan, settles the profile and hands over to the
 * cell path or the fixed-work path. Both paths fill the same plan and report a conflict by writing
 * a sentence into it and returning early, so a caller has to look at option_error before it relies
 * on the other fields. Two helpers answer later questions: what size fits the room free, and
 * whether a cell's records in flight fit the file.
 */
#include "zybench/disk_plan.h"

#include <cstdio>
#include <cstring>

#include "run_document/vocabulary.h"

namespace zybench {
namespace {

// A --profile equal to the fixed name of the command's own work selects fixed work. The two
// defaults stand in when no profile is given and the run is one of cells.
constexpr char fixed_disk_profile[] = "zydisk";
constexpr char fixed_transfer_profile[] = "zydt";
constexpr char transfer_default_profile[] = "sequential";
constexpr char disk_default_profile[] = "desktop";

// The sizes go into a local list first and are copied only once the whole option has parsed, so a
// bad --record-sizes leaves record_size_count at 0. Without the option the list is the whole
// disk::record_sizes table.
void take_record_sizes(const FrontEndOptions& options, DiskPlan& plan) {
  RecordSizeList list;
  if (options.record_sizes != nullptr) {
    char reason[160];
    if (!parse_record_sizes(options.record_sizes, list, reason)) {
      std::snprintf(plan.option_error, sizeof plan.option_error, "%s", reason);
      return;
    }
  } else {
    for (const disk::RecordSize& size : disk::record_sizes) list.bytes[list.count++] = size.bytes;
  }
  for (int s = 0; s < list.count; ++s) plan.record_sizes[s] = list.bytes[s];
  plan.record_size_count = list.count;
}

// The option of the fixed work given first, or nullptr for none.
const char* fixed_work_option(const FrontEndOptions& options) {
  // A depth or job count of 0 or less counts as not given. The result serves twice: plan_disk_run
  // takes it as a sign of fixed work, and plan_cells names it in its error.
  if (options.record_sizes != nullptr) return "--record-sizes";
  if (options.queue_depth > 0) return "--queue-depth";
  if (options.jobs > 0) return "--jobs";
  return nullptr;
}

// The profiles a command takes: its cell profiles and its fixed work.
bool is_cell_profile_of(disk::ProgramIndex work, const char* name) {
  if (work == disk::zydt) return std::strcmp(name, transfer_default_profile) == 0;
  for (const model::Profile& profile : model::profiles)
    if (std::strcmp(name, profile.name) == 0) return true;
  return false;
}

// Written out by hand for the error text, so a profile added to model::profiles has to be added
// here too to be shown.
const char* profile_names_of(disk::ProgramIndex work) {
  return work == disk::zydt ? "sequential, zydt" : "desktop, server, sequential, zydisk";
}

// The cells of the run, from --cells or the profile, into the plan.
void take_cells(const FrontEndOptions& options, disk::ProgramIndex work, const char* profile, DiskPlan& plan) {
  model::Reason reason;
  // The count stays local until every cell has passed the checks below: after an error cell_count
  // is still 0, though plan.cells may already hold entries.
  int count = 0;
  bool parsed = options.cells != nullptr
                    ? model::parse_cell_list(options.cells, plan.cells, model::most_run_cells, count, reason)
                    : model::profile_cells(profile, plan.cells, model::most_run_cells, count, reason);
  if (!parsed) {
    std::snprintf(plan.option_error, sizeof plan.option_error, "--cells=%s: %s", options.cells, reason);
    return;
  }
  for (int c = 0; c < count; ++c) {
    const model::Cell& cell = plan.cells[c];
    model::Name name;
    model::cell_name(cell, name);
    if (work == disk::zydt && cell.pattern == model::Pattern::random) {
      std::snprintf(plan.option_error, sizeof plan.option_error,
                    "--cells=%s: %s is random; zybench transfer runs sequential cells (zybench disk runs any)",
                    options.cells, name);
      return;
    }
    // Needs plan.direct settled by the caller. With --cached a cell at Q8 ends the plan here and
    // one at Q1 passes; a single deeper cell refuses the whole run.
    if (!plan.direct && cell.queue_depth > 1) {
      std::snprintf(plan.option_error, sizeof plan.option_error,
                    "--cached: %s keeps %d transfers in flight, which needs direct I/O (cells at Q1 go with --cached)",
                    name, cell.queue_depth);
      return;
    }
  }
  plan.cell_count = count;
}

// The option of sustained figures given first, or nullptr for none.
const char* sustained_option(const FrontEndOptions& options) {
  if (options.precondition_fills > 0) return "--precondition";
  if (options.steady) return "--steady";
  if (options.steady_limits_given) return "--steady-limits";
  return nullptr;
}

// Preconditioning writes the drive, so through direct I/O; the limits of a
// steady state go with --steady.
void take_sustained(const FrontEndOptions& options, DiskPlan& plan) {
  if (options.precondition_fills > 0 && !plan.direct) {
    std::snprintf(plan.option_error, sizeof plan.option_error,
                  "--precondition writes the drive in direct writes: it cannot go with --cached");
    return;
  }
  if (options.steady_limits_given && !options.steady) {
    std::snprintf(plan.option_error, sizeof plan.option_error, "--steady-limits goes with --steady");
    return;
  }
  plan.precondition_fills = options.precondition_fills;
  plan.steady = options.steady;
  plan.steady_limits = options.steady_limits;
}

// The options of a run of cells: the cells, the times, the file and repeats.
void plan_cells(const FrontEndOptions& options, disk::ProgramIndex work, const char* profile, DiskPlan& plan) {
  // A fixed-work option gets this far only next to --cells or a cell profile, since on its own it
  // selects fixed work in plan_disk_run.
  if (const char* fixed = fixed_work_option(options)) {
    std::snprintf(plan.option_error, sizeof plan.option_error,
                  "%s goes with fixed work (--profile=%s): a cell names its own record size, queue depth and jobs, "
                  "as SEQ1M Q8T1",
                  fixed, work == disk::zydt ? fixed_transfer_profile : fixed_disk_profile);
    return;
  }
  if (options.poll && options.cached) {
    std::snprintf(plan.option_error, sizeof plan.option_error,
                  "--poll polls the ring for direct transfers: it cannot go with --cached");
    return;
  }
  plan.cells_run = true;
  // With --cells the caller still passes the default profile's name, which did not choose the
  // cells, so nullptr is recorded instead.
  plan.profile = options.cells != nullptr ? nullptr : profile;
  plan.direct = !options.cached;
  plan.prepared = true;  // a read reads written blocks, a write overwrites them
  take_cells(options, work, profile, plan);
  if (plan.option_error[0] != '\0') return;
  plan.seconds_per_pass = options.pass_seconds > 0 ? options.pass_seconds : default_pass_seconds;
  // A warm-up of 0 s is a valid choice, so only a negative value means the default; a pass time
  // has to be above 0 to count as given.
  plan.warmup_seconds = options.warmup_seconds >= 0 ? options.warmup_seconds : default_warmup_seconds;
  plan.size_given = options.size_megabytes > 0;
  plan.megabytes = plan.size_given ? options.size_megabytes : default_cell_megabytes;
  plan.repeats = options.repeat > 0 ? options.repeat : default_cell_repeats;
  // Cells differ in depth and jobs, so the plan holds the largest of each: cells Q8T1 and Q1T4
  // give queue_depth 8 and jobs 4, though no cell uses both.
  plan.jobs = 1;
  plan.queue_depth = 1;
  for (int c = 0; c < plan.cell_count; ++c) {
    if (plan.cells[c].jobs > plan.jobs) plan.jobs = plan.cells[c].jobs;
    if (plan.cells[c].queue_depth > plan.queue_depth) plan.queue_depth = plan.cells[c].queue_depth;
  }
  plan.polled = options.poll;
  if (plan.polled && plan.queue_depth < 2) {
    std::snprintf(plan.option_error, sizeof plan.option_error,
                  "--poll polls the ring for direct transfers: it needs a cell of queue depth 2 or more (Q2)");
    return;
  }
  // The 2 stands for a cell's read and its write: 3 cells repeated twice make 2 x 3 x 2 = 12
  // passes.
  plan.planned_passes = plan.repeats * plan.cell_count * 2;
  take_sustained(options, plan);
}

// Expects passes_per_size already in the plan. Conflicting options end it early with option_error,
// while a file too small for its records is noted in size_error at the very end, when the rest of
// the plan is complete.
void plan_fixed_work(const FrontEndOptions& options, std::int32_t default_megabytes, std::int32_t default_repeats,
                     DiskPlan& plan) {
  if (const char* sustained = sustained_option(options)) {
    std::snprintf(plan.option_error, sizeof plan.option_error,
                  "%s goes with cells (--cells or a profile of them): fixed work moves a fixed number of records",
                  sustained);
    return;
  }
  if (options.pass_seconds > 0 || options.warmup_seconds >= 0) {
    std::snprintf(plan.option_error, sizeof plan.option_error,
                  "%s: fixed work moves a fixed number of records; a time goes with cells (--cells or a profile of them)",
                  options.pass_seconds > 0 ? "--time" : "--warmup");
    return;
  }
  take_record_sizes(options, plan);
  if (plan.option_error[0] != '\0') return;
  plan.queue_depth = options.queue_depth > 0 ? options.queue_depth : 1;
  plan.direct = !options.cached;
  plan.prepared = plan.direct;
  if (plan.queue_depth > 1 && options.cached) {
    std::snprintf(plan.option_error, sizeof plan.option_error,
                  "--queue-depth=%d needs direct I/O: it cannot go with --cached", plan.queue_depth);
    return;
  }
  plan.polled = options.poll;
  // The depth was set to at least 1 above, so --poll without --queue-depth is refused as depth 1.
  if (plan.polled && (options.cached || plan.queue_depth < 2)) {
    std::snprintf(plan.option_error, sizeof plan.option_error,
                  "--poll polls the ring for direct transfers: it needs --queue-depth of 2 or more, without --cached");
    return;
  }
  plan.size_given = options.size_megabytes > 0;
  plan.megabytes = plan.size_given ? options.size_megabytes : default_megabytes;
  plan.repeats = options.repeat > 0 ? options.repeat : default_repeats;
  plan.jobs = options.jobs > 0 ? options.jobs : 1;
  plan.planned_passes = plan.repeats * plan.record_size_count * plan.passes_per_size;
  // A random pass never draws the first record, so it needs a second one to
  // draw: with fewer its position table would never be complete.
  std::int32_t largest = plan.record_sizes[plan.record_size_count - 1];
  // The last size is taken as the largest, so the list has to be in ascending order. The division
  // rounds down: with records of 1048576 bytes, 1 MiB holds one and is refused, 2 MiB holds two
  // and passes. The cast makes the product 64 bits wide, as 2048 MiB in bytes no longer fits 32.
  if (plan.passes_per_size == disk::max_passes_per_record_size &&
      static_cast<long long>(plan.megabytes) * vocabulary::bytes_per_mebibyte / largest < 2)
    std::snprintf(plan.size_error, sizeof plan.size_error,
                  "--size=%d holds one record of %d bytes; the random passes need two (a larger --size or smaller records)",
                  static_cast<int>(plan.megabytes), static_cast<int>(largest));
}

}  // namespace

// The plan keeps the pointers to the directory and the profile name, not copies, so those strings
// have to outlive it.
void plan_disk_run(const FrontEndOptions& options, disk::ProgramIndex work, std::int32_t default_megabytes,
                   std::int32_t default_repeats, const char* directory, DiskPlan& plan) {
  plan = DiskPlan{};
  plan.work = work;
  plan.directory = directory != nullptr ? directory : ".";
  plan.passes_per_size = disk::program_table[work].passes_per_record_size;
  const char* fixed_profile = work == disk::zydt ? fixed_transfer_profile : fixed_disk_profile;
  const char* profile = options.profile;
  // Only the work's own fixed name is accepted: --profile=zydisk is refused for a transfer.
  if (profile != nullptr && std::strcmp(profile, fixed_profile) != 0 && !is_cell_profile_of(work, profile)) {
    std::snprintf(plan.option_error, sizeof plan.option_error, "--profile=%s: no such profile; the profiles are %s",
                  profile, profile_names_of(work));
    return;
  }
  if (profile != nullptr && options.cells != nullptr) {
    std::snprintf(plan.option_error, sizeof plan.option_error,
                  "--cells and --profile=%s both name the cells to run: give one of them", profile);
    return;
  }
  // Every older command line keeps its meaning: the fixed work's own options
  // alone still choose the fixed work.
  bool fixed = profile != nullptr ? std::strcmp(profile, fixed_profile) == 0
                                  : options.cells == nullptr && fixed_work_option(options) != nullptr;
  if (fixed) return plan_fixed_work(options, default_megabytes, default_repeats, plan);
  if (profile == nullptr) profile = work == disk::zydt ? transfer_default_profile : disk_default_profile;
  plan_cells(options, work, profile, plan);
}

std::int32_t fitted_megabytes(std::int32_t planned, bool size_given, long long free_megabytes) {
  if (free_megabytes < 0) return planned;
  // The tenth is rounded up. With 1005 MiB free it is (1005 + 9) / 10 = 101, leaving 904: a
  // default of 1024 shrinks to 904, while a given 1024 yields -1 because it exceeds 1005. With 17
  // free, 15 would be left, below the smallest size of 16, so the result is -1.
  long long leaving_a_tenth = free_megabytes - (free_megabytes + 9) / 10;
  if (planned <= leaving_a_tenth) return planned;
  // A size asked for is taken as long as it fits at all.
  if (size_given) return planned <= free_megabytes ? planned : -1;
  // The cast loses nothing, since here the value is below planned, itself 32 bits wide.
  return leaving_a_tenth >= smallest_fitted_megabytes ? static_cast<std::int32_t>(leaving_a_tenth) : -1;
}

bool cell_fits(const model::Cell& cell, std::int64_t file_bytes, char (&reason)[160]) {
  // Only whole records count, and record_bytes must not be 0. A cell of Q32 and T4 needs 128
  // records, so with records of 4096 bytes a file of 524288 bytes is just enough.
  std::int64_t file_records = file_bytes / cell.record_bytes;
  std::int64_t in_flight = static_cast<std::int64_t>(cell.queue_depth) * cell.jobs;
  reason[0] = '\0';
  if (in_flight <= file_records) return true;
  char size[24];
  model::cell_text::size_name(cell.record_bytes, size);
  std::snprintf(reason, sizeof reason, "%lld records in flight (Q%d x T%d), and the file holds %lld of %s",
                static_cast<long long>(in_flight), cell.queue_depth, cell.jobs, static_cast<long long>(file_records),
                size);
  return false;
}

const char* direction_word(model::Direction direction) {
  return direction == model::Direction::write ? "write" : "read";
}

}  // namespace zybench
