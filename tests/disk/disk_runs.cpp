/*
 * Turns the expected screens and logs of the two disk programs into regular expressions, and
 * prepares the runs and directories that produce them. Larger patterns are joined from smaller
 * ones: fixed text passes through an escaping step, while dates and figures stay as expressions,
 * and a completed run is the banner, the sweep and then a report or a log notice. Parent
 * directories are chosen by asking the kernel for the file system type, with an empty string when
 * no candidate fits.
 */
#include "tests/disk/disk_runs.h"

#include <cctype>
#include <filesystem>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <unistd.h>

namespace disk_runs {
namespace {

// At least one space must precede a figure, so two columns that run together fail the match.
const std::string seconds_field = " +[0-9]+\\.[0-9]{2}";
const std::string rate_field = " +([0-9]+|inf)";

std::string six(const std::string& field) {
  std::string fields;
  for (int i = 0; i < 6; ++i) fields += field;
  return fields;
}

}  // namespace

const char* path_of(Program program) { return program == Program::zydisk ? ZYDISK_PATH : ZYDT_PATH; }
const char* test_file_of(Program program) { return program == Program::zydisk ? "ZYDISK.$$$" : "ZYDT.$$$"; }
const char* log_file_of(Program program) { return program == Program::zydisk ? "ZYDISK.LOG" : "ZYDT.LOG"; }

test_support::RunOptions on_drive_d(const std::string& directory, std::vector<std::string> arguments) {
  test_support::RunOptions options;
  options.arguments = std::move(arguments);
  options.directory = directory;
  options.environment = {{"ZY_DRIVE_D", directory}};
  return options;
}

// GoogleTest accepts only letters, digits and underscores here, and no duplicates within a suite:
// "a-b" and "a b" would both become "a_b" and clash.
std::string test_name(const char* text) {
  std::string name;
  // The cast matters because isalnum is undefined for negative char values.
  for (const char* at = text; *at != '\0'; ++at) name += std::isalnum(static_cast<unsigned char>(*at)) ? *at : '_';
  return name;
}

// "ZYDISK.$$$" becomes "ZYDISK\.\$\$\$". Line feeds pass through unchanged, which report_pattern
// relies on.
std::string literal(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string start_pattern(Program program) {
  std::string title = program == Program::zydisk ? "\nZY-DISK Version 1.00" : "\nZY-DT Disk Transfer Rate Test Version 1.00";
  // The compiler's date pads a one-digit day with a space, hence the blank in the first day class.
  return literal(title + "  (C) Copyright the ZY benchmark suite developers\n\t\tCompiled: ") +
         "[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}\n\n" + literal("\nStarting Disk tests...\n");
}

std::string sweep_pattern(Program program) {
  std::string one_size = "\nSequential write test...\nSequential read test...\n";
  if (program == Program::zydisk) one_size += "Random write test...\nRandom read test...\n";
  std::string sweep;
  for (int i = 0; i < 6; ++i) sweep += one_size;
  return literal(sweep);
}

std::string report_pattern(Program program, int megabytes, char drive, bool log, bool direct) {
  std::vector<std::string> lines = {
      literal("\nDISK I/O results for " + std::to_string(megabytes) + " MB file on drive " + std::string(1, drive) +
              "   -   ") +
          "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] [0-9]{4}\n" +
          (direct ? literal("Direct I/O: the file cache was not used.\n"
                            "The test file was written in full before the timed passes.\n")
                  : std::string()) +
          "\n\n",
      "Total elapsed time excluding overhead was:" + seconds_field + " seconds\\.\n",
      "Total transfer rate was:" + rate_field + " KBytes/sec\\.\n\n",
      literal("Record Size -->        512       1024      2048      4096      8192     16384\n"),
      "-{79}\n",
      "Sequential Writes:" + six(seconds_field) + "\n",
      "Sequential Reads: " + six(seconds_field) + "\n",
  };
  // The blank line before the totals belongs to the Random Reads row, so in a ZYDT report Total
  // Time directly follows Sequential Reads.
  if (program == Program::zydisk) {
    lines.push_back("Random Writes:    " + six(seconds_field) + "\n");
    lines.push_back("Random Reads:     " + six(seconds_field) + "\n\n");
  }
  lines.push_back("Total Time\\(secs\\.\\):" + six(seconds_field) + "\n\n");
  lines.push_back("Total KBytes/sec: " + six(rate_field) + "\n");
  std::string pattern;
  for (const auto& line : lines) pattern += line;
  if (!log) return pattern;
  std::string crlf;
  // This works on the finished pattern because its line ends are real line feed characters, not
  // the two-character escape.
  for (char c : pattern) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

std::string error_line(Program program, const std::string& path, const std::string& reason) {
  return std::string(program == Program::zydisk ? "ZYDISK" : "ZYDT") + ": " + path + ": " + reason + "\n";
}

std::string sticky_directory(const test_support::TempDir& dir) {
  std::string shared = dir.file("shared");
  chmod(dir.path.c_str(), 0755);
  mkdir(shared.c_str(), 0777);
  // mkdir's mode is cut by the umask (022 leaves 0755), so the full mode with the sticky bit is
  // set afterwards.
  chmod(shared.c_str(), 01777);
  return shared;
}

bool other_user_available() { return geteuid() != 0 || access("/usr/bin/setpriv", X_OK) == 0; }

void as_other_user(test_support::RunOptions& options) {
  // Changing the user and group ids leaves supplementary groups in place, so root's are cleared
  // too.
  if (geteuid() == 0) options.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

bool run_as_other_user(const std::vector<std::string>& command) {
  test_support::RunOptions options;
  as_other_user(options);
  // The command must hold at least the program name: {"touch", "f"} runs touch with the single
  // argument "f".
  options.arguments.assign(command.begin() + 1, command.end());
  return test_support::run_program(command[0], options).exit_status == 0;
}

// With to_log the screen ends at the notice, and direct then changes nothing; the log's own text
// is matched separately through report_pattern with log set.
std::string completed_run_pattern(Program program, int megabytes, char drive, bool to_log, bool direct) {
  return start_pattern(program) + sweep_pattern(program) +
         (to_log ? literal("\nTESTS COMPLETE, SEE LOG FILE...\n")
                 : report_pattern(program, megabytes, drive, false, direct));
}

namespace {

// A failed statfs counts as not in memory, and so does every type other than tmpfs and ramfs.
bool in_memory(const std::string& directory) {
  struct statfs system {};
  return statfs(directory.c_str(), &system) == 0 && (system.f_type == TMPFS_MAGIC || system.f_type == RAMFS_MAGIC);
}

}  // namespace

// Where the temporary directory is a tmpfs, the search moves on to /var/tmp and then the build
// directory.
std::string disk_backed_parent() {
  for (std::string candidate : {std::filesystem::temp_directory_path().string(), std::string("/var/tmp"),
                                std::string(PROJECT_BINARY_DIR)}) {
    if (access(candidate.c_str(), W_OK) == 0 && !in_memory(candidate)) return candidate;
  }
  return "";
}

std::string memory_parent() {
  for (std::string candidate : {std::string("/dev/shm"), std::filesystem::temp_directory_path().string()}) {
    if (access(candidate.c_str(), W_OK) == 0 && in_memory(candidate)) return candidate;
  }
  return "";
}

}  // namespace disk_runs
