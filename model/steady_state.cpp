/*
 * Decides when a cell run in rounds has settled, words that decision and reads the limits it is
 * judged by. judge_rounds takes the figures so far, reduces the latest window to mean, extremes
 * and fitted line, and compares these with the limits. steady_verdict then words the judgement,
 * and needs the same limits to name the ones missed. Nothing is kept between calls, so each
 * judgement is computed afresh from the whole list of figures.
 */
#include "model/steady_state.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace model {
namespace {

struct WindowFigures {
  double mean = 0.0;
  double least = 0.0;
  double most = 0.0;
  double fitted_change = 0.0;  // the least-squares line's change from the first round to the last
};

// Needs at least one round, since it reads rounds[0] and divides by count; judge_rounds returns
// early when there are none.
WindowFigures window_figures(const double* rounds, int count) {
  WindowFigures figures;
  figures.least = figures.most = rounds[0];
  double sum = 0.0;
  for (int i = 0; i < count; ++i) {
    sum += rounds[i];
    if (rounds[i] < figures.least) figures.least = rounds[i];
    if (rounds[i] > figures.most) figures.most = rounds[i];
  }
  figures.mean = sum / count;
  // Against the round's place 0..count-1, centred on its mean.
  const double centre = (count - 1) / 2.0;
  double covariance = 0.0, variance = 0.0;
  for (int i = 0; i < count; ++i) {
    covariance += (i - centre) * (rounds[i] - figures.mean);
    variance += (i - centre) * (i - centre);
  }
  // A single round has no variance and keeps a change of 0. Rounds 100, 110, 120 give 20 / 2 = 10
  // a round, times 2 steps: a change of 20.
  if (variance > 0.0) figures.fitted_change = covariance / variance * (count - 1);
  return figures;
}

// A whole of 0 gives 0%, which would pass any limit, so judge_rounds also asks for a mean above 0.
double percent_of(double part, double whole) { return whole > 0.0 ? part / whole * 100.0 : 0.0; }

// Whether text at `at` is `key=`; moves past it.
bool take_key(const char*& at, const char* key) {
  std::size_t length = std::strlen(key);
  // The '=' must follow at once, so "windows=5" is not taken for window. On a mismatch the
  // position stays put and the next key can be tried.
  if (std::strncmp(at, key, length) != 0 || at[length] != '=') return false;
  at += length + 1;
  return true;
}

}  // namespace

SteadyJudgement judge_rounds(const double* figures, int count, const SteadyLimits& limits) {
  SteadyJudgement judgement;
  judgement.rounds = count;
  if (count <= 0) return judgement;
  judgement.window_rounds = count < limits.window ? count : limits.window;
  // After 14 rounds with a window of 5, this is round 10, and the window's figures start at index
  // 9.
  judgement.window_first = count - judgement.window_rounds + 1;
  const WindowFigures window = window_figures(figures + count - judgement.window_rounds, judgement.window_rounds);
  judgement.mean = window.mean;
  judgement.range_percent = percent_of(window.most - window.least, window.mean);
  judgement.slope_percent = percent_of(window.fitted_change, window.mean);
  double farthest = std::fmax(window.most - window.mean, window.mean - window.least);
  judgement.deviation_percent = percent_of(farthest, window.mean);
  // A partial window never counts as steady, however close its rounds lie.
  judgement.steady = judgement.window_rounds == limits.window && window.mean > 0.0 &&
                     judgement.range_percent <= limits.range_percent &&
                     std::fabs(judgement.slope_percent) <= limits.slope_percent;
  judgement.done = judgement.steady || count >= limits.most_rounds;
  return judgement;
}

FigureText compact_figure(double value) {
  FigureText figure;
  // Each threshold sits where rounding would add a digit: 999,500 reads 1.00M rather than 1000k,
  // and 99,950 reads 100k rather than 100.0k.
  if (value >= 999.5e3) std::snprintf(figure.text, sizeof figure.text, "%.2fM", value / 1e6);
  else if (value >= 99.95e3) std::snprintf(figure.text, sizeof figure.text, "%.0fk", value / 1e3);
  else if (value >= 9.995e3) std::snprintf(figure.text, sizeof figure.text, "%.1fk", value / 1e3);
  else if (value >= 99.95) std::snprintf(figure.text, sizeof figure.text, "%.0f", value);
  else std::snprintf(figure.text, sizeof figure.text, "%.1f", value);
  return figure;
}

SteadyText steady_verdict(const SteadyJudgement& judgement, const SteadyLimits& limits, double seconds,
                          const char* unit) {
  SteadyText verdict;
  if (judgement.steady) {
    // Tenths of a second below ten, where whole seconds would hide the time.
    std::snprintf(verdict.text, sizeof verdict.text, "steady after %.*f s (round %d: %s %s \u00b1%.1f%%, slope %+.1f%%)",
                  seconds < 9.95 ? 1 : 0, seconds, judgement.rounds, compact_figure(judgement.mean).text, unit, judgement.deviation_percent,
                  judgement.slope_percent);
    return verdict;
  }
  // Collects every limit missed, not just the first; used is both the place to write next and the
  // sign that a comma is due.
  char missed[128] = {};
  int used = 0;
  if (judgement.window_rounds < limits.window)
    used += std::snprintf(missed, sizeof missed, "%d of the %d rounds of a window", judgement.window_rounds,
                          limits.window);
  if (judgement.range_percent > limits.range_percent)
    used += std::snprintf(missed + used, sizeof missed - static_cast<std::size_t>(used), "%srange %.0f%% > %g%%",
                          used > 0 ? ", " : "", judgement.range_percent, limits.range_percent);
  if (std::fabs(judgement.slope_percent) > limits.slope_percent)
    std::snprintf(missed + used, sizeof missed - static_cast<std::size_t>(used), "%sslope %+.0f%% beyond \u00b1%g%%",
                  used > 0 ? ", " : "", judgement.slope_percent, limits.slope_percent);
  // Reached when a full window has a mean of 0: its percentages are all 0, so no limit is missed,
  // yet it is not steady.
  if (missed[0] == '\0') std::snprintf(missed, sizeof missed, "no figure");
  std::snprintf(verdict.text, sizeof verdict.text, "not steady %safter %d round%s (%s)", judgement.done ? "" : "yet ",
                judgement.rounds, judgement.rounds == 1 ? "" : "s", missed);
  return verdict;
}

bool parse_steady_limits(const char* text, SteadyLimits& limits, char (&reason)[256]) {
  // Values go into a copy that replaces limits only after the last check. A key given twice keeps
  // its later value.
  SteadyLimits parsed = limits;
  const char* form = "the steady limits are written window=5,range=20,slope=10,rounds=25 (any of the four)";
  const char* at = text;
  if (*at == '\0') {
    std::snprintf(reason, sizeof reason, "no steady limits given; %s", form);
    return false;
  }
  for (;;) {
    const char* item = at;
    // One of these two pointers is set by the key, and which one decides whether a whole number or
    // a percentage is read.
    int* whole = nullptr;
    double* percent = nullptr;
    if (take_key(at, "window")) whole = &parsed.window;
    else if (take_key(at, "rounds")) whole = &parsed.most_rounds;
    else if (take_key(at, "range")) percent = &parsed.range_percent;
    else if (take_key(at, "slope")) percent = &parsed.slope_percent;
    else {
      std::snprintf(reason, sizeof reason, "\"%.40s\": %s", item, form);
      return false;
    }
    char* end = nullptr;
    if (whole != nullptr) {
      long value = std::strtol(at, &end, 10);
      // The number must end at a comma or the end of the text, so "5.5" and "5x" are refused.
      // strtol holds an overflowing number at the limit of long, which the range check catches
      // before the cast to int.
      if (end == at || (*end != ',' && *end != '\0') || value < 2 || value > most_steady_rounds) {
        std::snprintf(reason, sizeof reason, "\"%.40s\": a number of rounds from 2 to %d", item, most_steady_rounds);
        return false;
      }
      *whole = static_cast<int>(value);
    } else {
      double value = std::strtod(at, &end);
      if (end != at && *end == '%') ++end;
      // strtod also reads "nan" and "inf": the negated comparison refuses the first, the upper
      // bound the second.
      if (end == at || (*end != ',' && *end != '\0') || !(value > 0.0) || value > 1000.0) {
        std::snprintf(reason, sizeof reason, "\"%.40s\": a percentage above 0 and at most 1000", item);
        return false;
      }
      *percent = value;
    }
    at = end;
    if (*at == '\0') break;
    // Past a comma another key must follow, so the trailing comma in "window=5," is refused on the
    // next turn.
    ++at;
  }
  // Checked after all the items because they come in any order: "rounds=4,window=3" is accepted,
  // while "rounds=4" alone fails against a window of 5.
  if (parsed.most_rounds < parsed.window) {
    std::snprintf(reason, sizeof reason, "rounds=%d is fewer than a window of %d rounds", parsed.most_rounds,
                  parsed.window);
    return false;
  }
  limits = parsed;
  return true;
}

}  // namespace model
