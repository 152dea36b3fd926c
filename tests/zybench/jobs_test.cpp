#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/disk/disk_runs.h"

// zybench disk --jobs, run as users run it: each job did the whole work on a
// file of its own, the pass of all jobs adds them up over their common
// interval, and no scratch file stays, whichever way the run ends.
namespace {

using nlohmann::json;

constexpr std::int64_t records_per_job = 1048576 / 4096;  // --size=1 at 4 KiB

json last_document(const std::string& output) {
  std::istringstream lines(output);
  json document;
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("{")) document = json::parse(line, nullptr, false);
  return document;
}

test_support::RunOptions jobs_run(const std::string& directory, const std::vector<std::string>& options) {
  test_support::RunOptions run;
  run.directory = directory;
  run.arguments = {"disk", "--jobs=2", "--size=1", "--record-sizes=4k", "--repeat=1", "--json"};
  run.arguments.insert(run.arguments.end(), options.begin(), options.end());
  return run;
}

struct JobsRow {
  const char* name;
  std::vector<std::string> options;
};
void PrintTo(const JobsRow& row, std::ostream* out) { *out << row.name; }

class ZybenchJobs : public ::testing::TestWithParam<JobsRow> {};

TEST_P(ZybenchJobs, EveryJobDoesTheWholeWorkAndThePassAddsThemUp) {
  const JobsRow& row = GetParam();
  std::string parent = disk_runs::disk_backed_parent();
  if (parent.empty()) GTEST_SKIP() << "no file system with a device here";
  test_support::TempDir dir(parent);
  auto result = test_support::run_program(ZYBENCH_PATH, jobs_run(dir.path, row.options));
  ASSERT_EQ(result.exit_status, 0) << row.name << ": " << result.errors;
  EXPECT_EQ(test_support::list_directory(dir.path), "") << row.name;
  // The mode line, broken between words, read as one line.
  std::string mode_line = std::regex_replace(result.errors, std::regex("\n  (?=[^ ])"), " ");
  EXPECT_NE(mode_line.find(", 2 jobs at once, each on a file of its own"), std::string::npos)
      << row.name << result.errors;
  EXPECT_NE(result.errors.find("Each job alone, MB/s"), std::string::npos) << row.name << result.errors;

  json document = last_document(result.output);
  ASSERT_TRUE(document.is_object()) << row.name << result.output;
  EXPECT_EQ(document["disk"]["jobs"], 2) << row.name;
  std::vector<json> together, shares[2];
  for (const json& pass : document["disk"]["passes"]) {
    if (!pass.contains("job")) together.push_back(pass);
    else shares[pass["job"].get<int>() - 1].push_back(pass);
  }
  ASSERT_EQ(together.size(), 4u) << row.name;
  for (std::size_t p = 0; p < together.size(); ++p) {
    const json& all = together[p];
    std::string where = std::string(row.name) + ", " + all["pass"].get<std::string>();
    std::int64_t records = 0;
    for (const std::vector<json>& job : shares) {
      ASSERT_EQ(job.size(), together.size()) << where;
      EXPECT_EQ(job[p]["pass"], all["pass"]) << where;
      EXPECT_EQ(job[p]["record_count"], records_per_job) << where << ", job " << job[p]["job"];
      EXPECT_EQ(job[p]["latency"]["count"], records_per_job) << where << ", job " << job[p]["job"];
      EXPECT_LE(job[p]["seconds"].get<double>(), all["seconds"].get<double>()) << where << ", job " << job[p]["job"];
      records += job[p]["record_count"].get<std::int64_t>();
    }
    EXPECT_EQ(all["record_count"], records) << where;
    EXPECT_EQ(all["latency"]["count"], records) << where << ": every job's records";
    double rate = static_cast<double>(records) / all["seconds"].get<double>();
    EXPECT_NEAR(all["operations_per_second"].get<double>(), rate, 1e-3 * rate) << where;
  }
}

const JobsRow jobs_rows[] = {
    {"one record at a time", {}},
    {"a ring for each job", {"--queue-depth=8"}},
};
INSTANTIATE_TEST_SUITE_P(Rows, ZybenchJobs, ::testing::ValuesIn(jobs_rows), disk_runs::row_name<JobsRow>);

// Ctrl-C while the jobs run: the passes all jobs completed are written,
// every job's scratch file goes, and the signal ends the run.
TEST(ZybenchJobs, CtrlCRemovesEveryJobsFile) {
  std::string parent = disk_runs::disk_backed_parent();
  if (parent.empty()) GTEST_SKIP() << "no file system with a device here";
  test_support::TempDir dir(parent);
  auto options = jobs_run(dir.path, {"--size=4", "--record-sizes=512,4k", "--repeat=3"});
  options.arguments[1] = "--jobs=3";
  std::string files_seen;
  auto result = test_support::run_in_pty(ZYBENCH_PATH, options,
                                         {{" MB/s", 1, "", [&](int child, int) {
                                             files_seen = test_support::list_directory(dir.path);
                                             kill(child, SIGINT);
                                           }}});
  EXPECT_EQ(result.signal, SIGINT) << result.output;
  EXPECT_NE(files_seen.find("zybench-3.$$$"), std::string::npos) << "each job's file while it ran: " << files_seen;
  EXPECT_EQ(test_support::list_directory(dir.path), "");
  json document = last_document(result.output);
  ASSERT_TRUE(document.is_object()) << result.output;
  EXPECT_EQ(document["exit"]["state"], "interrupted");
}

// Stops the process and returns once each of its threads is in the stop;
// false when it has ended.
bool stop_every_thread(int process) {
  kill(process, SIGSTOP);
  std::string tasks = "/proc/" + std::to_string(process) + "/task";
  for (int tries = 0; tries < 5000; ++tries) {
    std::error_code gone;
    bool stopped = true;
    for (const auto& task : std::filesystem::directory_iterator(tasks, gone)) {
      std::string stat = test_support::read_file(task.path().string() + "/stat");
      std::size_t name_end = stat.rfind(')');  // the state follows the name
      if (name_end == std::string::npos || name_end + 2 >= stat.size()) return false;
      char state = stat[name_end + 2];
      if (state == 'Z' || state == 'X') return false;
      stopped = stopped && state == 'T';
    }
    if (gone) return false;
    if (stopped) return true;
    usleep(1000);
  }
  return false;
}

// The directory is held from the start. Renamed, and its name made a link to
// another directory, while the jobs run, the run goes on in the directory it
// started in: every job's files of the later record sizes and repeats are
// made and removed there, and nothing is made where the name now leads.
TEST(ZybenchJobs, ARenamedDirectoryAndALinkAtItsNameLeaveEveryJobWhereItStarted) {
  test_support::TempDir dir;
  std::string started = dir.file("work"), renamed = dir.file("renamed"), elsewhere = dir.file("elsewhere");
  ASSERT_EQ(mkdir(started.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  auto options = jobs_run(dir.path, {"--cached", "--size=8", "--record-sizes=512,4k", "--repeat=3", started});
  std::string files_seen;
  // Stopped while both jobs hold their files (between two record sizes they
  // hold none), the name is changed, and the run goes on.
  auto change_the_name = [&](int child, int) {
    for (int tries = 0; tries < 2000 && stop_every_thread(child); ++tries) {
      files_seen = test_support::list_directory(started);
      if (files_seen == "zybench-1.$$$\nzybench-2.$$$\n") break;
      kill(child, SIGCONT);
      usleep(200);
    }
    EXPECT_EQ(std::rename(started.c_str(), renamed.c_str()), 0);
    EXPECT_EQ(symlink(elsewhere.c_str(), started.c_str()), 0);
    kill(child, SIGCONT);
  };
  auto result = test_support::run_in_pty(ZYBENCH_PATH, options,
                                         {{"", 0, "", change_the_name, test_support::PtyStep::Before::nothing}});
  EXPECT_EQ(files_seen, "zybench-1.$$$\nzybench-2.$$$\n") << "the run was not stopped with both files made";
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(test_support::list_directory(renamed), "");
  EXPECT_EQ(test_support::list_directory(elsewhere), "");
  json document = last_document(result.output);
  ASSERT_TRUE(document.is_object()) << result.output;
  EXPECT_EQ(document["exit"]["state"], "completed");
  EXPECT_EQ(document["disk"]["passes"].size(), 3u * 2u * 4u * 3u) << "each pass of all jobs, and of each job";
}

// A job that cannot write its file ends the run with the error, after the
// others ended the passes of the record size; no job's file stays.
TEST(ZybenchJobs, AJobsWriteErrorEndsTheRunAndRemovesEveryFile) {
  test_support::TempDir dir;
  auto options = jobs_run(dir.path, {"--cached", "--size=2"});
  options.file_size_limit = 1048576;
  auto result = test_support::run_program(ZYBENCH_PATH, options);
  EXPECT_EQ(result.exit_status, 1) << result.errors;
  EXPECT_NE(result.errors.find("zybench: ./zybench-"), std::string::npos) << result.errors;
  EXPECT_NE(result.errors.find(".$$$: File too large\n"), std::string::npos) << result.errors;
  EXPECT_EQ(test_support::list_directory(dir.path), "");
  json document = last_document(result.output);
  ASSERT_TRUE(document.is_object()) << result.output;
  EXPECT_EQ(document["exit"]["state"], "failed");
  EXPECT_EQ(document["exit"]["status_line"], "ERROR WRITING TO TEST FILE...");
}

// One job alone cannot make its file (a directory stands at its name), the
// first or the last: the other ends the passes of the record size, then the
// run ends with the error and the other job's file goes; what stood at the
// name stays. No pass counts, as the failed job did none: the error line is
// all there is to say, and the document holds no pass.
TEST(ZybenchJobs, OneJobsErrorEndsTheRunAfterTheOthersPasses) {
  for (const char* failing : {"zybench-1.$$$", "zybench-2.$$$"}) {
    test_support::TempDir dir;
    ASSERT_EQ(mkdir((dir.path + "/" + failing).c_str(), 0755), 0);
    auto result = test_support::run_program(ZYBENCH_PATH, jobs_run(dir.path, {"--cached"}));
    EXPECT_EQ(result.exit_status, 1) << result.errors;
    EXPECT_NE(result.errors.find(std::string("zybench: ./") + failing + ": "), std::string::npos) << result.errors;
    EXPECT_EQ(test_support::list_directory(dir.path), std::string(failing) + "\n");
    EXPECT_EQ(test_support::count_of(result.errors, "\n"), 1) << failing << ": " << result.errors;
    json document = last_document(result.output);
    ASSERT_TRUE(document.is_object()) << result.output;
    EXPECT_EQ(document["exit"]["status_line"], "ERROR OPENING TEST FILE...");
    EXPECT_EQ(document["disk"]["passes"].size(), 0u) << failing << ": " << document["disk"]["passes"].dump();
  }
}

// zybench system takes SYSTEM's threads: each thread did the whole work,
// each row is all threads together, and the report names the threads.
TEST(ZybenchSystem, ThreadsDoTheWholeWorkEachAndTheRowsAddThemUp) {
  test_support::TempDir dir;
  test_support::RunOptions options;
  options.directory = dir.path;
  options.arguments = {"system", "--threads=2", "--repeat=1", "--json"};
  auto result = test_support::run_program(ZYBENCH_PATH, options);
  ASSERT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_NE(result.errors.find("\n2 threads, not pinned, each with two arrays of 1048576 bytes\n"), std::string::npos)
      << result.errors;
  EXPECT_NE(result.errors.find("Each thread alone, operations/s"), std::string::npos) << result.errors;
  json document = last_document(result.output);
  ASSERT_TRUE(document.is_object()) << result.output;
  EXPECT_EQ(document["system"]["thread_count"], 2);
  for (const json& row : document["system"]["rows"]) {
    ASSERT_EQ(row["threads"].size(), 2u) << row["name"];
    EXPECT_EQ(row["threads"][0]["operations"], row["threads"][1]["operations"]) << row["name"];
    EXPECT_EQ(row["operations"], 2 * row["threads"][0]["operations"].get<std::int64_t>()) << row["name"];
  }
}

// The positionings of every thread of a traced run, one list per thread that
// made any, in the order of the threads' ids.
std::vector<std::vector<std::string>> positionings_of(const test_support::TempDir& traces, const std::string& name) {
  std::vector<std::vector<std::string>> threads;
  std::istringstream names(test_support::list_directory(traces.path));
  static const std::regex positioning(R"(lseek\(\d+, (\d+), SEEK_SET\))");
  for (std::string file; std::getline(names, file);) {
    if (!file.starts_with(name + ".")) continue;
    std::string calls = test_support::read_file(traces.file(file));
    std::vector<std::string> offsets;
    for (std::sregex_iterator at(calls.begin(), calls.end(), positioning), end; at != end; ++at)
      offsets.push_back((*at)[1].str());
    if (!offsets.empty()) threads.push_back(offsets);
  }
  return threads;
}

// "The same records": each job positions its file at the offsets, in the
// order, of a run of one job, the random passes' positions included.
TEST(ZybenchJobs, EveryJobPositionsItsRecordsAsOneJobDoes) {
  SKIP_UNLESS_STRACE_READS_THE_CALLS();
  test_support::TempDir dir;
  auto traced = [&](const std::string& jobs, const std::string& name, const test_support::TempDir& traces) {
    auto options = jobs_run(dir.path, {"--cached", "--record-sizes=8k,16k", "--repeat=2"});
    options.arguments[1] = jobs;
    options.wrapper = {"strace", "-ff", "-e", "trace=lseek", "-o", traces.file(name)};
    auto result = test_support::run_program(ZYBENCH_PATH, options);
    EXPECT_EQ(result.exit_status, 0) << jobs << ": " << result.errors;
    return positionings_of(traces, name);
  };
  test_support::TempDir one_traces, three_traces;
  auto one = traced("--jobs=1", "one", one_traces);
  auto three = traced("--jobs=3", "three", three_traces);
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(three.size(), 3u);
  // Two passes of 128 and of 64 random records, each positioned twice, in each repeat.
  EXPECT_GT(one[0].size(), 2u * 2u * (128u + 64u)) << "the random passes' positionings";
  for (std::size_t job = 0; job < three.size(); ++job)
    EXPECT_TRUE(three[job] == one[0]) << "job " << job + 1 << " of 3: " << three[job].size() << " positionings";
  EXPECT_EQ(test_support::list_directory(dir.path), "");
}

}  // namespace
