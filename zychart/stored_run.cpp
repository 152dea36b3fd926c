#include "zychart/stored_run.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "zychart/text.h"

namespace zychart {
namespace {

// Per pass: the precision in the low two bits, then whether its bytes are
// not the file's size, whether it has repeats, whether its rate is not its
// bytes over its seconds (the median of repeats' rates), the pass in two
// bits, and whether its load is not the run's.
constexpr unsigned char own_bytes = 4, repeated = 8, own_rate = 16, own_load = 128;
constexpr int pass_shift = 5;
constexpr unsigned char pass_bits = 3;
// Of the run: its modes, and which start texts are made again from others.
constexpr unsigned char direct_mode = 1, prepared_mode = 2, clock_from_start = 4, iso_from_clock = 8, cell_run = 16;

// Blocks of this size hold many runs each; a larger run gets a block of its own size.
constexpr std::size_t run_block_size = 1 << 20;
// Texts shared between runs: enough for the files, hosts, directories and
// labels of a long history, while a history whose every run names its own
// text keeps them inline rather than in an ever larger table.
constexpr std::size_t most_shared_texts = 1024;
constexpr std::size_t longest_shared_text = 256;
// Clock times this far from 1970 (some 34,000 years) are kept as written.
constexpr std::int64_t farthest_start = std::int64_t{1} << 40;

// A figure is packed as a count whose low three bits say how to read it:
// a whole number, whole nanoseconds (n / 1e9, the figure a document's
// nine decimals give), a count over a figure already known (a rate of a
// whole number of operations), no figure, or the double itself after it.
// Dividing two exact doubles rounds correctly, so each form is the very
// double packed; it is used only where unpacking was seen to give it back.
enum FigureForm : std::uint64_t { raw_figure, whole_figure, nanoseconds_figure, no_known_figure, count_over_figure };
constexpr int figure_form_bits = 3;
constexpr double largest_exact_count = 9007199254740992.0;  // 2^53

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Seven bits a byte, the high bit set on all but the last.
void put_count(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

void put_raw(std::string& out, double value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

void put_form(std::string& out, std::uint64_t count, FigureForm form) {
  put_count(out, count << figure_form_bits | form);
}

// `per` is a figure the reader knows already (0: none): a rate is packed as
// rate x per when that count gives the rate back.
void put_figure(std::string& out, double value, double per = 0) {
  if (same_bits(value, no_figure)) return put_form(out, 0, no_known_figure);
  if (value >= 0 && value < largest_exact_count) {
    auto whole = static_cast<std::uint64_t>(value);
    if (same_bits(static_cast<double>(whole), value)) return put_form(out, whole, whole_figure);
  }
  if (value > 0 && value < largest_exact_count / 1e9) {
    auto ns = static_cast<std::uint64_t>(std::llround(value * 1e9));
    if (same_bits(static_cast<double>(ns) / 1e9, value)) return put_form(out, ns, nanoseconds_figure);
  }
  if (per > 0 && value > 0 && value < largest_exact_count / per) {
    auto count = static_cast<std::uint64_t>(std::llround(value * per));
    if (same_bits(static_cast<double>(count) / per, value)) return put_form(out, count, count_over_figure);
  }
  put_form(out, 0, raw_figure);
  put_raw(out, value);
}

void put_inline_text(std::string& out, std::string_view text) {
  put_count(out, text.size() << 1 | 1);
  out += text;
}

// A text that repeats is packed as its number in the store's table (an even
// count), any other inline after its length (an odd count).
void put_text(RunStore& store, std::string& out, const std::string& text) {
  if (text.size() <= longest_shared_text) {
    auto found = store.text_numbers.find(text);
    if (found != store.text_numbers.end()) return put_count(out, std::uint64_t{found->second} << 1);
    if (store.texts.size() < most_shared_texts) {
      auto number = static_cast<std::uint32_t>(store.texts.size());
      store.text_numbers.emplace(store.texts.emplace_back(text), number);
      return put_count(out, std::uint64_t{number} << 1);
    }
  }
  put_inline_text(out, text);
}

// The offset of a run's clock from UTC when its clock text is its start
// time at that offset, made again exactly: any other text the reader takes
// fails the comparison and is stored as written.
bool clock_offset(const Run& run, std::int64_t* offset) {
  std::int64_t clock = 0;
  std::string parsed_clock;
  if (run.started == unknown_time || std::abs(run.started) > farthest_start ||
      !parse_iso_time(run.started_text, &clock, &parsed_clock) || std::abs(clock) > farthest_start)
    return false;
  *offset = clock - run.started;
  return clock_text_at(run.started + *offset) == run.started_text;
}

// A document's ISO time is its clock text with a 'T' and an offset after it.
bool iso_from_clock_text(const Run& run) {
  const std::string& clock = run.started_text;
  const std::string& iso = run.started_iso;
  return clock.size() > 10 && clock[10] == ' ' && iso.size() >= clock.size() && iso[10] == 'T' &&
         iso.compare(0, 10, clock, 0, 10) == 0 && iso.compare(11, clock.size() - 11, clock, 11) == 0;
}

void put_kind(std::string& out, const CellKind& kind) {
  put_count(out, static_cast<std::uint64_t>(kind.record_bytes) << 1 | (kind.random ? 1 : 0));
  put_count(out, static_cast<std::uint64_t>(kind.load.queue_depth));
  put_count(out, static_cast<std::uint64_t>(kind.load.jobs));
}

std::uint64_t zigzag(std::int64_t value) {
  return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

std::int64_t unzigzag(std::uint64_t value) {
  return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

struct Reader {
  const char* at;
  std::uint64_t count() {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      auto byte = static_cast<unsigned char>(*at++);
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
  }
  double figure(double per = 0) {
    std::uint64_t code = count();
    std::uint64_t value = code >> figure_form_bits;
    switch (code & ((1u << figure_form_bits) - 1)) {
      case whole_figure: return static_cast<double>(value);
      case nanoseconds_figure: return static_cast<double>(value) / 1e9;
      case no_known_figure: return no_figure;
      case count_over_figure: return static_cast<double>(value) / per;
      default: break;
    }
    double raw;
    std::memcpy(&raw, at, sizeof raw);
    at += sizeof raw;
    return raw;
  }
  CellKind kind() {
    CellKind kind;
    std::uint64_t size = count();
    kind.record_bytes = static_cast<std::int32_t>(size >> 1);
    kind.random = (size & 1) != 0;
    kind.load.queue_depth = static_cast<int>(count());
    kind.load.jobs = static_cast<int>(count());
    return kind;
  }
  void text(const RunStore& store, std::string& out) {
    std::uint64_t code = count();
    if ((code & 1) == 0) {
      out = store.texts[code >> 1];
      return;
    }
    std::size_t length = code >> 1;
    out.assign(at, length);
    at += length;
  }
};

// The packed run copied into the store's current block, or a new one.
const char* place(RunStore& store, const std::string& packed) {
  if (store.blocks.empty() || store.block_size - store.block_used < packed.size()) {
    store.block_size = std::max(run_block_size, packed.size());
    store.blocks.push_back(std::make_unique_for_overwrite<char[]>(store.block_size));
    store.block_used = 0;
  }
  char* at = store.blocks.back().get() + store.block_used;
  std::memcpy(at, packed.data(), packed.size());
  store.block_used += packed.size();
  return at;
}

}  // namespace

StoredRun pack_run(RunStore& store, const Run& run) {
  StoredRun stored;
  stored.started = run.started;
  stored.order = run.order;
  std::string& out = store.scratch;
  out.clear();
  out += static_cast<char>(run.program);
  put_count(out, run.line);
  std::int64_t offset = 0;
  bool clock_derived = clock_offset(run, &offset);
  bool iso_derived = iso_from_clock_text(run);
  out += static_cast<char>((run.direct ? direct_mode : 0) | (run.prepared ? prepared_mode : 0) |
                           (clock_derived ? clock_from_start : 0) | (iso_derived ? iso_from_clock : 0) |
                           (run.of_cells ? cell_run : 0));
  for (const std::string* text : {&run.source, &run.label, &run.shown_as, &run.host, &run.state, &run.drive, &run.directory})
    put_text(store, out, *text);
  if (clock_derived) put_count(out, zigzag(offset));
  else put_inline_text(out, run.started_text);
  if (iso_derived) put_text(store, out, run.started_iso.substr(run.started_text.size()));
  else put_inline_text(out, run.started_iso);
  put_count(out, static_cast<std::uint64_t>(run.file_size_bytes));
  put_count(out, static_cast<std::uint64_t>(run.queue_depth));
  put_count(out, static_cast<std::uint64_t>(run.jobs));
  put_count(out, static_cast<std::uint64_t>(run.seconds_decimals));
  put_figure(out, run.tick_seconds);
  put_count(out, run.passes.size());
  auto file_size = static_cast<double>(run.file_size_bytes);
  Load load = run_load(run);
  for (const PassCell& cell : run.passes) {
    bool bytes_own = !(cell.bytes == file_size);
    bool rate_own = !same_bits(cell.rate, repeat_rate(cell.bytes, cell.seconds));
    bool load_own = cell.cell.load != load;
    put_count(out, static_cast<std::uint64_t>(cell.cell.record_bytes));
    out += static_cast<char>(static_cast<int>(cell.precision) | (bytes_own ? own_bytes : 0) |
                             (cell.repeats != 1 ? repeated : 0) | (rate_own ? own_rate : 0) |
                             (cell.cell.pass & pass_bits) << pass_shift | (load_own ? own_load : 0));
    if (load_own) {
      put_count(out, static_cast<std::uint64_t>(cell.cell.load.queue_depth));
      put_count(out, static_cast<std::uint64_t>(cell.cell.load.jobs));
    }
    put_figure(out, cell.seconds);
    if (bytes_own) put_figure(out, cell.bytes);
    if (cell.repeats != 1) put_count(out, cell.repeats);
    if (rate_own) put_figure(out, cell.rate);
  }
  out += static_cast<char>(run.latency.empty() ? 0 : 1);
  for (const PassLatency& latency : run.latency)
    for (double ns : latency.ns) put_figure(out, ns);
  if (run.of_cells) {
    put_figure(out, run.seconds_per_pass);
    put_figure(out, run.warmup_seconds);
  }
  put_count(out, run.cell_order.size());
  for (const CellKind& kind : run.cell_order) put_kind(out, kind);
  put_count(out, run.not_run.size());
  for (const NotRun& cell : run.not_run) {
    put_kind(out, cell.cell);
    put_text(store, out, cell.reason);
  }
  unsigned char rows = 0;
  for (int r = 0; r < system_row_count; ++r)
    if (run.has_row[r]) rows = static_cast<unsigned char>(rows | (1 << r));
  out += static_cast<char>(rows);
  for (int r = 0; r < system_row_count; ++r) {
    if (!run.has_row[r]) continue;
    double seconds = run.row_seconds[r];
    put_figure(out, seconds);
    put_figure(out, run.row_operations_rate[r], seconds);
    put_figure(out, run.row_bytes_rate[r], seconds);
  }
  stored.packed = place(store, out);
  return stored;
}

void unpack_run(const RunStore& store, const StoredRun& stored, Run& run) {
  run = Run{};
  clear_figures(run);
  Reader in{stored.packed};
  run.program = static_cast<Program>(static_cast<unsigned char>(*in.at++));
  run.line = in.count();
  run.order = stored.order;
  run.started = stored.started;
  auto modes = static_cast<unsigned char>(*in.at++);
  run.direct = (modes & direct_mode) != 0;
  run.prepared = (modes & prepared_mode) != 0;
  run.of_cells = (modes & cell_run) != 0;
  for (std::string* text : {&run.source, &run.label, &run.shown_as, &run.host, &run.state, &run.drive, &run.directory})
    in.text(store, *text);
  if ((modes & clock_from_start) != 0) run.started_text = clock_text_at(run.started + unzigzag(in.count()));
  else in.text(store, run.started_text);
  in.text(store, run.started_iso);
  if ((modes & iso_from_clock) != 0) {
    std::string offset = std::move(run.started_iso);
    run.started_iso = run.started_text;
    run.started_iso[10] = 'T';
    run.started_iso += offset;
  }
  run.file_size_bytes = static_cast<std::int64_t>(in.count());
  run.queue_depth = static_cast<int>(in.count());
  run.jobs = static_cast<int>(in.count());
  run.seconds_decimals = static_cast<int>(in.count());
  run.tick_seconds = in.figure();
  run.passes.resize(in.count());
  for (PassCell& cell : run.passes) {
    cell.cell.record_bytes = static_cast<std::int32_t>(in.count());
    auto flags = static_cast<unsigned char>(*in.at++);
    cell.cell.pass = static_cast<unsigned char>(flags >> pass_shift & pass_bits);
    cell.cell.load = run_load(run);
    if ((flags & own_load) != 0) {
      cell.cell.load.queue_depth = static_cast<int>(in.count());
      cell.cell.load.jobs = static_cast<int>(in.count());
    }
    cell.precision = static_cast<Precision>(flags & 3);
    cell.seconds = in.figure();
    cell.bytes = (flags & own_bytes) != 0 ? in.figure() : static_cast<double>(run.file_size_bytes);
    cell.repeats = (flags & repeated) != 0 ? static_cast<unsigned short>(in.count()) : 1;
    cell.rate = (flags & own_rate) != 0 ? in.figure() : repeat_rate(cell.bytes, cell.seconds);
  }
  if (*in.at++ != 0) {
    run.latency.resize(run.passes.size());
    for (PassLatency& latency : run.latency)
      for (double& ns : latency.ns) ns = in.figure();
  }
  if (run.of_cells) {
    run.seconds_per_pass = in.figure();
    run.warmup_seconds = in.figure();
  }
  run.cell_order.resize(in.count());
  for (CellKind& kind : run.cell_order) kind = in.kind();
  run.not_run.resize(in.count());
  for (NotRun& cell : run.not_run) {
    cell.cell = in.kind();
    in.text(store, cell.reason);
  }
  auto rows = static_cast<unsigned char>(*in.at++);
  for (int r = 0; r < system_row_count; ++r) {
    if (!(rows & (1 << r))) continue;
    run.has_row[r] = true;
    double seconds = run.row_seconds[r] = in.figure();
    run.row_operations_rate[r] = in.figure(seconds);
    run.row_bytes_rate[r] = in.figure(seconds);
  }
}

}  // namespace zychart
