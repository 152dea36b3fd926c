// Writes a history of generated runs for bench/zychart_bench.sh and
// bench/zychart_fleet_bench.sh: JSON Lines documents as the programs' --json
// writes them, or report blocks as their logs hold them. Figures vary by
// host, record size and pass like real runs.
//   history_generator jsonl|log|fleet|fleet-log COUNT
// jsonl and log start a run every ten minutes. fleet is a fleet's history:
// ZYDISK runs all started in the same second, each with a label of its own;
// fleet-log holds the log blocks of those runs with the same figures, as the
// hosts' logs read together with their documents.
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

const int sizes[6] = {512, 1024, 2048, 4096, 8192, 16384};
// The sequential passes stand first: pass_seconds takes index 2 and up as random, and a ZYDT run
// uses only the first two names.
const char* const passes[4] = {"sequential_write", "sequential_read", "random_write", "random_read"};
const char* const rows[7] = {"null_loop",     "integer_add", "integer_multiply", "floating_point",
                             "create_arrays", "copy_array",  "random_copy_array"};
const char* const row_formats[4] = {"Sequential Writes: ", "Sequential Reads:  ", "Random Writes:     ",
                                    "Random Reads:      "};
// Starts at Thursday because day 0, 1970-01-01, was one, so civil's days % 7 indexes it directly.
const char* const weekdays[7] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One generator with a fixed seed serves every figure, so a run's figures depend on the runs
// before it: adding or moving a jitter call shifts the draws that follow.
std::mt19937_64 generator(1994);

// The exponential of a normal draw is a factor above zero with median 1. A spread of 0.15 puts
// about two draws in three between 0.86 and 1.16.
double jitter(double spread) { return std::exp(std::normal_distribution<double>(0, spread)(generator)); }

// Seconds of one pass: a host's speed, less at small records, random slower.
double pass_seconds(int host, int size_index, int pass, double bytes) {
  // Host 0 writes 512-byte records at 200e6 bytes a second before jitter, so 2097152 bytes take
  // about 0.0105 s. At 16384 bytes the rate is 1.6^5, about 10.5 times that, and a random pass
  // runs at a third.
  double speed = 200e6 * (1 + host % 7) * std::pow(1.6, size_index) / (pass >= 2 ? 3.0 : 1.0);
  return bytes / (speed * jitter(0.15));
}

void civil(long long t, int* y, int* mo, int* d, int* h, int* mi, int* s, int* wd) {
  long long days = t / 86400, rest = t % 86400;
  *h = static_cast<int>(rest / 3600);
  *mi = static_cast<int>(rest / 60 % 60);
  *s = static_cast<int>(rest % 60);
  *wd = static_cast<int>(days % 7);
  // Days are recounted from 1 March of year 0, which puts a leap day at the end of its year, and
  // cut into eras of 400 years, 146097 days each. Day 20442 gives z 739910, era 5 and doe 9425.
  long long z = days + 719468, era = z / 146097, doe = z - era * 146097;
  // The leap days are taken out before dividing by 365: (9425 - 6 + 0 - 0) / 365 is year 25 of the
  // era.
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // mp counts months from March as 0, so 10 and 11 are January and February of the next calendar
  // year. A doe of 9425 gives doy 294 and mp 9, which is 20 December 2025.
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *mo = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*mo <= 2 ? 1 : 0));
}

// A fleet's run n draws its figures from a generator of its own, so that its
// document and its log block hold the same ones.
void fleet_figures(long long n) { generator.seed(static_cast<std::uint64_t>(n) * 7919 + 1); }

void json_run(long long n, long long t, bool fleet) {
  int host = static_cast<int>(n % 20);
  if (fleet) fleet_figures(n);
  char label[32];
  std::snprintf(label, sizeof label, fleet ? "fleet-%06lld" : "node-%02lld", fleet ? n : n % 20);
  int y, mo, d, h, mi, s, wd;
  civil(t, &y, &mo, &d, &h, &mi, &s, &wd);
  // Two in four ZYDISK, one ZYDT, one SYSTEM; a fleet's all ZYDISK.
  int kind = fleet ? 0 : static_cast<int>(n % 4);
  const char* program = kind <= 1 ? "ZYDISK" : kind == 2 ? "ZYDT" : "SYSTEM";
  std::printf(
      "{\"format\":\"zybench-run\",\"format_version\":1,\"program\":\"%s\",\"suite_version\":\"1.00\","
      "\"label\":\"%s\",\"started_at\":\"%04d-%02d-%02dT%02d:%02d:%02d+00:00\",\"host\":\"node-%02d\","
      "\"kernel_system\":\"Linux\",\"kernel_release\":\"6.1.0-28-amd64\",\"cpu_model\":\"Intel(R) Xeon(R) "
      "CPU E5-2680 v4 @ 2.40GHz\",\"memory_bytes\":33554432000,",
      program, label, y, mo, d, h, mi, s, host);
  bool disk = kind <= 2;
  int megabytes = kind <= 1 ? 2 : 10;
  std::printf(
      "\"options\":{\"json\":true,\"direct\":false,\"queue_depth\":1,\"size_megabytes\":null,\"label\":"
      "\"%s\",\"arguments\":[%s]},\"exit\":{\"state\":\"completed\",\"status\":0,\"status_line\":null,"
      "\"reason\":null},",
      label, disk ? "\"C\"" : "");
  if (!disk) {
    std::printf("\"disk\":null,\"system\":{\"float_count\":50000000,\"elapsed_seconds_including_overhead\":4.1,\"rows\":[");
    const double counts[7] = {2e8, 1e8, 1e8, 5e7, 204800, 204800, 204800};
    double total = 0;
    for (int r = 0; r < 7; ++r) {
      double seconds = counts[r] / (1e9 / (1 + r % 3) * (1 + host % 5) * jitter(0.1)) + (r >= 4 ? 0.01 : 0);
      total += seconds;
      std::printf("%s{\"name\":\"%s\",\"seconds\":%.9f,\"report_seconds\":%.3f,\"operations\":%.0f,"
                  "\"operations_per_second\":%.3f,\"bytes_per_second\":",
                  r ? "," : "", rows[r], seconds, seconds, counts[r], counts[r] / seconds);
      if (r >= 4) std::printf("%.3f}", counts[r] * 512 / seconds); else std::printf("null}");
    }
    std::printf("],\"total\":{\"seconds\":%.9f,\"report_seconds\":%.3f,\"operations\":450614400,"
                "\"operations_per_second\":%.3f}}}\n", total, total, 450614400 / total);
    return;
  }
  int pass_count = kind <= 1 ? 4 : 2;
  double bytes = megabytes * 1048576.0;
  std::printf("\"disk\":{\"drive\":\"C\",\"directory\":\"/srv/bench/node-%02d\",\"file_system\":\"ext4\","
              "\"mount_source\":\"/dev/nvme0n1p2\",\"file_size_bytes\":%.0f,\"direct\":false,\"queue_depth\":1,"
              "\"passes\":[", host, bytes);
  double per_size[6] = {}, all = 0;
  for (int si = 0; si < 6; ++si)
    for (int p = 0; p < pass_count; ++p) {
      double seconds = pass_seconds(host, si, p, bytes);
      per_size[si] += seconds;
      all += seconds;
      std::printf("%s{\"record_bytes\":%d,\"pass\":\"%s\",\"record_count\":%.0f,\"bytes\":%.0f,\"seconds\":%.9f,"
                  "\"report_seconds\":%.3f,\"bytes_per_second\":%.3f,\"operations_per_second\":%.3f}",
                  si + p ? "," : "", sizes[si], passes[p], bytes / sizes[si], bytes, seconds, seconds,
                  bytes / seconds, bytes / sizes[si] / seconds);
    }
  std::printf("],\"totals\":{\"seconds\":%.9f,\"report_seconds\":%.3f,\"bytes\":%.0f,\"bytes_per_second\":%.3f,"
              "\"per_record_size\":[", all, all, bytes * 6 * pass_count, bytes * 6 * pass_count / all);
  for (int si = 0; si < 6; ++si)
    std::printf("%s{\"record_bytes\":%d,\"seconds\":%.9f,\"report_seconds\":%.3f,\"bytes_per_second\":%.3f}",
                si ? "," : "", sizes[si], per_size[si], per_size[si], bytes * pass_count / per_size[si]);
  std::printf("]}},\"system\":null}\n");
}

// A log's passes are timed by a millisecond clock; a plain history's blocks
// are made twenty times longer than its documents' passes, a fleet's are the
// very passes of its documents.
void log_block(long long n, long long t, bool fleet) {
  int host = static_cast<int>(n % 20);
  if (fleet) fleet_figures(n);
  double stretch = fleet ? 1 : 20;
  int y, mo, d, h, mi, s, wd;
  civil(t, &y, &mo, &d, &h, &mi, &s, &wd);
  int megabytes = 2;
  double bytes = megabytes * 1048576.0;
  double ms[6][4], total = 0;
  for (int si = 0; si < 6; ++si)
    for (int p = 0; p < 4; ++p) total += ms[si][p] = std::round(pass_seconds(host, si, p, bytes) * 1000 * stretch);
  std::printf("\r\nDISK I/O results for %d MB file on drive C   -   %s %s %2d %02d:%02d:%02d %04d\r\n\r\n\r\n",
              megabytes, weekdays[wd], months[mo - 1], d, h, mi, s, y);
  std::printf("Total elapsed time excluding overhead was: %6.2f seconds.\r\n", total / 1000);
  std::printf("Total transfer rate was: %8.0f KBytes/sec.\r\n\r\n", bytes * 24 / (total / 1000) / 1024);
  std::printf("Record Size -->        512       1024      2048      4096      8192     16384\r\n");
  std::printf("%s\r\n", std::string(79, '-').c_str());
  for (int p = 0; p < 4; ++p) {
    std::printf("%s", row_formats[p]);
    for (int si = 0; si < 6; ++si) std::printf("%s%8.2f", si ? "  " : "", ms[si][p] / 1000);
    std::printf(p == 3 ? "\r\n\r\n" : "\r\n");
  }
  std::printf("Total Time(secs.):");
  double sum[6];
  for (int si = 0; si < 6; ++si) {
    sum[si] = (ms[si][0] + ms[si][1] + ms[si][2] + ms[si][3]) / 1000;
    std::printf("  %8.2f", sum[si]);
  }
  std::printf("\r\n\r\nTotal KBytes/sec:  ");
  for (int si = 0; si < 6; ++si) std::printf("%s%8.0f", si ? "  " : "", bytes * 4 / sum[si] / 1024);
  std::printf("\r\n%s\r\n", std::string(79, '=').c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string kind = argc == 3 ? argv[1] : "";
  if (kind != "jsonl" && kind != "log" && kind != "fleet" && kind != "fleet-log") {
    std::fprintf(stderr, "usage: history_generator jsonl|log|fleet|fleet-log COUNT\n");
    return 2;
  }
  bool fleet = kind.rfind("fleet", 0) == 0;
  long long count = std::atoll(argv[2]);
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  long long start = 1766188800;  // 2025-12-20, one run every ten minutes from there
  for (long long n = 0; n < count; ++n) {
    long long t = fleet ? start : start + n * 600;
    if (kind == "jsonl" || kind == "fleet") {
      json_run(n, t, fleet);
    } else {
      log_block(n, t, fleet);
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
