/*
 * Holds the planner of disk runs to tables of hand-built options, calling it directly rather than
 * through the built program. PlanRow covers fixed work, CellPlanRow covers runs of cells, and two
 * plain tests cover the file's size against free room and a cell against the file. Small helpers
 * build each row's options in one expression, and the parameterized tests plan them and compare
 * the result. Error texts are compared in full, so rewording a message means changing its row. An
 * option error ends a row's checks early, which leaves some of its other expectations unread.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/cell.h"
#include <vector>

#include "tests/disk/disk_runs.h"
#include "zybench/disk_plan.h"

namespace {

// The plan of options made by hand: what runs, and the usage errors it
// names, each with the stage at which the run says it.
struct PlanRow {
  const char* name;
  // Decides the passes per record size: four for zydisk, two for zydt.
  disk::ProgramIndex work;
  zybench::FrontEndOptions options;
  // Compared even when option_error is set, so such a row must still list what the planner leaves:
  // none for a bad size, all six for a depth refused with --cached.
  std::vector<std::int32_t> sizes;  // the record sizes planned
  // Megabytes, repeats and jobs are compared only in rows without an option error; depth and
  // direct are compared in every row.
  std::int32_t megabytes;
  int repeats, jobs, depth;
  bool direct;
  const char* option_error;         // "" for none
  // Unlike an option error, this one does not end the checks: the rest of the plan must still be
  // filled in.
  const char* size_error;
};

// gtest finds this by argument type and prints the name in a failure instead of the row's bytes.
void PrintTo(const PlanRow& row, std::ostream* out) { *out << row.name; }

// Zero or nullptr stands for an option not given: the first row passes zeros and expects 3
// repeats, 1 job and depth 1.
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

// Works on its own copy, so a row can wrap given() in one expression.
zybench::FrontEndOptions profile(zybench::FrontEndOptions options, const char* name) {
  options.profile = name;
  return options;
}

// The sizes planned when no record sizes are given. It must stay above rows, which copies it while
// the objects of this file are initialised in order.
const std::vector<std::int32_t> six = {512, 1024, 2048, 4096, 8192, 16384};

// Sizes are expected in ascending order whatever the order typed: "1m,4k" plans 4096, then
// 1048576. The last two rows differ only in the command: a file of one 1 MiB record is refused for
// disk, whose random passes need two, and accepted for transfer.
const PlanRow rows[] = {
    {"disk's fixed work", disk::zydisk, profile(given(false, 0, 0, nullptr, 0, 0), "zydisk"), six, 15, 3, 1, 1, true,
     "", ""},
    {"transfer's fixed work", disk::zydt, profile(given(false, 0, 0, nullptr, 0, 0), "zydt"), six, 40, 3, 1, 1, true,
     "", ""},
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
  // 15 or 40 megabytes and 3 repeats are the defaults handed to the planner; the two fixed-work
  // rows expect them back unchanged.
  zybench::plan_disk_run(row.options, row.work, row.work == disk::zydisk ? 15 : 40, 3, nullptr, plan);
  EXPECT_STREQ(plan.option_error, row.option_error);
  EXPECT_STREQ(plan.size_error, row.size_error);
  EXPECT_STREQ(plan.directory, ".");
  std::vector<std::int32_t> sizes(plan.record_sizes, plan.record_sizes + plan.record_size_count);
  EXPECT_EQ(sizes, row.sizes);
  EXPECT_EQ(plan.direct, row.direct);
  EXPECT_EQ(plan.queue_depth, row.depth);
  // After an option error the run has no meaningful totals, so the checks stop here.
  if (plan.option_error[0] != '\0') return;
  int per_size = row.work == disk::zydisk ? 4 : 2;
  EXPECT_EQ(plan.passes_per_size, per_size);
  EXPECT_EQ(plan.prepared, row.direct) << "a direct run writes each scratch file in full first";
  EXPECT_EQ(plan.megabytes, row.megabytes);
  EXPECT_EQ(plan.repeats, row.repeats);
  EXPECT_EQ(plan.jobs, row.jobs);
  // For disk's fixed work this is 3 repeats x 6 sizes x 4 passes = 72; for transfer's, 3 x 6 x 2 =
  // 36.
  EXPECT_EQ(plan.planned_passes, row.repeats * static_cast<int>(row.sizes.size()) * per_size);
}

// The last argument names each case from its row; gtest needs those names to differ within a
// suite.
INSTANTIATE_TEST_SUITE_P(Rows, DiskPlan, ::testing::ValuesIn(rows), disk_runs::row_name<PlanRow>);

// A run of cells: the default of both commands, --cells and the cell
// profiles, and every mix with the fixed work's options that is refused,
// each refusal naming the option or the cell.
struct CellPlanRow {
  const char* name;
  disk::ProgramIndex work;
  zybench::FrontEndOptions options;
  // Written as model::cell_name spells them, not as typed: " rnd4k-q32t1 " is expected as "RND4K
  // Q32T1".
  std::vector<std::string> cells;  // in run order
  const char* profile;             // nullptr for --cells
  std::int32_t megabytes;
  int repeats;
  double seconds, warmup;
  bool direct;
  // When this is set nothing else in the row is compared, so the empty lists and zeros beside it
  // are only fillers.
  const char* option_error;        // "" for none
};

void PrintTo(const CellPlanRow& row, std::ostream* out) { *out << row.name; }

// A negative time means not given, because zero is a real choice for the warm-up: 0.0 asks for
// none, and is refused with a fixed profile just as a longer one would be.
zybench::FrontEndOptions cells_given(const char* cells, const char* profile_name, double seconds = -1.0,
                                     double warmup = -1.0) {
  zybench::FrontEndOptions options;
  options.cells = cells;
  options.profile = profile_name;
  options.pass_seconds = seconds;
  options.warmup_seconds = warmup;
  return options;
}

// Changes a copy for options that cells_given does not cover. The parameter is a plain function
// pointer, so the lambdas passed here cannot capture.
zybench::FrontEndOptions with(zybench::FrontEndOptions options, void (*change)(zybench::FrontEndOptions&)) {
  change(options);
  return options;
}

// Run order matters, as the vectors are compared place by place. Like six above, both lists must
// be defined before the table that copies them.
const std::vector<std::string> desktop = {"SEQ1M Q8T1", "SEQ1M Q1T1", "RND4K Q32T1", "RND4K Q1T1"};
const std::vector<std::string> streaming = {"SEQ1M Q1T1", "SEQ1M Q8T1", "SEQ1M Q32T1"};

// Accepted runs come first, then refusals. Some refusals depend on what other options imply: a
// queue depth alone, with no profile, already selects fixed work, so a time beside it is refused.
// A repeated cell is found after its spelling is made uniform, so "SEQ1M Q8T1" and "seq1m-q8t1"
// are the same cell, and the message quotes both forms.
const CellPlanRow cell_rows[] = {
    {"disk by default", disk::zydisk, cells_given(nullptr, nullptr), desktop, "desktop", 1024, 2, 5.0, 1.0, true, ""},
    {"transfer by default", disk::zydt, cells_given(nullptr, nullptr), streaming, "sequential", 1024, 2, 5.0, 1.0, true,
     ""},
    {"server", disk::zydisk, cells_given(nullptr, "server"),
     {"SEQ1M Q8T1", "SEQ1M Q1T1", "RND4K Q32T1", "RND4K Q1T1", "RND4K Q32T16", "SEQ128K Q32T1"}, "server", 1024, 2, 5.0,
     1.0, true, ""},
    {"cells in any case and either form, a decimal time and no warm-up", disk::zydisk,
     with(cells_given(" rnd4k-q32t1 ,SEQ128K Q2T4", nullptr, 0.2, 0.0),
          [](zybench::FrontEndOptions& o) { o.size_megabytes = 8, o.repeat = 1; }),
     {"RND4K Q32T1", "SEQ128K Q2T4"}, nullptr, 8, 1, 0.2, 0.0, true, ""},
    {"cells at depth 1 through the cache", disk::zydisk,
     with(cells_given("SEQ1M Q1T1,RND4K Q1T4", nullptr), [](zybench::FrontEndOptions& o) { o.cached = true; }),
     {"SEQ1M Q1T1", "RND4K Q1T4"}, nullptr, 1024, 2, 5.0, 1.0, false, ""},
    {"a bad cell", disk::zydisk, cells_given("SEQ1M Q8T1,SEQ3K Q1T1", nullptr), {}, nullptr, 0, 0, 0, 0, true,
     "--cells=SEQ1M Q8T1,SEQ3K Q1T1: SEQ3K Q1T1: 3K is not a power of two"},
    {"a cell named twice", disk::zydisk, cells_given("SEQ1M Q8T1,seq1m-q8t1", nullptr), {}, nullptr, 0, 0, 0, 0, true,
     "--cells=SEQ1M Q8T1,seq1m-q8t1: seq1m-q8t1: SEQ1M Q8T1 is named twice"},
    {"a random cell for transfer", disk::zydt, cells_given("SEQ1M Q1T1,RND4K-Q32T1", nullptr), {}, nullptr, 0, 0, 0, 0,
     true,
     "--cells=SEQ1M Q1T1,RND4K-Q32T1: RND4K Q32T1 is random; zybench transfer runs sequential cells (zybench disk "
     "runs any)"},
    {"a deep cell through the cache", disk::zydisk,
     with(cells_given(nullptr, nullptr), [](zybench::FrontEndOptions& o) { o.cached = true; }), {}, nullptr, 0, 0, 0, 0,
     false, "--cached: SEQ1M Q8T1 keeps 8 transfers in flight, which needs direct I/O (cells at Q1 go with --cached)"},
    {"cells and a profile", disk::zydisk, cells_given("SEQ1M Q1T1", "server"), {}, nullptr, 0, 0, 0, 0, true,
     "--cells and --profile=server both name the cells to run: give one of them"},
    {"cells and --jobs", disk::zydisk,
     with(cells_given("SEQ1M Q1T1", nullptr), [](zybench::FrontEndOptions& o) { o.jobs = 2; }), {}, nullptr, 0, 0, 0,
     0, true,
     "--jobs goes with fixed work (--profile=zydisk): a cell names its own record size, queue depth and jobs, as "
     "SEQ1M Q8T1"},
    {"a cell profile and --record-sizes", disk::zydt,
     with(cells_given(nullptr, "sequential"), [](zybench::FrontEndOptions& o) { o.record_sizes = "4k"; }), {}, nullptr,
     0, 0, 0, 0, true,
     "--record-sizes goes with fixed work (--profile=zydt): a cell names its own record size, queue depth and jobs, "
     "as SEQ1M Q8T1"},
    {"a time with fixed work", disk::zydisk,
     with(cells_given(nullptr, nullptr, 1.0), [](zybench::FrontEndOptions& o) { o.queue_depth = 4; }), {}, nullptr, 0,
     0, 0, 0, true,
     "--time: fixed work moves a fixed number of records; a time goes with cells (--cells or a profile of them)"},
    {"a warm-up with a fixed profile", disk::zydt, cells_given(nullptr, "zydt", -1.0, 0.0), {}, nullptr, 0, 0, 0, 0,
     true, "--warmup: fixed work moves a fixed number of records; a time goes with cells (--cells or a profile of them)"},
    {"another command's profile", disk::zydt, cells_given(nullptr, "desktop"), {}, nullptr, 0, 0, 0, 0, true,
     "--profile=desktop: no such profile; the profiles are sequential, zydt"},
    {"no such profile", disk::zydisk, cells_given(nullptr, "laptop"), {}, nullptr, 0, 0, 0, 0, true,
     "--profile=laptop: no such profile; the profiles are desktop, server, sequential, zydisk"},
};

class CellPlan : public ::testing::TestWithParam<CellPlanRow> {};

TEST_P(CellPlan, FollowsTheOptionsAloneAndNamesTheirErrors) {
  const CellPlanRow& row = GetParam();
  zybench::DiskPlan plan;
  // The same 15 and 3 are passed for both commands, yet the default rows expect 1024 megabytes and
  // 2 repeats: a run of cells has its own defaults and must not pick up those of fixed work.
  zybench::plan_disk_run(row.options, row.work, 15, 3, nullptr, plan);
  EXPECT_STREQ(plan.option_error, row.option_error) << row.name;
  if (row.option_error[0] != '\0') return;
  EXPECT_TRUE(plan.cells_run) << row.name;
  std::vector<std::string> names;
  for (int c = 0; c < plan.cell_count; ++c) names.push_back(model::cell_name(plan.cells[c]));
  EXPECT_EQ(names, row.cells) << row.name;
  // A run named by --cells has a null profile, not an empty string, so the pointer itself is
  // compared.
  if (row.profile == nullptr) EXPECT_EQ(plan.profile, nullptr) << row.name;
  else EXPECT_STREQ(plan.profile, row.profile) << row.name;
  EXPECT_EQ(plan.megabytes, row.megabytes) << row.name;
  EXPECT_EQ(plan.repeats, row.repeats) << row.name;
  EXPECT_DOUBLE_EQ(plan.seconds_per_pass, row.seconds) << row.name;
  EXPECT_DOUBLE_EQ(plan.warmup_seconds, row.warmup) << row.name;
  EXPECT_EQ(plan.direct, row.direct) << row.name;
  // Holds with --cached too, whereas fixed work through the cache is not prepared.
  EXPECT_TRUE(plan.prepared) << row.name << ": every read must read written blocks";
  // The 2 is a read and a write for each cell: the desktop profile plans 2 repeats x 4 cells x 2 =
  // 16 passes.
  EXPECT_EQ(plan.planned_passes, row.repeats * static_cast<int>(row.cells.size()) * 2) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, CellPlan, ::testing::ValuesIn(cell_rows), disk_runs::row_name<CellPlanRow>);

// The cells' file against the room free, and a cell against the file.
TEST(CellFile, ShrinksToLeaveATenthFreeAndNeverBelowTheSmallest) {
  // The arguments are the size wanted in MiB, whether the user gave it, and the MiB free, with -1
  // for unknown; the size wanted then stands.
  EXPECT_EQ(zybench::fitted_megabytes(1024, false, -1), 1024) << "room unknown";
  // Nine tenths of 2000 is 1800, so 1024 fits without shrinking.
  EXPECT_EQ(zybench::fitted_megabytes(1024, false, 2000), 1024);
  EXPECT_EQ(zybench::fitted_megabytes(1024, false, 1100), 990) << "1100 MiB free leaves 110 free";
  // Nine tenths of 18 is 16.2, rounded down to 16, the smallest size accepted; 17 gives 15.3 and
  // is refused with -1.
  EXPECT_EQ(zybench::fitted_megabytes(1024, false, 18), 16);
  EXPECT_EQ(zybench::fitted_megabytes(1024, false, 17), -1) << "under 16 MiB with a tenth free";
  // A size the user gave is not held to the spare tenth: 1024 of 1100 leaves only 76 free and
  // still stands.
  EXPECT_EQ(zybench::fitted_megabytes(1024, true, 1100), 1024) << "a size given is taken while it fits";
  // A given size that does not fit is refused, not shrunk.
  EXPECT_EQ(zybench::fitted_megabytes(1024, true, 1000), -1);
}

TEST(CellFile, ACellFitsWhileItsRecordsInFlightAreTheFilesRecords) {
  // Read only after the call that returns false, which must have written the explanation into it.
  char reason[160];
  model::Cell cell;
  cell.pattern = model::Pattern::random;
  cell.record_bytes = 4096;
  cell.queue_depth = 32;
  cell.jobs = 16;
  // 32 deep x 16 jobs is 512 records in flight, and the file holds exactly 512 of 4096 bytes:
  // equality still fits, and one record fewer does not.
  EXPECT_TRUE(zybench::cell_fits(cell, 512 * 4096, reason));
  EXPECT_FALSE(zybench::cell_fits(cell, 511 * 4096, reason));
  EXPECT_STREQ(reason, "512 records in flight (Q32 x T16), and the file holds 511 of 4K");
}

}  // namespace
