#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "tests/disk/disk_runs.h"

// The --json documents of real runs of the three programs, read back with a
// real JSON parser: every member in its place, timings that agree with the
// report's, failed runs that still say how they ended, and directory names
// that come back byte for byte.
namespace {

using nlohmann::ordered_json;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;

// The millisecond clock's tick, and the most the two clocks of one interval may differ.
constexpr double tolerance_seconds = 0.001 + 0.001;

std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

const std::vector<std::string> top_keys = {
    "format", "format_version", "program", "suite_version", "label", "started_at", "host", "kernel_system",
    "kernel_release", "cpu_model", "memory_bytes", "options", "exit", "disk", "system"};
const std::vector<std::string> option_keys = {"json", "direct", "queue_depth", "size_megabytes", "label", "arguments"};
const std::vector<std::string> exit_keys = {"state", "status", "status_line", "reason"};
const std::vector<std::string> disk_keys = {"drive", "directory", "file_system", "mount_source", "file_size_bytes",
                                            "direct", "queue_depth", "passes", "totals"};
const std::vector<std::string> pass_keys = {"record_bytes", "pass", "record_count", "bytes", "seconds",
                                            "report_seconds", "bytes_per_second", "operations_per_second"};

// The one line of standard output, parsed; a failure names what was there instead.
ordered_json document_of(const RunResult& run) {
  EXPECT_FALSE(run.output.empty()) << run.errors;
  EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "one line, ending in a line end: " << run.output;
  return ordered_json::parse(run.output);
}

// The members every document has, whatever the program and however it ended.
// A document is version 2 when it carries a member version 1 does not know.
void expect_run_members(const ordered_json& document, const char* program, int format_version = 1) {
  EXPECT_EQ(keys_of(document), top_keys);
  EXPECT_EQ(document["format"], "zybench-run");
  EXPECT_EQ(document["format_version"], format_version);
  EXPECT_EQ(document["program"], program);
  EXPECT_EQ(document["suite_version"], "1.00");
  EXPECT_TRUE(std::regex_match(document["started_at"].get<std::string>(),
                               std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}")))
      << document["started_at"];
  EXPECT_EQ(document["kernel_system"], "Linux");
  EXPECT_TRUE(document["kernel_release"].is_string());
  EXPECT_TRUE(document["host"].is_string());
  EXPECT_TRUE(document["cpu_model"].is_string() || document["cpu_model"].is_null());
  EXPECT_GT(document["memory_bytes"].get<std::int64_t>(), 0);
  EXPECT_EQ(keys_of(document["options"]), option_keys);
  EXPECT_EQ(document["options"]["json"], true);
  EXPECT_EQ(keys_of(document["exit"]), exit_keys);
}

// Each interval's two clocks agree within the tolerance; a sum of intervals within the sum of theirs.
void expect_agreeing_seconds(const ordered_json& interval, const std::string& what, std::size_t intervals = 1) {
  double seconds = interval["seconds"].get<double>();
  double report_seconds = interval["report_seconds"].get<double>();
  EXPECT_GE(seconds, 0.0) << what;
  EXPECT_LE(std::fabs(seconds - report_seconds), static_cast<double>(intervals) * tolerance_seconds)
      << what << ": " << interval.dump();
}

// A rate member times the seconds it was taken over gives its amount, within
// the rounding of the two decimals written.
void expect_rate(const ordered_json& rate, double seconds, double amount, const std::string& what) {
  if (seconds <= 0) return;
  EXPECT_NEAR(rate.get<double>() * seconds, amount, 1.0 + 1e-9 * amount) << what << ": " << rate << " over " << seconds;
}

// --- completed runs ----------------------------------------------------------

struct DiskCase {
  const char* name;
  disk_runs::Program program;
  const char* program_name;
  std::vector<std::string> pass_names;  // of one record size
  std::vector<std::string> arguments;   // after --json --label=nightly
  std::int64_t size_option;             // the --size value recorded; 0: none given
  bool direct = false;                  // on a file system with a device behind it; the file prepared
};

void PrintTo(const DiskCase& row, std::ostream* out) { *out << row.name; }

class CompletedDiskRun : public testing::TestWithParam<DiskCase> {};

TEST_P(CompletedDiskRun, CarriesEveryPassAndTheReportsTotals) {
  const DiskCase& row = GetParam();
  if (row.direct && disk_runs::disk_backed_parent().empty()) GTEST_SKIP() << "no file system with a device here";
  TempDir drive(row.direct ? disk_runs::disk_backed_parent() : std::filesystem::temp_directory_path().string());
  std::vector<std::string> arguments = {"--json", "--label=nightly"};
  arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
  RunResult run = test_support::run_program(disk_runs::path_of(row.program), disk_runs::on_drive_d(drive.path, arguments));
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  ordered_json document = document_of(run);
  expect_run_members(document, row.program_name, row.direct ? 2 : 1);
  EXPECT_EQ(document["label"], "nightly");
  EXPECT_EQ(document["options"]["label"], "nightly");
  EXPECT_EQ(document["options"]["arguments"], ordered_json::parse(R"(["d","1","0"])"));
  if (row.size_option > 0) {
    EXPECT_EQ(document["options"]["size_megabytes"], row.size_option);
  } else {
    EXPECT_TRUE(document["options"]["size_megabytes"].is_null());
  }
  EXPECT_EQ(document["exit"], ordered_json::parse(R"({"state":"completed","status":0,"status_line":null,"reason":null})"));
  EXPECT_TRUE(document["system"].is_null());

  // The banner, the status lines and the report went to standard error.
  EXPECT_TRUE(std::regex_search(run.errors, std::regex(disk_runs::start_pattern(row.program))));
  EXPECT_NE(run.errors.find("DISK I/O results for"), std::string::npos);
  EXPECT_EQ(run.output.find("Starting Disk tests"), std::string::npos);

  const ordered_json& disk = document["disk"];
  std::vector<std::string> expected_disk_keys = disk_keys;
  if (row.direct) expected_disk_keys.insert(expected_disk_keys.begin() + 7, "prepared");
  EXPECT_EQ(keys_of(disk), expected_disk_keys);
  EXPECT_EQ(disk["drive"], "D");
  EXPECT_EQ(disk["directory"], drive.path);
  EXPECT_TRUE(disk["file_system"].is_string());
  EXPECT_TRUE(disk["mount_source"].is_string());
  std::int64_t file_bytes = row.program == disk_runs::Program::zydisk ? 1048576 : 10485760;
  EXPECT_EQ(disk["file_size_bytes"], file_bytes);
  EXPECT_EQ(disk["direct"], row.direct);
  EXPECT_EQ(disk["queue_depth"], 1);
  if (row.direct) {
    EXPECT_EQ(disk["prepared"], true);
  }

  const ordered_json& passes = disk["passes"];
  std::size_t per_size = row.pass_names.size();
  ASSERT_EQ(passes.size(), 6 * per_size);
  for (std::size_t k = 0; k < passes.size(); ++k) {
    const ordered_json& pass = passes[k];
    std::int64_t record_bytes = 512 << (k / per_size);
    std::string what = "pass " + std::to_string(k);
    EXPECT_EQ(keys_of(pass), pass_keys) << what;
    EXPECT_EQ(pass["record_bytes"], record_bytes) << what;
    EXPECT_EQ(pass["pass"], row.pass_names[k % per_size]) << what;
    EXPECT_EQ(pass["record_count"], file_bytes / record_bytes) << what;
    EXPECT_EQ(pass["bytes"], file_bytes) << what;
    expect_agreeing_seconds(pass, what);
    double seconds = pass["seconds"].get<double>();
    expect_rate(pass["bytes_per_second"], seconds, static_cast<double>(file_bytes), what + " bytes");
    expect_rate(pass["operations_per_second"], seconds, static_cast<double>(file_bytes / record_bytes),
                what + " operations");
  }

  const ordered_json& totals = disk["totals"];
  EXPECT_EQ(keys_of(totals),
            (std::vector<std::string>{"seconds", "report_seconds", "bytes", "bytes_per_second", "per_record_size"}));
  EXPECT_EQ(totals["bytes"], file_bytes * static_cast<std::int64_t>(passes.size()));
  expect_agreeing_seconds(totals, "totals", passes.size());
  expect_rate(totals["bytes_per_second"], totals["seconds"].get<double>(), totals["bytes"].get<double>(), "totals");
  ASSERT_EQ(totals["per_record_size"].size(), 6u);
  double seconds_of_all_sizes = 0;
  for (int s = 0; s < 6; ++s) {
    const ordered_json& size = totals["per_record_size"][s];
    std::string what = "record size " + std::to_string(512 << s);
    EXPECT_EQ(keys_of(size), (std::vector<std::string>{"record_bytes", "seconds", "report_seconds", "bytes_per_second"}));
    EXPECT_EQ(size["record_bytes"], 512 << s);
    expect_agreeing_seconds(size, what, per_size);
    // The sums of this size's passes, and the rate over them.
    double seconds = 0, report_seconds = 0;
    for (std::size_t p = 0; p < per_size; ++p) {
      seconds += passes[std::size_t(s) * per_size + p]["seconds"].get<double>();
      report_seconds += passes[std::size_t(s) * per_size + p]["report_seconds"].get<double>();
    }
    EXPECT_NEAR(size["seconds"].get<double>(), seconds, 1e-8) << what;
    EXPECT_NEAR(size["report_seconds"].get<double>(), report_seconds, 1e-8) << what;
    expect_rate(size["bytes_per_second"], size["seconds"].get<double>(), static_cast<double>(file_bytes) * double(per_size),
                what);
    seconds_of_all_sizes += seconds;
  }
  EXPECT_NEAR(totals["seconds"].get<double>(), seconds_of_all_sizes, 1e-8);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, CompletedDiskRun,
    testing::Values(DiskCase{"ZYDISK", disk_runs::Program::zydisk, "ZYDISK",
                             {"sequential_write", "sequential_read", "random_write", "random_read"},
                             {"d", "1", "0"}, 0},
                    // --size in place of the size argument, which then counts for nothing.
                    DiskCase{"ZYDT", disk_runs::Program::zydt, "ZYDT", {"sequential_write", "sequential_read"},
                             {"--size=10", "d", "1", "0"}, 10},
                    // Direct: the scratch file is written in full first, and the document says so.
                    DiskCase{"ZYDISK direct", disk_runs::Program::zydisk, "ZYDISK",
                             {"sequential_write", "sequential_read", "random_write", "random_read"},
                             {"--direct", "d", "1", "0"}, 0, true}),
    disk_runs::row_name<DiskCase>);

TEST(CompletedSystemRun, CarriesEveryRowAndTheTotal) {
  RunOptions options;
  options.arguments = {"--json", "ignored"};
  RunResult run = test_support::run_program(SYSTEM_PATH, options);
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  ordered_json document = document_of(run);
  expect_run_members(document, "SYSTEM");
  EXPECT_TRUE(document["label"].is_null());
  EXPECT_EQ(document["options"]["arguments"], ordered_json::parse(R"(["ignored"])"));
  EXPECT_EQ(document["exit"]["state"], "completed");
  EXPECT_TRUE(document["disk"].is_null());
  EXPECT_NE(run.errors.find("Starting CPU/System tests...."), std::string::npos);
  EXPECT_NE(run.errors.find("   Total:"), std::string::npos);

  const ordered_json& system = document["system"];
  EXPECT_EQ(keys_of(system), (std::vector<std::string>{"float_count", "elapsed_seconds_including_overhead", "rows", "total"}));
  std::int64_t float_count = system["float_count"];
  EXPECT_TRUE(float_count == 50000000 || float_count == 1000000) << float_count;
  EXPECT_GE(system["elapsed_seconds_including_overhead"].get<double>(), 3.0) << "the calibration alone takes three seconds";

  struct Row {
    const char* name;
    std::int64_t operations;
    bool memory;
  } rows[] = {
      {"null_loop", 200000000, false},  {"integer_add", 100000000, false}, {"integer_multiply", 100000000, false},
      {"floating_point", float_count, false}, {"create_arrays", 204800, true}, {"copy_array", 204800, true},
      {"random_copy_array", 204800, true},
  };
  ASSERT_EQ(system["rows"].size(), std::size(rows));
  double nanosecond_sum = 0;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const ordered_json& row = system["rows"][i];
    EXPECT_EQ(keys_of(row), (std::vector<std::string>{"name", "seconds", "report_seconds", "operations",
                                                      "operations_per_second", "bytes_per_second",
                                                      "report_operations_per_second", "report_bytes_per_second"}));
    EXPECT_EQ(row["name"], rows[i].name);
    EXPECT_EQ(row["operations"], rows[i].operations) << rows[i].name;
    expect_agreeing_seconds(row, rows[i].name);
    nanosecond_sum += row["seconds"].get<double>();
    // The rates are the operations (and bytes) over the exact seconds, the
    // report's own over its millisecond seconds; null for no clock tick.
    auto operations = static_cast<double>(rows[i].operations);
    for (const char* clock : {"seconds", "report_seconds"}) {
      std::string prefix = std::string(clock) == "seconds" ? "" : "report_";
      double seconds = row[clock].get<double>();
      const ordered_json& per_operation = row[prefix + "operations_per_second"];
      const ordered_json& per_byte = row[prefix + "bytes_per_second"];
      std::string what = std::string(rows[i].name) + " " + clock;
      if (seconds > 0) {
        expect_rate(per_operation, seconds, operations, what);
      } else {
        EXPECT_TRUE(per_operation.is_null()) << what;
      }
      if (!rows[i].memory) {
        EXPECT_TRUE(per_byte.is_null()) << what;
      } else {
        expect_rate(per_byte, seconds, 512 * operations, what);
      }
    }
  }
  const ordered_json& total = system["total"];
  EXPECT_EQ(keys_of(total), (std::vector<std::string>{"seconds", "report_seconds", "operations", "operations_per_second",
                                                      "report_operations_per_second"}));
  EXPECT_EQ(total["operations"], float_count == 50000000 ? 450614400 : 401614400);
  EXPECT_NEAR(total["seconds"].get<double>(), nanosecond_sum, 1e-8);
  expect_agreeing_seconds(total, "total", std::size(rows));
  // As each row's, the Total's rates: over the exact seconds, and the report's over its millisecond seconds.
  expect_rate(total["operations_per_second"], total["seconds"].get<double>(), total["operations"].get<double>(),
              "total");
  expect_rate(total["report_operations_per_second"], total["report_seconds"].get<double>(),
              total["operations"].get<double>(), "total, report");
}

// Two logged runs appended by the shell make a JSON Lines file, and the log
// keeps its text blocks without a trace of the document.
TEST(JsonLines, AppendedRunsParseLineByLine) {
  TempDir drive;
  RunOptions options;
  options.directory = drive.path;
  options.arguments = {"-c", std::string(ZYDISK_PATH) + " --json --label=nightly-7f3a C 1 1 >> runs.jsonl && " + ZYDISK_PATH +
                                 " --json --label=nightly-7f3a C 1 1 >> runs.jsonl"};
  RunResult run = test_support::run_program("/bin/sh", options);
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(test_support::count_of(run.errors, "TESTS COMPLETE, SEE LOG FILE..."), 2);

  std::string lines = test_support::read_file(drive.file("runs.jsonl"));
  ASSERT_EQ(test_support::count_of(lines, "\n"), 2);
  for (std::size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
    ordered_json document = ordered_json::parse(lines.substr(start, end - start));
    EXPECT_EQ(document["exit"]["state"], "completed");
    EXPECT_EQ(document["disk"]["passes"].size(), 24u);
  }
  std::string log = test_support::read_file(drive.file("ZYDISK.LOG"));
  EXPECT_EQ(test_support::count_of(log, disk_runs::equals_line), 2);
  EXPECT_EQ(log.find("nightly-7f3a"), std::string::npos) << "the label is in the document only";
  EXPECT_TRUE(std::regex_search(log, std::regex(disk_runs::report_pattern(disk_runs::Program::zydisk, 1, 'C', true))));
}

// --- runs that end early -----------------------------------------------------

struct EndCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* state;
  const char* status_line;  // nullptr: none
  const char* reason;       // nullptr: none
  std::size_t passes;
  long file_size_limit = -1;
  std::string log_before;   // put in the log before the run
  bool missing_directory = false;
  std::string input;        // typed at the drive prompt; none: standard input is empty
};

void PrintTo(const EndCase& row, std::ostream* out) { *out << row.name; }

class EndedRun : public testing::TestWithParam<EndCase> {};

TEST_P(EndedRun, StillWritesItsDocument) {
  const EndCase& row = GetParam();
  TempDir drive;
  std::string directory = row.missing_directory ? drive.file("missing") : drive.path;
  RunOptions options = disk_runs::on_drive_d(directory, row.arguments);
  options.directory = drive.path;
  options.file_size_limit = row.file_size_limit;
  options.has_input = !row.input.empty();
  options.input = row.input;
  if (!row.log_before.empty()) test_support::write_file(drive.file("ZYDISK.LOG"), row.log_before);
  RunResult run = test_support::run_program(ZYDISK_PATH, options);
  EXPECT_EQ(run.exit_status, 1);
  ordered_json document = document_of(run);
  expect_run_members(document, "ZYDISK");
  EXPECT_EQ(document["exit"]["state"], row.state);
  EXPECT_EQ(document["exit"]["status"], 1);
  if (row.status_line != nullptr) {
    EXPECT_EQ(document["exit"]["status_line"], row.status_line);
    EXPECT_NE(run.errors.find(std::string("\n") + row.status_line + "\n"), std::string::npos) << run.errors;
  } else {
    EXPECT_TRUE(document["exit"]["status_line"].is_null());
  }
  if (row.reason != nullptr) {
    EXPECT_EQ(document["exit"]["reason"], row.reason);
  } else {
    EXPECT_TRUE(document["exit"]["reason"].is_null()) << document["exit"];
  }
  EXPECT_EQ(keys_of(document["disk"]), disk_keys);
  EXPECT_EQ(document["disk"]["passes"].size(), row.passes);
  EXPECT_EQ(document["disk"]["totals"]["per_record_size"].size(), row.passes / 4);
  if (row.missing_directory) {
    EXPECT_EQ(document["disk"]["directory"], directory);
    EXPECT_TRUE(document["disk"]["file_system"].is_null());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EndedRun,
    testing::Values(
        // name, arguments, state, status line, reason, passes, file size limit, log before, missing directory,
        // keys typed
        EndCase{"missing directory", {"--json", "D", "1", "0"}, "failed", "ERROR OPENING TEST FILE...",
                "No such file or directory", 0, -1, "", true, ""},
        EndCase{"no drive letter", {"--json", "-", "1", "0"}, "failed", "ERROR OPENING TEST FILE...",
                disk_runs::no_drive_reason, 0, -1, "", false, ""},
        EndCase{"file size limit in the first pass", {"--json", "D", "1", "0"}, "failed",
                "ERROR WRITING TO TEST FILE...", "File too large", 0, 512 * 1024, "", false, ""},
        // The scratch file fits the limit, the log already fills it: every pass is in.
        EndCase{"log that cannot grow", {"--json", "D", "1", "1"}, "failed", "ERROR WRITING TO LOG FILE...",
                "File too large", 24, 1048576, std::string(1048576, 'x'), false, ""},
        EndCase{"keyboard at its end", {"--json"}, "failed", "ERROR READING KEYBOARD...", "end of input", 0, -1, "",
                false, ""},
        EndCase{"a digit cancels", {"--json", "7"}, "cancelled", nullptr, nullptr, 0, -1, "", false, ""},
        EndCase{"a digit key at the prompt cancels", {"--json"}, "cancelled", nullptr, nullptr, 0, -1, "", false,
                "7"}),
    disk_runs::row_name<EndCase>);

// Refused before the banner: no status line, the kernel's reason instead.
TEST(EndedRun, RefusedRingWritesItsReason) {
  TempDir drive;
  RunOptions options = disk_runs::on_drive_d(drive.path, {"--json", "--queue-depth=32", "D", "1", "0"});
  options.wrapper = {REFUSE_IO_URING_PATH, std::to_string(EPERM)};
  RunResult run = test_support::run_program(ZYDISK_PATH, options);
  EXPECT_EQ(run.exit_status, 1);
  ordered_json document = document_of(run);
  EXPECT_EQ(document["exit"]["state"], "failed");
  EXPECT_TRUE(document["exit"]["status_line"].is_null());
  EXPECT_EQ(document["exit"]["reason"].get<std::string>().rfind("Operation not permitted", 0), 0u) << document["exit"];
  EXPECT_EQ(document["options"]["queue_depth"], 32);
  // The options as given; the disk's member says what the run does.
  EXPECT_EQ(document["options"]["direct"], false);
  EXPECT_EQ(document["disk"]["direct"], true);
  EXPECT_EQ(document["disk"]["passes"].size(), 0u);
}

TEST(EndedRun, UsageErrorWritesNoDocument) {
  RunOptions options;
  options.arguments = {"--json", "--bogus", "C"};
  RunResult run = test_support::run_program(ZYDISK_PATH, options);
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.output, "");
}

// --- the start time on any clock --------------------------------------------

// Past 9999 the year is ISO 8601's expanded year, sign and all its digits;
// a time the system's calendar cannot tell is null. Either way ZYCHART still
// reads the document.
TEST(StartedAt, IsWhatISO8601AllowsForEveryYearAndZychartReadsIt) {
  struct Row {
    const char* seconds;     // since 1970, in UTC
    const char* started_at;  // nullptr: null
    const char* shown;       // in ZYCHART's table; nullptr: the run is skipped
  };
  const Row rows[] = {
      {"253402300799", "9999-12-31T23:59:59+00:00", "9999-12-31"},
      {"253402300800", "+10000-01-01T00:00:00+00:00", "10000-01-01"},
      {"97767976233316800", nullptr, nullptr},
  };
  for (const Row& row : rows) {
    TempDir dir;
    RunOptions options = disk_runs::on_drive_d(dir.path, {"--json", "-", "1", "0"});
    options.environment.push_back({"LD_PRELOAD", FAKE_TIME_PATH});
    options.environment.push_back({"ZY_TEST_TIME", row.seconds});
    options.environment.push_back({"TZ", "UTC"});
    RunResult run = test_support::run_program(ZYDISK_PATH, options);
    ordered_json document = document_of(run);
    if (row.started_at != nullptr) EXPECT_EQ(document["started_at"], row.started_at) << row.seconds;
    else EXPECT_TRUE(document["started_at"].is_null()) << row.seconds << ": " << document["started_at"];
    test_support::write_file(dir.file("run.jsonl"), run.output);
    RunOptions chart;
    chart.arguments = {dir.file("run.jsonl")};
    RunResult table = test_support::run_program(ZYCHART_PATH, chart);
    if (row.shown != nullptr) {
      EXPECT_EQ(table.exit_status, 0) << row.seconds << ": " << table.errors;
      EXPECT_NE(table.output.find(row.shown), std::string::npos) << row.seconds << ":\n" << table.output;
    } else {
      EXPECT_NE(table.errors.find("started_at"), std::string::npos) << row.seconds << ": " << table.errors;
    }
  }
}

// --- names that JSON must escape --------------------------------------------

std::string bytes_of_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The string member's exact bytes: from "<key>_hex" when it is there, else the string itself.
std::string exact_bytes(const ordered_json& object, const std::string& key) {
  if (object.contains(key + "_hex")) return bytes_of_hex(object[key + "_hex"].get<std::string>());
  return object[key].get<std::string>();
}

TEST(TrickyNames, DirectoryAndLabelComeBackByteForByte) {
  struct Name {
    std::string bytes;
    bool utf8;
  } names[] = {
      {"quote\" and back\\slash", true}, {"new\nline", true}, {"tab\tand \x01 control", true},
      {"caf\xC3\xA9", true},               {"bad \xff\xfe bytes", false}, {"cut \xE2\x82 sequence", false},
  };
  for (const Name& name : names) {
    TempDir drive;
    std::string directory = drive.file(name.bytes);
    ASSERT_TRUE(std::filesystem::create_directory(directory));
    RunOptions options = disk_runs::on_drive_d(directory, {"--json", "--label=" + name.bytes, "D", "1", "0"});
    options.directory = drive.path;
    RunResult run = test_support::run_program(ZYDISK_PATH, options);
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    ordered_json document = document_of(run);  // a strict parser: invalid UTF-8 would throw here
    EXPECT_EQ(exact_bytes(document["disk"], "directory"), directory);
    EXPECT_EQ(exact_bytes(document, "label"), name.bytes);
    EXPECT_EQ(exact_bytes(document["options"], "label"), name.bytes);
    EXPECT_EQ(document["disk"].contains("directory_hex"), !name.utf8) << name.bytes;
    EXPECT_TRUE(document["disk"]["file_system"].is_string());
  }
}

// Every argument is looked at for bytes JSON cannot hold, the first, the
// middle and the last: one that is not UTF-8 anywhere gives the exact bytes
// of them all beside their text.
TEST(TrickyNames, ArgumentsComeBackByteForByteWhereverTheBadOneStands) {
  struct Row {
    std::vector<std::string> arguments;
    bool utf8;
  } rows[] = {
      {{"\xff", "1", "0"}, false},
      {{"D", "\xfe\x80", "0"}, false},
      {{"D", "1", "0\xc3"}, false},
      {{"D", "caf\xC3\xA9", "0"}, true},
  };
  for (const Row& row : rows) {
    TempDir drive;
    std::vector<std::string> command = {"--json", "--size=1"};
    command.insert(command.end(), row.arguments.begin(), row.arguments.end());
    RunResult run = test_support::run_program(ZYDISK_PATH, disk_runs::on_drive_d(drive.path, command));
    ordered_json document = document_of(run);
    ASSERT_TRUE(document.is_object()) << run.output;
    const ordered_json& options = document["options"];
    ASSERT_EQ(options.contains("arguments_hex"), !row.utf8) << options.dump();
    ASSERT_EQ(options["arguments"].size(), row.arguments.size()) << options.dump();
    for (std::size_t i = 0; i < row.arguments.size(); ++i) {
      std::string bytes = row.utf8 ? options["arguments"][i].get<std::string>()
                                   : bytes_of_hex(options["arguments_hex"][i].get<std::string>());
      EXPECT_EQ(bytes, row.arguments[i]) << "argument " << i << " of " << options.dump();
    }
  }
}

}  // namespace
