#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/disk/disk_runs.h"
#include "zybench/disk_plan.h"

namespace {

// The plan of options made by hand: what runs, and the usage errors it
// names, each with the stage at which the run says it.
struct PlanRow {
  const char* name;
  disk::ProgramIndex work;
  zybench::FrontEndOptions options;
  std::vector<std::int32_t> sizes;  // the record sizes planned
  std::int32_t megabytes;
  int repeats, jobs, depth;
  bool direct;
  const char* option_error;         // "" for none
  const char* size_error;
};

void PrintTo(const PlanRow& row, std::ostream* out) { *out << row.name; }

zybench::FrontEndOptions given(bool cached, std::int32_t size, std::int32_t depth, const char* sizes,
                               std::int32_t repeat, std::int32_t jobs) {
  zybench::FrontEndOptions options;
  options.cached = cached;
  options.size_megabytes = size;
  options.queue_depth = depth;
  options.record_sizes = sizes;
  options.repeat = repeat;
  options.jobs = jobs;
  return options;
}

const std::vector<std::int32_t> six = {512, 1024, 2048, 4096, 8192, 16384};

const PlanRow rows[] = {
    {"disk by default", disk::zydisk, given(false, 0, 0, nullptr, 0, 0), six, 15, 3, 1, 1, true, "", ""},
    {"transfer by default", disk::zydt, given(false, 0, 0, nullptr, 0, 0), six, 40, 3, 1, 1, true, "", ""},
    {"every option", disk::zydisk, given(false, 8, 32, "1m,4k", 2, 4), {4096, 1048576}, 8, 2, 4, 32, true, "", ""},
    {"cached", disk::zydisk, given(true, 2, 0, "4k", 1, 0), {4096}, 2, 1, 1, 1, false, "", ""},
    {"a depth with --cached", disk::zydisk, given(true, 2, 8, nullptr, 0, 0), six, 0, 1, 1, 8, false,
     "--queue-depth=8 needs direct I/O: it cannot go with --cached", ""},
    {"a size that is no power of two", disk::zydisk, given(false, 2, 0, "3k", 0, 0), {}, 0, 1, 1, 1, true,
     "--record-sizes=3k: '3k' is not a power of two from 512 to 1048576 bytes (512, 4k, 1m)", ""},
    {"one record of 1 MiB for the random passes", disk::zydisk, given(false, 1, 0, "1m", 1, 0), {1048576}, 1, 1, 1, 1,
     true, "", "--size=1 holds one record of 1048576 bytes; the random passes need two (a larger --size or smaller records)"},
    {"one record of 1 MiB for the sequential passes alone", disk::zydt, given(false, 1, 0, "1m", 1, 0), {1048576}, 1, 1,
     1, 1, true, "", ""},
};

class DiskPlan : public ::testing::TestWithParam<PlanRow> {};

TEST_P(DiskPlan, FollowsTheOptionsAloneAndNamesTheirErrors) {
  const PlanRow& row = GetParam();
  zybench::DiskPlan plan;
  zybench::plan_disk_run(row.options, row.work, row.work == disk::zydisk ? 15 : 40, 3, nullptr, plan);
  EXPECT_STREQ(plan.option_error, row.option_error);
  EXPECT_STREQ(plan.size_error, row.size_error);
  EXPECT_STREQ(plan.directory, ".");
  std::vector<std::int32_t> sizes(plan.record_sizes, plan.record_sizes + plan.record_size_count);
  EXPECT_EQ(sizes, row.sizes);
  EXPECT_EQ(plan.direct, row.direct);
  EXPECT_EQ(plan.queue_depth, row.depth);
  if (plan.option_error[0] != '\0') return;
  int per_size = row.work == disk::zydisk ? 4 : 2;
  EXPECT_EQ(plan.passes_per_size, per_size);
  EXPECT_EQ(plan.prepared, row.direct) << "a direct run writes each scratch file in full first";
  EXPECT_EQ(plan.megabytes, row.megabytes);
  EXPECT_EQ(plan.repeats, row.repeats);
  EXPECT_EQ(plan.jobs, row.jobs);
  EXPECT_EQ(plan.planned_passes, row.repeats * static_cast<int>(row.sizes.size()) * per_size);
}

INSTANTIATE_TEST_SUITE_P(Rows, DiskPlan, ::testing::ValuesIn(rows), disk_runs::row_name<PlanRow>);

}  // namespace
