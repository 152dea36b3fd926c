#include "zybench/command_line.h"

#include <cstdio>
#include <cstring>

#include "runtime/failure.h"
#include "command_line/options.h"

namespace zybench {
namespace {

constexpr std::int64_t smallest_record = 512;
constexpr std::int64_t largest_record = 1048576;

// One item of the list, "4096", "4k" or "1m"; 0 when it is no number.
std::int64_t item_bytes(const char* item, std::size_t length) {
  std::int64_t value = 0;
  std::size_t at = 0;
  for (; at < length && item[at] >= '0' && item[at] <= '9'; ++at) {
    value = value * 10 + (item[at] - '0');
    if (value > largest_record) return 0;
  }
  if (at == 0) return 0;
  std::size_t rest = length - at;
  if (rest == 0) return value;
  if (rest != 1) return 0;
  if (item[at] == 'k' || item[at] == 'K') return value * 1024;
  if (item[at] == 'm' || item[at] == 'M') return value * 1048576;
  return 0;
}

bool is_power_of_two(std::int64_t value) { return value > 0 && (value & (value - 1)) == 0; }

}  // namespace

int take_command_line(const services::ProgramUsage& usage, int argument_count, char** arguments, char** positional,
                      int positional_capacity) {
  for (int i = 1; i < argument_count; ++i)
    if (std::strcmp(arguments[i], "-h") == 0) arguments[i] = const_cast<char*>("--help");
  // The parser stops at the first argument that is not an option: take it and
  // read on from there, so that options may also follow the arguments.
  services::take_options(usage, argument_count, arguments);
  int count = 0;
  int base = 0;
  for (;;) {
    int next = base + services::options.first_positional;
    if (next >= argument_count) break;
    if (std::strcmp(arguments[next - 1], "--") == 0) {
      for (int i = next; i < argument_count; ++i) {
        if (count == positional_capacity) services::usage_error("too many arguments: '%s'", arguments[i]);
        positional[count++] = arguments[i];
      }
      break;
    }
    if (count == positional_capacity) services::usage_error("too many arguments: '%s'", arguments[next]);
    positional[count++] = arguments[next];
    base = next;
    services::ParseResult parsed = services::parse_options(usage.program, argument_count - base, arguments + base);
    if (!parsed.accepted) services::usage_error("%s", parsed.reason);
    if (services::options.help || services::options.version) services::take_options(usage, 1, arguments);
  }
  return count;
}

bool parse_record_sizes(const char* text, RecordSizeList& list, char (&reason)[160]) {
  list = RecordSizeList{};
  const char* at = text;
  for (;;) {
    const char* comma = std::strchr(at, ',');
    std::size_t length = comma != nullptr ? static_cast<std::size_t>(comma - at) : std::strlen(at);
    std::int64_t bytes = item_bytes(at, length);
    if (!is_power_of_two(bytes) || bytes < smallest_record || bytes > largest_record) {
      std::snprintf(reason, sizeof reason,
                    "--record-sizes=%s: '%.*s' is not a power of two from 512 to 1048576 bytes (512, 4k, 1m)", text,
                    static_cast<int>(length), at);
      return false;
    }
    if (list.count > 0 && bytes <= list.bytes[list.count - 1]) {
      std::snprintf(reason, sizeof reason, "--record-sizes=%s: the sizes go in ascending order, each once", text);
      return false;
    }
    list.bytes[list.count++] = static_cast<std::int32_t>(bytes);
    if (comma == nullptr) return true;
    at = comma + 1;
  }
}

}  // namespace zybench
