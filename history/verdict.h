#pragma once
#include <string>
#include <vector>

// Whether a figure moved between two runs, from the repeats on each side.
// A change is beyond the noise when the repeats' ranges do not overlap, or,
// with 3 or more repeats on each side, when Welch's t-test finds the means
// apart at 95% (two-sided). With one repeat on a side there is no range to
// judge by, and the verdict says so.
namespace history {

enum class Noise { within, beyond, unknown };

struct Verdict {
  bool comparable = false;  // false: a side has no figure, or the earlier median is 0
  double change = 0.0;      // (later median - earlier median) / earlier median
  Noise noise = Noise::unknown;
};

Verdict judge_change(std::vector<double> earlier, std::vector<double> later);

// "+12% (beyond the noise)", "-3% (within the noise)", "+4% (one repeat: noise
// unknown)"; "no earlier figure" when not comparable.
std::string verdict_text(const Verdict& verdict);

// The two-sided p-value of Welch's t-test between two samples of 2 or more
// values; 1 when neither varies and their means are equal, 0 when neither
// varies and they differ.
double welch_p_value(const std::vector<double>& a, const std::vector<double>& b);

// The rule above in a sentence, for --help and the report.
inline constexpr const char* verdict_rule =
    "beyond the noise when the repeats' ranges do not overlap, or, with 3 or more repeats on each side, "
    "when Welch's t-test at 95% says so";

}  // namespace history
