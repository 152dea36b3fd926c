#pragma once
// The one rule by which the suite folds several figures of one thing into
// one: the repeats of a pass, the threads of a SYSTEM test, the jobs of a
// run, the runs of a chart's series. Each repeat's own figure is taken (its
// MB/s, its IOPS, its p99), and the median of those is the figure: the
// middle one of an odd count, the mean of the two middle ones of an even
// count. A latency percentile follows the same rule, each percentile apart.
//
// Header-only and without dependencies, so that ZYCHART, which links none of
// the benchmark code, reads a run back by the very rule its report was made by.
#include <algorithm>
#include <cstddef>

namespace run_document {

// Sorts the values in place (callers then read the least and the most at
// either end) and returns their median; 0 of no values.
inline double median_of(double* values, std::size_t count) {
  if (count == 0) return 0.0;
  std::sort(values, values + count);
  std::size_t middle = count / 2;
  return count % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

}  // namespace run_document
