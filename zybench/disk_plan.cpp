#include "zybench/disk_plan.h"

#include <cstdio>

#include "run_document/vocabulary.h"

namespace zybench {
namespace {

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

}  // namespace

void plan_disk_run(const FrontEndOptions& options, disk::ProgramIndex work, std::int32_t default_megabytes,
                   std::int32_t default_repeats, const char* directory, DiskPlan& plan) {
  plan = DiskPlan{};
  plan.work = work;
  plan.directory = directory != nullptr ? directory : ".";
  plan.passes_per_size = disk::program_table[work].passes_per_record_size;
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
  if (plan.polled && (options.cached || plan.queue_depth < 2)) {
    std::snprintf(plan.option_error, sizeof plan.option_error,
                  "--poll polls the ring for direct transfers: it needs --queue-depth of 2 or more, without --cached");
    return;
  }
  plan.megabytes = options.size_megabytes > 0 ? options.size_megabytes : default_megabytes;
  plan.repeats = options.repeat > 0 ? options.repeat : default_repeats;
  plan.jobs = options.jobs > 0 ? options.jobs : 1;
  plan.planned_passes = plan.repeats * plan.record_size_count * plan.passes_per_size;
  // A random pass never draws the first record, so it needs a second one to
  // draw: with fewer its position table would never be complete.
  std::int32_t largest = plan.record_sizes[plan.record_size_count - 1];
  if (plan.passes_per_size == disk::max_passes_per_record_size &&
      static_cast<long long>(plan.megabytes) * vocabulary::bytes_per_mebibyte / largest < 2)
    std::snprintf(plan.size_error, sizeof plan.size_error,
                  "--size=%d holds one record of %d bytes; the random passes need two (a larger --size or smaller records)",
                  static_cast<int>(plan.megabytes), static_cast<int>(largest));
}

}  // namespace zybench
