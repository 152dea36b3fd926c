// A run document read into the rows the history keeps: its hash, who and
// when, and one figure per pass (or SYSTEM row), measure and repeat.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <map>

#include <nlohmann/json.hpp>

#include "history/sha256.h"
#include "history/store.h"
#include "model/cell.h"
#include "run_document/median.h"
#include "run_document/vocabulary.h"

namespace history {
namespace {

using nlohmann::json;
namespace key = vocabulary::key;

// The formats this reader knows: 1 and 2 of the disk programs and zybench,
// 3 with the cells.
constexpr int newest_format_version = 3;

// A member of another type reads the same as a missing one: both come back as the empty string. A
// caller that cannot do without the value tests for empty, as read_document does for the program.
std::string text_member(const json& object, const char* name) {
  auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A number written as an integer is taken; 4096.0 or "4096" in quotes gives `otherwise`, as a
// missing member does.
std::int64_t integer_member(const json& object, const char* name, std::int64_t otherwise) {
  auto found = object.find(name);
  return found != object.end() && found->is_number_integer() ? found->get<std::int64_t>() : otherwise;
}

bool boolean_member(const json& object, const char* name) {
  auto found = object.find(name);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

// False leaves value untouched, which lets the callers tell a measure that is absent from one that
// is zero: the first makes no figure, the second is stored as 0. Integers are taken too, converted
// to double.
bool number_member(const json& object, const char* name, double& value) {
  auto found = object.find(name);
  if (found == object.end() || !found->is_number()) return false;
  value = found->get<double>();
  return true;
}

// A stamp that cannot be read becomes epoch 0 and does not stop the document from being stored;
// started_at still keeps its text as written.
std::int64_t epoch_of(const std::string& stamp) {
  std::int64_t epoch = 0;
  return instant_of(stamp, epoch) ? epoch : 0;
}

}  // namespace

// Tries three forms in turn: a date alone, which means midnight UTC, a time ending in Z, and a
// time with a numeric offset. A form counts only if it uses up the whole text, so trailing
// characters make it fail. On false epoch is left as it was.
bool instant_of(std::string_view text, std::int64_t& epoch) {
  std::string stamp(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, offset_hours = 0, offset_minutes = 0;
  char sign = '+';
  // Set by %n, which sscanf reaches only when the format before it has matched. A stamp with an
  // offset, 25 characters long, also fills the six fields of the Z form, but stops short of %n
  // there: consumed still holds the 10 of the date form, differs from 25, and the third form gets
  // its turn.
  int consumed = 0;
  bool read = false;
  if (std::sscanf(stamp.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &consumed) == 3 &&
      static_cast<std::size_t>(consumed) == stamp.size())
    read = true;
  else if (std::sscanf(stamp.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &year, &month, &day, &hour, &minute, &second,
                       &consumed) == 6 &&
           static_cast<std::size_t>(consumed) == stamp.size())
    read = true;
  else if (std::sscanf(stamp.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%2d:%2d%n", &year, &month, &day, &hour, &minute,
                       &second, &sign, &offset_hours, &offset_minutes, &consumed) == 9 &&
           static_cast<std::size_t>(consumed) == stamp.size() && (sign == '+' || sign == '-'))
    read = true;
  // Second 60 passes, as a leap second is written, and timegm carries it into the next minute.
  if (!read || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
  std::tm calendar{};
  calendar.tm_year = year - 1900;
  calendar.tm_mon = month - 1;
  calendar.tm_mday = day;
  calendar.tm_hour = hour;
  calendar.tm_min = minute;
  calendar.tm_sec = second;
  // A clock at a + offset is ahead of UTC, so its offset is taken away: 10:00 at +02:00 gives 7200
  // seconds and ends as 08:00 UTC, while at -02:00 it ends as 12:00. The forms without an offset
  // leave both parts 0. timegm reads the fields as UTC, whatever zone the machine is set to.
  std::int64_t offset = (offset_hours * 60 + offset_minutes) * 60;
  epoch = static_cast<std::int64_t>(timegm(&calendar)) - (sign == '+' ? offset : -offset);
  return true;
}

namespace {

// A pass's cell as the document names it, or, in a document from before the
// cells, as its pattern, record size and load make it.
std::string cell_of(const json& pass, const std::string& pass_name, std::int64_t record_bytes, int depth, int jobs) {
  std::string named = text_member(pass, "cell");
  if (!named.empty()) return named;
  model::Cell cell;
  // The start of the pass name decides the pattern; a name that does not begin with "random", an
  // empty one included, counts as sequential.
  cell.pattern = pass_name.rfind("random", 0) == 0 ? model::Pattern::random : model::Pattern::sequential;
  cell.record_bytes = static_cast<std::int32_t>(record_bytes);
  cell.queue_depth = depth;
  cell.jobs = jobs;
  return model::cell_name(cell);
}

void add_figure(DocumentRows& rows, const ComparisonKey& key, const char* measure, int repeat, double value) {
  rows.figures.push_back(Figure{key, measure, repeat, value});
}

void read_disk(const json& document, const json& disk, DocumentRows& rows) {
  auto passes = disk.find(key::passes);
  if (passes == disk.end() || !passes->is_array()) return;
  auto options = document.find("options");
  // The queue depth falls back in steps: the pass's own, else the disk's, else the one under
  // options, else 1. With 8 on the disk and none on the pass, the key gets 8.
  std::int64_t run_depth = integer_member(
      disk, key::queue_depth, options != document.end() && options->is_object() ? integer_member(*options, key::queue_depth, 1) : 1);
  std::int64_t run_jobs = integer_member(disk, key::jobs, 1);
  bool direct = boolean_member(disk, key::direct);
  for (const json& pass : *passes) {
    // A job's share is part of its pass, not a figure of its own.
    if (!pass.is_object() || pass.contains(key::job)) continue;
    ComparisonKey figure_key;
    figure_key.program = rows.program;
    figure_key.pass = text_member(pass, key::pass);
    figure_key.record_bytes = integer_member(pass, key::record_bytes, 0);
    figure_key.queue_depth = static_cast<int>(integer_member(pass, key::queue_depth, run_depth));
    figure_key.jobs = static_cast<int>(integer_member(pass, key::jobs, run_jobs));
    figure_key.cell = cell_of(pass, figure_key.pass, figure_key.record_bytes, figure_key.queue_depth, figure_key.jobs);
    bool time_based = boolean_member(pass, "time_based");
    // One of four texts, such as "direct timed" or "cached fixed". It is stored as part of the
    // key, so a change of wording would part new runs from those already recorded.
    figure_key.mode = std::string(direct ? "direct" : "cached") + (time_based ? " timed" : " fixed");
    figure_key.file_system = text_member(disk, key::file_system);
    figure_key.device_model = text_member(disk, "device_model");
    figure_key.host = rows.host;
    int repeat = static_cast<int>(integer_member(pass, key::repeat, 1));
    double value;
    // The order of these additions shows: headline_of takes the first figure stored, so a pass
    // with bytes per second is summed up in MB/s.
    if (number_member(pass, key::bytes_per_second, value)) add_figure(rows, figure_key, key::bytes_per_second, repeat, value);
    if (number_member(pass, key::operations_per_second, value))
      add_figure(rows, figure_key, key::operations_per_second, repeat, value);
    auto latency = pass.find(key::latency);
    if (latency != pass.end() && latency->is_object() &&
        number_member(*latency, vocabulary::percentile_keys[vocabulary::p99], value))
      add_figure(rows, figure_key, vocabulary::percentile_keys[vocabulary::p99], repeat, value);
  }
}

void read_system(const json& system, DocumentRows& rows) {
  auto rows_member = system.find(key::rows);
  if (rows_member == system.end() || !rows_member->is_array()) return;
  // On threads, their count, their pinning and the arrays' size are part of
  // the work.
  std::int64_t threads = integer_member(system, "thread_count", 0);
  std::int64_t array_bytes = integer_member(system, "array_bytes", 0);
  bool pinned = boolean_member(system, "pinned");
  // Work repeated for a fixed time counts otherwise than the fixed work.
  double seconds_per_test = 0.0;
  bool timed = number_member(system, "seconds_per_test", seconds_per_test) && seconds_per_test > 0.0;
  for (const json& row : *rows_member) {
    // A row for one thread is passed over, as a job's share is in read_disk.
    if (!row.is_object() || row.contains("thread")) continue;
    ComparisonKey figure_key;
    figure_key.program = rows.program;
    figure_key.pass = text_member(row, key::name);
    // The key's disk fields serve here too: threads go into jobs and the arrays' size into
    // record_bytes, while cell stays empty. A thread_count of 1 and none at all both give jobs 1;
    // the word "threads" in the mode keeps them apart.
    figure_key.jobs = static_cast<int>(threads > 0 ? threads : 1);
    figure_key.record_bytes = array_bytes;
    figure_key.mode = std::string(threads > 0 ? "threads" : "") + (pinned ? " pinned" : "") + (timed ? " timed" : "");
    figure_key.host = rows.host;
    int repeat = static_cast<int>(integer_member(row, key::repeat, 1));
    double value;
    if (number_member(row, key::operations_per_second, value))
      add_figure(rows, figure_key, key::operations_per_second, repeat, value);
    if (number_member(row, key::bytes_per_second, value)) add_figure(rows, figure_key, key::bytes_per_second, repeat, value);
  }
}

// The run in a few words: its first figure (the first cell's read, or
// SYSTEM's first row), the median of its repeats.
std::string headline_of(const DocumentRows& rows) {
  if (rows.figures.empty()) return "";
  const Figure& first = rows.figures.front();
  std::string first_key = key_text(first.key);
  std::vector<double> values;
  // Repeats are gathered by measure and key text from anywhere in the list. Three of 2.0e6, 2.4e6
  // and 2.1e6 operations per second have the median 2.1e6 and read "2.1 M op/s".
  for (const Figure& figure : rows.figures)
    if (figure.measure == first.measure && key_text(figure.key) == first_key) values.push_back(figure.value);
  double median = run_document::median_of(values.data(), values.size());
  char figure_text[64];
  if (first.measure == key::bytes_per_second)
    std::snprintf(figure_text, sizeof figure_text, "%.1f MB/s", median / vocabulary::bytes_per_megabyte);
  else
    std::snprintf(figure_text, sizeof figure_text, "%.1f M op/s", median / 1e6);
  std::string words = first.key.cell.empty() ? first.key.pass : first.key.cell + " " + first.key.pass;
  return words + " " + figure_text;
}

}  // namespace

// Clears rows first and fills them once the checks have passed, so on false rows is empty and why
// names the check that failed. A document without figures is still accepted, with an empty
// headline.
bool read_document(std::string_view text, DocumentRows& rows, std::string& why) {
  rows = DocumentRows{};
  // The last argument turns exceptions off: broken JSON gives a discarded value, tested next.
  json document = json::parse(text.begin(), text.end(), nullptr, false);
  if (document.is_discarded()) {
    why = "not JSON";
    return false;
  }
  if (!document.is_object() || text_member(document, key::format) != vocabulary::format_name) {
    why = std::string("not a run document (no \"format\": \"") + vocabulary::format_name + "\")";
    return false;
  }
  std::int64_t version = integer_member(document, key::format_version, 0);
  if (version < vocabulary::base_format_version || version > newest_format_version) {
    why = "a run document of format version " + std::to_string(version) + ", which this history does not read";
    return false;
  }
  rows.program = text_member(document, key::program);
  if (rows.program.empty()) {
    why = "a run document without its program";
    return false;
  }
  rows.text.assign(text);
  // Taken over the exact bytes received, so the same run with other spacing or member order counts
  // as another document.
  rows.hash = sha256_hex(text);
  rows.started_at = text_member(document, key::started_at);
  rows.started_epoch = epoch_of(rows.started_at);
  rows.host = text_member(document, key::host);
  // A missing label leaves rows.label unset, which the stores write as NULL; an empty label is
  // kept as an empty text.
  auto label = document.find(key::label);
  if (label != document.end() && label->is_string()) rows.label = label->get<std::string>();
  // The program and host must be set by now, since read_disk and read_system copy them into their
  // keys. The headline comes after both, as it is made from their figures.
  auto disk = document.find(key::disk);
  if (disk != document.end() && disk->is_object()) read_disk(document, *disk, rows);
  auto system = document.find(key::system);
  if (system != document.end() && system->is_object()) read_system(*system, rows);
  rows.headline = headline_of(rows);
  return true;
}

}  // namespace history
