/*
 * Guards and performs the writing of output files. Two checks tell whether an output is the same
 * file as an input and whether an existing file holds something other than a chart. replace_file
 * then writes the content to a temporary file beside the target and renames it into place, so a
 * failed write leaves the old file as it was. Targets that are not regular files are written
 * directly instead.
 */
#include "zychart/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "zychart/text.h"

namespace zychart {
namespace {

// Device and inode together identify a file whatever name or link led to it. They mean something
// only when exists is true.
struct FileId {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
};

FileId file_id(const std::string& name, int descriptor_if_standard, bool is_standard) {
  struct stat status {};
  FileId id;
  // Standard streams have no name to look up, but one redirected to a file still shows that file's
  // identity through its descriptor.
  int result = is_standard ? fstat(descriptor_if_standard, &status) : stat(name.c_str(), &status);
  if (result != 0 || !S_ISREG(status.st_mode)) return id;  // only a regular file can be overwritten by reading it
  id.exists = true;
  id.device = status.st_dev;
  id.inode = status.st_ino;
  return id;
}

// "out/a.svg" gives "out", "/a.svg" gives "/" and "a.svg" gives ".".
std::string directory_of(const std::string& name) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

bool write_all(int descriptor, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t wrote = write(descriptor, content.data() + done, content.size() - done);
    // A signal before any byte was written is no failure; a short write just moves the start of
    // the next one. Empty content succeeds without a call.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// The mode a new file gets from open(2): 0666 less the process's umask.
mode_t new_file_mode() {
  // umask can be read only by setting it, so the old mask is put back at once. With 022 the result
  // is 0644.
  mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

void report_unwritten(const std::string& name, int error) {
  std::fprintf(stderr, "ZYCHART: %s: cannot be written: %s\n", printable(name).c_str(), std::strerror(error));
}

bool write_in_place(const std::string& name, const std::string& content) {
  int descriptor = open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  bool written = descriptor >= 0 && write_all(descriptor, content);
  // Saved before close, which may set errno itself. A close that fails counts only if the writing
  // had succeeded, so the first error is the one reported.
  int error = errno;
  if (descriptor >= 0 && close(descriptor) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) report_unwritten(name, error);
  return written;
}

}  // namespace

// Gives the index of the first output that is also an input, or -1. An input of "-" stands for
// standard input, an empty output name for standard output.
int output_among_inputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs) {
  std::vector<FileId> read;
  for (const std::string& input : inputs) read.push_back(file_id(input, STDIN_FILENO, input == "-"));
  for (std::size_t o = 0; o < outputs.size(); ++o) {
    FileId written = file_id(outputs[o], STDOUT_FILENO, outputs[o].empty());
    if (!written.exists) continue;
    for (const FileId& id : read)
      if (id.exists && id.device == written.device && id.inode == written.inode) return static_cast<int>(o);
  }
  return -1;
}

bool holds_other_than_a_chart(const std::string& name) {
  struct stat status {};
  if (stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) return false;
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return false;  // the write says why
  // Up to 15 bytes are read: a byte order mark takes 3 and the longest start below 9, which leaves
  // 3 for blanks.
  char start[16] = {};
  std::size_t got = std::fread(start, 1, sizeof start - 1, file);
  std::fclose(file);
  std::string_view text(start, got);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\r' || text.front() == '\t'))
    text.remove_prefix(1);
  for (std::string_view chart : {"<?xml", "<svg", "<!DOCTYPE", "<!doctype", "<html"})
    if (text.substr(0, chart.size()) == chart) return false;
  return true;
}

bool replace_file(const std::string& given_name, const std::string& content) {
  // Through a link, the file it names is replaced; a device or FIFO is
  // written in place, as there is nothing to rename over it.
  std::string name = given_name;
  struct stat status {};
  if (stat(given_name.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) return write_in_place(given_name, content);
    // realpath allocates the result, which is freed after copying; if it fails, the given name is
    // used.
    char* resolved = realpath(given_name.c_str(), nullptr);
    if (resolved != nullptr) {
      name = resolved;
      std::free(resolved);
    }
  }
  std::string base = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
  // In the target's own directory, because rename cannot cross file systems. "out/a.svg" gives
  // "out/.a.svg.XXXXXX", and mkstemp replaces the X's in this string, so it then holds the real
  // name.
  std::string temporary = directory_of(name) + "/." + base + ".XXXXXX";
  int descriptor = mkstemp(temporary.data());
  int error = errno;
  bool written = descriptor >= 0;
  if (written) {
    // mkstemp creates the file readable by its owner only, hence the mode change. The data is
    // synced before the rename, so that a crash cannot leave the final name on incomplete content.
    written = fchmod(descriptor, new_file_mode()) == 0 && write_all(descriptor, content) && fsync(descriptor) == 0;
    if (!written) error = errno;
    if (close(descriptor) != 0 && written) {
      written = false;
      error = errno;
    }
    if (written && rename(temporary.c_str(), name.c_str()) != 0) {
      written = false;
      error = errno;
    }
    if (!written) unlink(temporary.c_str());
  }
  if (!written) report_unwritten(given_name, error);
  return written;
}

}  // namespace zychart
