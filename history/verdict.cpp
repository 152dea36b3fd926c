/*
 * Judges whether a figure changed between two sets of repeats and words the result. judge_change
 * compares medians first, then the sorted ranges, and asks welch_p_value only when both sides have
 * enough repeats. That function reduces the samples to a t statistic and its degrees of freedom,
 * and takes the p-value from the regularized incomplete beta function. Nothing is kept between
 * calls.
 */
#include "history/verdict.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "run_document/median.h"

namespace history {
namespace {

constexpr double significance = 0.05;
constexpr int fewest_repeats_for_test = 3;

// The continued fraction of the regularized incomplete beta function, by
// Lentz's method.
double beta_fraction(double a, double b, double x) {
  // Stands in for a zero denominator, which would otherwise turn the next division into infinity.
  const double tiny = 1e-300;
  double c = 1.0, d = 1.0 - (a + b) * x / (a + 1.0);
  if (std::fabs(d) < tiny) d = tiny;
  d = 1.0 / d;
  double result = d;
  // Each round applies two terms of the fraction, and the loop ends once the second changes the
  // result by less than about 1e-12. After 300 rounds the value reached so far is returned.
  for (int m = 1; m <= 300; ++m) {
    double step = m * (b - m) * x / ((a + 2.0 * m - 1.0) * (a + 2.0 * m));
    d = 1.0 + step * d;
    if (std::fabs(d) < tiny) d = tiny;
    c = 1.0 + step / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    result *= d * c;
    step = -(a + m) * (a + b + m) * x / ((a + 2.0 * m) * (a + 2.0 * m + 1.0));
    d = 1.0 + step * d;
    if (std::fabs(d) < tiny) d = tiny;
    c = 1.0 + step / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    double delta = d * c;
    result *= delta;
    if (std::fabs(delta - 1.0) < 1e-12) break;
  }
  return result;
}

double regularized_beta(double a, double b, double x) {
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  // Summed as logarithms because the gamma values themselves could overflow. The early returns
  // above keep both logarithms finite.
  double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x));
  // The fraction converges quickly only below this bound, 0.667 for a = 2 and b = 0.5. Above it
  // the mirrored form with a and b swapped is used; `front` is the same for both.
  if (x < (a + 1.0) / (a + b + 2.0)) return front * beta_fraction(a, b, x) / a;
  return 1.0 - front * beta_fraction(b, a, 1.0 - x) / b;
}

// Needs two or more values, since the sample variance divides by their count less one.
void mean_and_variance(const std::vector<double>& values, double& mean, double& variance) {
  mean = 0.0;
  for (double value : values) mean += value;
  mean /= static_cast<double>(values.size());
  variance = 0.0;
  for (double value : values) variance += (value - mean) * (value - mean);
  variance /= static_cast<double>(values.size() - 1);
}

}  // namespace

double welch_p_value(const std::vector<double>& a, const std::vector<double>& b) {
  double mean_a, variance_a, mean_b, variance_b;
  mean_and_variance(a, mean_a, variance_a);
  mean_and_variance(b, mean_b, variance_b);
  double share_a = variance_a / static_cast<double>(a.size());
  double share_b = variance_b / static_cast<double>(b.size());
  double spread = share_a + share_b;
  // Without any spread, t would divide by zero.
  if (spread == 0.0) return mean_a == mean_b ? 1.0 : 0.0;
  double t = (mean_a - mean_b) / std::sqrt(spread);
  double freedom = spread * spread / (share_a * share_a / static_cast<double>(a.size() - 1) +
                                      share_b * share_b / static_cast<double>(b.size() - 1));
  // The square drops the sign of t, which makes the test two-sided. For {1, 2, 3} against {4, 5,
  // 6}, t is -3.67 with 4 degrees of freedom, x is 0.229 and p is about 0.021.
  return regularized_beta(freedom / 2.0, 0.5, freedom / (freedom + t * t));
}

// Takes copies because median_of reorders them. {100, 102, 104} then {110, 112, 114} gives a
// change of 10/102, about 0.098, beyond the noise because 110 exceeds 104. Ranges that merely
// touch count as overlapping.
Verdict judge_change(std::vector<double> earlier, std::vector<double> later) {
  Verdict verdict;
  if (earlier.empty() || later.empty()) return verdict;
  double earlier_median = run_document::median_of(earlier.data(), earlier.size());
  double later_median = run_document::median_of(later.data(), later.size());
  if (earlier_median == 0.0) return verdict;
  verdict.comparable = true;
  verdict.change = (later_median - earlier_median) / earlier_median;
  // The change is already filled in here, while the noise stays unknown.
  if (earlier.size() < 2 || later.size() < 2) return verdict;
  // median_of sorted both: the ranges are their ends.
  bool apart = later.front() > earlier.back() || earlier.front() > later.back();
  bool tested = static_cast<int>(earlier.size()) >= fewest_repeats_for_test &&
                static_cast<int>(later.size()) >= fewest_repeats_for_test;
  bool significant = tested && welch_p_value(earlier, later) < significance;
  verdict.noise = apart || significant ? Noise::beyond : Noise::within;
  return verdict;
}

std::string verdict_text(const Verdict& verdict) {
  if (!verdict.comparable) return "no earlier figure";
  long percent = std::lround(verdict.change * 100.0);
  char text[80];
  const char* noise = verdict.noise == Noise::beyond   ? "beyond the noise"
                      : verdict.noise == Noise::within ? "within the noise"
                                                       : "one repeat: noise unknown";
  // Handled apart because "%+ld" would print "+0"; a change of -0.004 also rounds to this case.
  if (percent == 0) std::snprintf(text, sizeof text, "0%% (%s)", noise);
  else std::snprintf(text, sizeof text, "%+ld%% (%s)", percent, noise);
  return text;
}

}  // namespace history
