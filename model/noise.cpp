/*
 * Judges repeated figures by their spread and by a confidence interval on their median, and words
 * the warning about noise. The functions share no state and hand results back by value.
 * median_interval finds its rank by asking order_statistic_coverage about one deeper rank at a
 * time.
 */
#include "model/noise.h"

#include <cmath>
#include <cstdio>
#include <algorithm>

#include "run_document/median.h"

namespace model {

double spread_percent(double* values, int count) {
  if (count < 2) return -1.0;
  const double median = run_document::median_of(values, static_cast<std::size_t>(count));
  // The negated test turns away a NaN median as well as zero and negative ones.
  if (!(median > 0.0)) return -1.0;
  // Needs the values in ascending order by now: 9, 10, 11 give (11 - 9) / 10, or 20.
  return (values[count - 1] - values[0]) / median * 100.0;
}

NoiseText noise_sentence(int noisy_figures, int figures, double threshold_percent) {
  NoiseText sentence;
  if (noisy_figures <= 0) return sentence;
  std::snprintf(sentence.text, sizeof sentence.text,
                "%d of %d figure%s var%s by more than %g%% between repeats: the machine was busy, or run with --steady",
                noisy_figures, figures, figures == 1 ? "" : "s", noisy_figures == 1 ? "ies" : "y", threshold_percent);
  return sentence;
}

double order_statistic_coverage(int count, int rank) {
  if (count < 1 || rank < 1 || 2 * rank > count + 1) return 0.0;
  // P(B <= rank - 1) for B binomial(count, 1/2), each term by its logarithm so
  // that no count underflows.
  double tail = 0.0;
  for (int i = 0; i < rank; ++i)
    tail += std::exp(std::lgamma(count + 1.0) - std::lgamma(i + 1.0) - std::lgamma(count - i + 1.0) -
                     count * std::log(2.0));
  return 1.0 - 2.0 * tail;
}

MedianInterval median_interval(const double* values, int count, double wanted_coverage) {
  MedianInterval interval;
  if (count < 3 || count > most_interval_values) return interval;
  double sorted[most_interval_values];
  std::copy(values, values + count, sorted);
  std::sort(sorted, sorted + count);
  // With 6 values at 0.95, rank 1 covers 0.969 and rank 2 only 0.781, so rank stays 1.
  int rank = 1;
  while (order_statistic_coverage(count, rank + 1) >= wanted_coverage) ++rank;
  interval.known = true;
  interval.rank = rank;
  interval.coverage = order_statistic_coverage(count, rank);
  interval.low = sorted[rank - 1];
  interval.high = sorted[count - rank];
  return interval;
}

}  // namespace model
