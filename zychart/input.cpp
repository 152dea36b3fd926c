#include "zychart/input.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "zychart/json_run.h"
#include "zychart/skipped.h"
#include "zychart/text.h"
#include "run_document/vocabulary.h"

namespace zychart {
namespace {

constexpr std::size_t buffer_size = 2 * longest_line;

void close_input(InputFile& input) {
  if (input.file != nullptr && input.file != stdin) std::fclose(input.file);
  input.file = nullptr;
  input.at_end = true;
  std::vector<char>().swap(input.buffer);
}

// Tops up the buffer; false when nothing more can be read.
bool fill(InputFile& input) {
  if (input.at_end) return false;
  if (input.begin > 0) {
    std::memmove(input.buffer.data(), input.buffer.data() + input.begin, input.end - input.begin);
    input.end -= input.begin;
    input.begin = 0;
  }
  std::size_t got = std::fread(input.buffer.data() + input.end, 1, input.buffer.size() - input.end, input.file);
  input.end += got;
  if (got == 0) {
    if (std::ferror(input.file))
      report_skipped(input.name, input.line_number + 1, std::string("cannot be read: ") + std::strerror(errno));
    input.at_end = true;
    return false;
  }
  return true;
}

void report_line_too_long(const InputFile& input) {
  report_skipped(input.name, input.line_number, "line longer than " + std::to_string(longest_line) + " bytes; skipped");
}

// The next line without its LF or CR LF; false at the end of the file. A line
// longer than longest_line is reported and passed over.
bool next_line(InputFile& input, std::string_view* line) {
  input.line_too_long = false;
  input.line_unended = false;
  std::size_t searched = input.begin;
  for (;;) {
    const char* data = input.buffer.data();
    const void* found = std::memchr(data + searched, '\n', input.end - searched);
    if (found != nullptr) {
      std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(found) - data);
      ++input.line_number;
      std::size_t length = stop - input.begin;
      if (length > 0 && data[stop - 1] == '\r') --length;
      *line = std::string_view(data + input.begin, length);
      input.begin = stop + 1;
      // The buffer holds more than the limit, so that a line just over it is
      // seen whole and told apart from one at it.
      if (length > longest_line) {
        report_line_too_long(input);
        *line = std::string_view();
        input.line_too_long = true;
      }
      return true;
    }
    if (input.end - input.begin > longest_line + 1) {
      // Drop what is held and the rest of the line.
      ++input.line_number;
      report_line_too_long(input);
      for (;;) {
        input.begin = input.end = 0;
        if (!fill(input)) return false;
        const void* stop = std::memchr(input.buffer.data(), '\n', input.end);
        if (stop != nullptr) {
          input.begin = static_cast<std::size_t>(static_cast<const char*>(stop) - input.buffer.data()) + 1;
          break;
        }
      }
      *line = std::string_view();
      input.line_too_long = true;
      return true;
    }
    searched = input.end;
    std::size_t held = input.end - input.begin;
    if (!fill(input)) {
      if (held == 0) return false;
      // The last line had no line end.
      ++input.line_number;
      input.line_unended = true;
      *line = std::string_view(input.buffer.data() + input.begin, held);
      input.begin = input.end;
      if (held > longest_line) {
        report_line_too_long(input);
        *line = std::string_view();
        input.line_too_long = true;
      }
      return true;
    }
    searched = held;
  }
}

bool is_json_line(std::string_view line) {
  std::size_t at = line.find_first_not_of(" \t");
  return at != std::string_view::npos && line[at] == '{';
}

// Where the next document starts in a line that does not parse: a run cut off
// while it wrote its document leaves the next run's appended to the same
// line. Inside a document the text cannot stand, as its quotes are escaped
// within strings.
std::size_t glued_document(std::string_view line) {
  static const std::string start = std::string("{\"format\":\"") + vocabulary::format_name + "\"";
  return line.find(start, 1);
}

}  // namespace

bool open_input(InputFile& input, const std::string& name) {
  input.name = name;
  input.log.file = printable(name);  // the name runs are shown by
  input.file = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
  if (input.file == nullptr) {
    report_skipped(name, 0, std::string("cannot be opened: ") + std::strerror(errno));
    input.at_end = true;
    return false;
  }
  input.buffer.resize(buffer_size);
  return true;
}

bool next_run(InputFile& input, Run& run, std::size_t order) {
  std::string_view line;
  while (input.file != nullptr && next_line(input, &line)) {
    if (input.line_too_long) {
      abandon_log_block(input.log);
      continue;
    }
    if (is_json_line(line)) {
      leave_log_block(input.log, input.line_number);
      run = Run{};
      clear_figures(run);
      std::string reason;
      bool read = run_from_json(line, run, &reason);
      for (std::size_t glued; !read && (glued = glued_document(line)) != std::string_view::npos;) {
        report_skipped(input.name, input.line_number, "a document cut short where the next one starts on its line; skipped");
        line.remove_prefix(glued);
        run = Run{};
        clear_figures(run);
        read = run_from_json(line, run, &reason);
      }
      if (!read) {
        report_skipped(input.name, input.line_number, reason + "; skipped");
        continue;
      }
      run.source = input.log.file;
      run.line = input.line_number;
      run.order = order;
      return true;
    }
    // A block whose last line lost its end was cut off while it was written.
    if (input.line_unended && reading_log_block(input.log)) continue;
    if (feed_log_line(input.log, line, input.line_number)) {
      run = input.log.run;
      run.order = order;
      return true;
    }
  }
  if (input.file != nullptr) {
    end_log(input.log);
    close_input(input);
  }
  return false;
}

}  // namespace zychart
