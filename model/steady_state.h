#pragma once
#include <cstddef>

// The steady-state rule of a cell run in rounds: each round is one
// time-based pass, and its figure (IOPS or MB/s: one is the other times the
// record size, so the rule judges either alike) is appended as it completes.
// The cell is steady once the last `window` rounds lie close together and do
// not drift: their range (largest - smallest) is at most range_percent of
// their mean, and the least-squares line through them rises or falls by at
// most slope_percent of the mean from the window's first round to its last.
// The figure of a steady cell is the window's mean. A cell that is not
// steady after most_rounds rounds stops there and says which limit it missed.
namespace model {

struct SteadyLimits {
  int window = 5;               // rounds judged together
  double range_percent = 20.0;  // (largest - smallest) / mean, at most
  double slope_percent = 10.0;  // |fitted change across the window| / mean, at most
  int most_rounds = 25;         // then the cell stops, steady or not
};

// The limits users may set: a window of 2 rounds at least (a line needs
// two), at most as many rounds as the run keeps.
inline constexpr int most_steady_rounds = 1000;

// What the rounds so far say. The window is the last `window` rounds, or all
// of them while there are fewer.
struct SteadyJudgement {
  int rounds = 0;               // judged so far
  int window_first = 0;         // the window's first round, from 1 (0 with no rounds)
  int window_rounds = 0;        // rounds in the window
  double mean = 0.0;            // the window's mean: the cell's figure
  double range_percent = 0.0;   // (largest - smallest) / mean x 100
  double slope_percent = 0.0;   // the fitted change across the window / mean x 100, signed
  double deviation_percent = 0.0;  // the farthest round of the window from the mean / mean x 100
  bool steady = false;          // a full window within both limits
  bool done = false;            // steady, or the last round allowed
};

// Judges figures[0..count), the rounds in order.
SteadyJudgement judge_rounds(const double* figures, int count, const SteadyLimits& limits);

// The verdict as the report states it:
//   "steady after 140 s (round 14: 312k IOPS ±4.1%, slope -0.8%)"
//   "not steady after 25 rounds (range 27% > 20%)"
// seconds is the time the rounds took; unit is "IOPS" or "MB/s". A judgement
// that is not done yet reads "not steady yet after N rounds (...)".
struct SteadyText {
  char text[192] = {};
};
SteadyText steady_verdict(const SteadyJudgement& judgement, const SteadyLimits& limits, double seconds,
                          const char* unit);

// A figure as a verdict quotes it: 312k, 1.25M, 87.4, 1843.
struct FigureText {
  char text[24] = {};
};
FigureText compact_figure(double value);

// Reads the limits a user sets, "window=5,range=20,slope=10,rounds=25", any
// of the four in any order (a % after range or slope is allowed); the others
// keep their value in limits. False with the reason, limits unchanged.
bool parse_steady_limits(const char* text, SteadyLimits& limits, char (&reason)[256]);

}  // namespace model
