#include "zychart/stored_run.h"

#include <cstring>

namespace zychart {
namespace {

// Per pass: the precision in the low two bits, then whether its bytes are
// not the file's size and whether it has repeats.
constexpr unsigned char own_bytes = 4, repeated = 8;

template <typename Value>
void put(std::string& out, Value value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

// Seven bits a byte, the high bit set on all but the last.
void put_count(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

void put_text(std::string& out, const std::string& text) {
  if (text.size() < 255) {
    put<unsigned char>(out, static_cast<unsigned char>(text.size()));
  } else {
    put<unsigned char>(out, 255);
    put<std::uint64_t>(out, text.size());
  }
  out += text;
}

struct Reader {
  const char* at;
  template <typename Value>
  Value get() {
    Value value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
  }
  std::uint64_t count() {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      auto byte = static_cast<unsigned char>(*at++);
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
  }
  void text(std::string& out) {
    std::size_t length = get<unsigned char>();
    if (length == 255) length = get<std::uint64_t>();
    out.assign(at, length);
    at += length;
  }
};

}  // namespace

StoredRun pack_run(const Run& run) {
  StoredRun stored;
  stored.started = run.started;
  stored.order = run.order;
  std::string& out = stored.packed;
  out.reserve(512);
  put<unsigned char>(out, static_cast<unsigned char>(run.program));
  put_count(out, run.line);
  for (const std::string* text : {&run.source, &run.label, &run.shown_as, &run.host, &run.started_text,
                                  &run.started_iso, &run.state, &run.unshown_sizes, &run.drive, &run.directory})
    put_text(out, *text);
  put<std::int64_t>(out, run.file_size_bytes);
  put<unsigned char>(out, static_cast<unsigned char>((run.direct ? 1 : 0) | (run.prepared ? 2 : 0)));
  put_count(out, static_cast<std::uint64_t>(run.queue_depth));
  put_count(out, static_cast<std::uint64_t>(run.jobs));
  put_count(out, static_cast<std::uint64_t>(run.seconds_decimals));
  put<double>(out, run.tick_seconds);
  std::uint32_t passes = 0;
  for (int s = 0; s < record_size_count; ++s)
    for (int p = 0; p < pass_count; ++p)
      if (run.has_pass[s][p]) passes |= 1u << (s * pass_count + p);
  put<std::uint32_t>(out, passes);
  auto file_size = static_cast<double>(run.file_size_bytes);
  for (int s = 0; s < record_size_count; ++s)
    for (int p = 0; p < pass_count; ++p) {
      if (!run.has_pass[s][p]) continue;
      bool bytes_own = !(run.pass_bytes[s][p] == file_size);
      unsigned char flags = static_cast<unsigned char>(static_cast<int>(run.precision[s][p]) |
                                                       (bytes_own ? own_bytes : 0) |
                                                       (run.repeats[s][p] != 1 ? repeated : 0));
      put<unsigned char>(out, flags);
      put<double>(out, run.pass_seconds[s][p]);
      if (bytes_own) put<double>(out, run.pass_bytes[s][p]);
      if (run.repeats[s][p] != 1) put<unsigned short>(out, run.repeats[s][p]);
    }
  put<unsigned char>(out, run.latency.empty() ? 0 : 1);
  for (std::size_t k = 0; k < run.latency.size(); ++k)
    if (passes & (1u << k))
      for (double ns : run.latency[k].ns) put<double>(out, ns);
  unsigned char rows = 0;
  for (int r = 0; r < system_row_count; ++r)
    if (run.has_row[r]) rows = static_cast<unsigned char>(rows | (1 << r));
  put<unsigned char>(out, rows);
  for (int r = 0; r < system_row_count; ++r) {
    if (!run.has_row[r]) continue;
    put<double>(out, run.row_seconds[r]);
    put<double>(out, run.row_operations_rate[r]);
    put<double>(out, run.row_bytes_rate[r]);
  }
  out.shrink_to_fit();
  return stored;
}

void unpack_run(const StoredRun& stored, Run& run) {
  run = Run{};
  clear_figures(run);
  Reader in{stored.packed.data()};
  run.program = static_cast<Program>(in.get<unsigned char>());
  run.line = in.count();
  run.order = stored.order;
  run.started = stored.started;
  for (std::string* text : {&run.source, &run.label, &run.shown_as, &run.host, &run.started_text, &run.started_iso,
                            &run.state, &run.unshown_sizes, &run.drive, &run.directory})
    in.text(*text);
  run.file_size_bytes = in.get<std::int64_t>();
  unsigned char modes = in.get<unsigned char>();
  run.direct = (modes & 1) != 0;
  run.prepared = (modes & 2) != 0;
  run.queue_depth = static_cast<int>(in.count());
  run.jobs = static_cast<int>(in.count());
  run.seconds_decimals = static_cast<int>(in.count());
  run.tick_seconds = in.get<double>();
  auto passes = in.get<std::uint32_t>();
  for (int s = 0; s < record_size_count; ++s)
    for (int p = 0; p < pass_count; ++p) {
      if (!(passes & (1u << (s * pass_count + p)))) continue;
      auto flags = in.get<unsigned char>();
      run.has_pass[s][p] = true;
      run.precision[s][p] = static_cast<Precision>(flags & 3);
      run.pass_seconds[s][p] = in.get<double>();
      run.pass_bytes[s][p] = (flags & own_bytes) != 0 ? in.get<double>() : static_cast<double>(run.file_size_bytes);
      run.repeats[s][p] = (flags & repeated) != 0 ? in.get<unsigned short>() : 1;
    }
  if (in.get<unsigned char>() != 0) {
    PassLatency none;
    for (double& ns : none.ns) ns = no_figure;
    run.latency.assign(record_size_count * pass_count, none);
    for (std::size_t k = 0; k < run.latency.size(); ++k)
      if (passes & (1u << k))
        for (double& ns : run.latency[k].ns) ns = in.get<double>();
  }
  auto rows = in.get<unsigned char>();
  for (int r = 0; r < system_row_count; ++r) {
    if (!(rows & (1 << r))) continue;
    run.has_row[r] = true;
    run.row_seconds[r] = in.get<double>();
    run.row_operations_rate[r] = in.get<double>();
    run.row_bytes_rate[r] = in.get<double>();
  }
}

}  // namespace zychart
