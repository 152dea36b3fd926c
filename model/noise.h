#pragma once

// How far a figure can be trusted from its repeats. Each repeat's own figure
// is taken; their median is the figure (run_document/median.h) and their
// spread is (largest - smallest) / median. A figure whose spread is above the
// noise threshold is marked noisy: the repeats disagree by more than the
// differences people read into it. With 3 repeats or more, the median also
// gets a confidence interval by order statistics.
namespace model {

inline constexpr double noisy_spread_percent = 10.0;

// (largest - smallest) / median x 100 of values[0..count), which it sorts;
// -1 with fewer than two values or a median of 0.
double spread_percent(double* values, int count);

// Whether a spread (as spread_percent gives it) is above the threshold.
inline bool is_noisy(double spread, double threshold_percent = noisy_spread_percent) {
  return spread > threshold_percent;
}

// Under the headline: "3 of 8 figures vary by more than 10% between repeats:
// the machine was busy, or run with --steady"; empty when none is noisy.
struct NoiseText {
  char text[160] = {};
};
NoiseText noise_sentence(int noisy_figures, int figures, double threshold_percent = noisy_spread_percent);

// A distribution-free interval for the median of n values: sorted, the k-th
// smallest and the k-th largest hold the true median between them with
// probability 1 - 2 P(B <= k - 1), B binomial(n, 1/2), whatever the values'
// distribution. k is the largest rank whose coverage is at least the one
// wanted; below 6 values no rank reaches 95% and the interval is the least
// and the largest value, with the coverage they do give (75% of 3 values,
// 87.5% of 4, 93.8% of 5).
inline constexpr int most_interval_values = 1024;
struct MedianInterval {
  bool known = false;      // 3 to most_interval_values values
  double low = 0.0;
  double high = 0.0;
  int rank = 0;            // k: low is the k-th smallest, high the k-th largest, from 1
  double coverage = 0.0;   // the probability the interval holds the median, 0..1
};
inline constexpr const char* median_interval_method = "order statistics (binomial, distribution-free)";
MedianInterval median_interval(const double* values, int count, double wanted_coverage = 0.95);

// The coverage of ranks k..n-k+1 of n values.
double order_statistic_coverage(int count, int rank);

}  // namespace model
