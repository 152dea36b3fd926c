/*
 * Keeps the rounds of steady-state passes, judges how much repeated figures vary, and writes both,
 * with the preconditioning result, as document members and as report text. Room is reserved once
 * for all passes; each pass is then started, fed round by round until its judgement is done, and
 * read back later by cell, direction and repeat. Noise is not stored: it is worked out afresh from
 * the pass records in DiskResults whenever it is asked for. The document and the report text share
 * the same helpers, so a verdict or a noisy count rests on the same numbers in both.
 */
#include "zybench/sustained.h"

#include <cstdio>
#include <cstdlib>

#include "run_document/vocabulary.h"

namespace zybench {
namespace {

namespace key = vocabulary::key;

// Two repeats of one figure: the same pass of the same cell.
bool same_figure(const model::PassRecord& a, const model::PassRecord& b) {
  // The repeat number is left out on purpose, since that is what lets repeats fall together. The
  // pass index is compared beside the cell, as steady_pass_of compares the direction beside
  // same_cell.
  return a.pass == b.pass && model::same_cell(model::cell_of(a), model::cell_of(b));
}

const char* direction_word(const model::Cell& cell) { return cell.direction == model::Direction::read ? "read" : "write"; }

double bytes_per_second(const model::PassRecord& record) {
  // 500,000,000 bytes in 250,000,000 ns give 2,000,000,000 bytes a second. A record without a
  // positive duration gives 0 instead of dividing by zero.
  return record.nanoseconds > 0 ? record.bytes * 1e9 / static_cast<double>(record.nanoseconds) : 0.0;
}

// Each repeat's bytes a second of the figure the record belongs to.
int repeat_rates(const DiskResults& results, const model::PassRecord& any_repeat, double (&rates)[most_repeats]) {
  int count = 0;
  // The limit on count keeps the writes inside rates; repeats past most_repeats are left out.
  // Entries from the returned count on are never set, so callers must pass that count along with
  // the array.
  for (int k = 0; k < results.pass_count && count < most_repeats; ++k)
    if (same_figure(results.passes[k], any_repeat)) rates[count++] = bytes_per_second(results.passes[k]);
  return count;
}

// Whether record k is the first repeat of its figure among the results.
bool first_of_its_figure(const DiskResults& results, int k) {
  // Looks back through the earlier records, so a loop over all passes can handle a figure once, at
  // the place of its first repeat. For passes A, B, A, B it is true at 0 and 1 and false at 2 and
  // 3.
  for (int earlier = 0; earlier < k; ++earlier)
    if (same_figure(results.passes[earlier], results.passes[k])) return false;
  return true;
}

void write_precondition(run_document::JsonDocument& document, const SustainedRun& sustained) {
  // Zero fills means no preconditioning was asked for, and the member is null. A preconditioning
  // that was cut short still gets its object, with completed telling the two apart.
  if (sustained.precondition_fills == 0) {
    run_document::json_null(document, key::precondition);
    return;
  }
  const PreconditionResult& result = sustained.precondition;
  run_document::json_begin_object(document, key::precondition);
  run_document::json_string(document, key::mode, precondition_name(sustained.precondition_fills));
  run_document::json_integer(document, key::record_bytes, precondition_record_bytes);
  run_document::json_integer(document, key::queue_depth, precondition_queue_depth);
  run_document::json_boolean(document, key::completed, result.completed);
  run_document::json_decimal(document, key::bytes, result.bytes, 0);
  run_document::json_decimal(document, key::seconds, result.seconds, 3);
  run_document::json_begin_array(document, key::samples);
  for (int k = 0; k < result.sample_count; ++k) {
    const model::WriteSample& sample = result.samples[k];
    run_document::json_begin_object(document, nullptr);
    run_document::json_decimal(document, key::seconds, sample.seconds, 3);
    run_document::json_decimal(document, key::bytes, sample.bytes, 0);
    run_document::json_end_object(document);
  }
  run_document::json_end_array(document);
  // Null says that no drop was found, which zeros in its place would not make clear.
  if (!result.drop.found) {
    run_document::json_null(document, key::write_cache_ran_out);
  } else {
    run_document::json_begin_object(document, key::write_cache_ran_out);
    run_document::json_decimal(document, key::bytes, result.drop.bytes, 0);
    run_document::json_decimal(document, key::seconds, result.drop.seconds, 3);
    run_document::json_decimal(document, key::bytes_per_second_before, result.drop.before_bytes_per_second, 0);
    run_document::json_decimal(document, key::bytes_per_second_after, result.drop.after_bytes_per_second, 0);
    run_document::json_end_object(document);
  }
  run_document::json_end_object(document);
}

void write_steady(run_document::JsonDocument& document, const SustainedRun& sustained) {
  // Null means steady state was not asked for. If it was asked for but no pass has started, the
  // object is still written, with its limits and an empty passes array.
  if (!sustained.steady) {
    run_document::json_null(document, key::steady);
    return;
  }
  const model::SteadyLimits& limits = sustained.limits;
  run_document::json_begin_object(document, key::steady);
  run_document::json_integer(document, key::window, limits.window);
  run_document::json_decimal(document, key::range_limit_percent, limits.range_percent, 3);
  run_document::json_decimal(document, key::slope_limit_percent, limits.slope_percent, 3);
  run_document::json_integer(document, key::most_rounds, limits.most_rounds);
  run_document::json_begin_array(document, key::passes);
  for (int p = 0; p < sustained.steady_pass_count; ++p) {
    const SteadyPass& pass = sustained.steady_passes[p];
    const model::SteadyJudgement& judgement = pass.judgement;
    model::Name name;
    model::cell_name(pass.cell, name);
    run_document::json_begin_object(document, nullptr);
    run_document::json_string(document, key::cell, name);
    run_document::json_string(document, key::pass, vocabulary::pass_names[model::pass_of(pass.cell.pattern, pass.cell.direction)]);
    run_document::json_integer(document, key::repeat, pass.repeat);
    run_document::json_begin_array(document, key::rounds);
    for (int r = 0; r < pass.round_count; ++r) {
      const SteadyRound& round = pass.rounds[r];
      run_document::json_begin_object(document, nullptr);
      run_document::json_integer(document, key::record_count, round.record_count);
      // json_seconds is handed the nanoseconds as they are, unlike the json_decimal calls for
      // seconds elsewhere, which take a value already in seconds.
      run_document::json_seconds(document, key::seconds, round.nanoseconds);
      run_document::json_decimal(document, key::operations_per_second, round_operations_per_second(round), 3);
      run_document::json_end_object(document);
    }
    run_document::json_end_array(document);
    // Rounds are counted from 1 here, while the rounds array above starts at 0; steady_window
    // takes off the same 1.
    run_document::json_integer(document, key::window_first_round, judgement.window_first);
    run_document::json_integer(document, key::window_rounds, judgement.window_rounds);
    run_document::json_decimal(document, key::operations_per_second, judgement.mean, 3);
    run_document::json_decimal(document, key::range_percent, judgement.range_percent, 3);
    run_document::json_decimal(document, key::slope_percent, judgement.slope_percent, 3);
    run_document::json_boolean(document, key::steady, judgement.steady);
    // The document gives every verdict in operations a second, sequential passes too, to agree
    // with the mean written above. Only the report text turns sequential passes into MB/s.
    run_document::json_string(document, key::verdict,
                              model::steady_verdict(judgement, sustained.limits, steady_seconds(pass), "IOPS").text);
    run_document::json_end_object(document);
  }
  run_document::json_end_array(document);
  run_document::json_end_object(document);
}

void write_noise(run_document::JsonDocument& document, const DiskResults& results, double threshold_percent) {
  run_document::json_begin_object(document, key::noise);
  run_document::json_decimal(document, key::threshold_percent, threshold_percent, 3);
  run_document::json_string(document, key::interval_method, model::median_interval_method);
  run_document::json_begin_array(document, key::figures);
  for (int k = 0; k < results.pass_count; ++k) {
    // figure_noise gathers all repeats itself, so visiting later repeats would write the same
    // figure again.
    if (!first_of_its_figure(results, k)) continue;
    const model::PassRecord& record = results.passes[k];
    const FigureNoise noise = figure_noise(results, record, threshold_percent);
    model::Name name;
    model::cell_name(model::cell_of(record), name);
    run_document::json_begin_object(document, nullptr);
    run_document::json_string(document, key::cell, name);
    run_document::json_string(document, key::pass, vocabulary::pass_names[record.pass]);
    run_document::json_integer(document, key::record_bytes, record.record_bytes);
    run_document::json_integer(document, key::repeats, noise.repeats);
    // A negative spread marks that there is none to give, not a percentage, so it must not reach
    // the document as a number.
    if (noise.spread_percent < 0) run_document::json_null(document, key::spread_percent);
    else run_document::json_decimal(document, key::spread_percent, noise.spread_percent, 3);
    run_document::json_boolean(document, key::noisy, noise.noisy);
    if (!noise.interval.known) {
      run_document::json_null(document, key::median_interval);
    } else {
      run_document::json_begin_object(document, key::median_interval);
      run_document::json_decimal(document, key::low_bytes_per_second, noise.interval.low, 0);
      run_document::json_decimal(document, key::high_bytes_per_second, noise.interval.high, 0);
      run_document::json_integer(document, key::rank, noise.interval.rank);
      run_document::json_decimal(document, key::coverage, noise.interval.coverage, 4);
      run_document::json_end_object(document);
    }
    run_document::json_end_object(document);
  }
  run_document::json_end_array(document);
  run_document::json_end_object(document);
}

}  // namespace

// 50,000 records in 2,000,000,000 ns give 25,000 operations a second; a round without a positive
// duration gives 0.
double round_operations_per_second(const SteadyRound& round) {
  return round.nanoseconds > 0 ? static_cast<double>(round.record_count) * 1e9 / static_cast<double>(round.nanoseconds)
                               : 0.0;
}

// The limits must be set before this call and most_rounds must not grow after it, because it fixes
// how much room each pass has for its rounds.
bool reserve_steady_passes(SustainedRun& sustained, int pass_count) {
  const auto rounds = static_cast<std::size_t>(pass_count) * static_cast<std::size_t>(sustained.limits.most_rounds);
  sustained.steady_passes = static_cast<SteadyPass*>(std::calloc(static_cast<std::size_t>(pass_count), sizeof(SteadyPass)));
  auto* pool = static_cast<SteadyRound*>(std::calloc(rounds, sizeof(SteadyRound)));
  if (sustained.steady_passes == nullptr || pool == nullptr) return false;
  // All passes share one block of rounds, cut into equal slices. With most_rounds 25 and 4 passes
  // the block holds 100 rounds, and pass 2 begins at round 50. Both factors are widened before
  // multiplying, so the product is not formed in int.
  for (int p = 0; p < pass_count; ++p) sustained.steady_passes[p].rounds = pool + static_cast<std::size_t>(p) * static_cast<std::size_t>(sustained.limits.most_rounds);
  sustained.steady_pass_capacity = pass_count;
  sustained.steady_pass_count = 0;
  return true;
}

SteadyPass* start_steady_pass(SustainedRun& sustained) {
  // Returns nullptr once every reserved pass is in use, so the caller has to check. The caller
  // also fills in the cell and repeat, by which steady_pass_of finds the pass later.
  if (sustained.steady_pass_count >= sustained.steady_pass_capacity) return nullptr;
  SteadyPass& pass = sustained.steady_passes[sustained.steady_pass_count++];
  // The pointer to the pass's slice is kept aside because the reset to default values would
  // otherwise lose it.
  SteadyRound* rounds = pass.rounds;
  pass = SteadyPass{};
  pass.rounds = rounds;
  return &pass;
}

// Judges the pass's figures: at most the limits' most rounds are kept, so
// at most that many figures.
bool add_steady_round(SteadyPass& pass, const model::SteadyLimits& limits, const SteadyRound& round) {
  // A full pass answers true, so a caller that stops on true ends its loop. The extra round is
  // dropped and the earlier judgement stands.
  if (pass.round_count >= limits.most_rounds) return true;
  pass.rounds[pass.round_count++] = round;
  // most_rounds must not exceed model::most_steady_rounds, or the loop below would write past this
  // array.
  double figures[model::most_steady_rounds];
  for (int r = 0; r < pass.round_count; ++r) figures[r] = round_operations_per_second(pass.rounds[r]);
  pass.judgement = model::judge_rounds(figures, pass.round_count, limits);
  return pass.judgement.done;
}

// Adds up the records and time from the window's first round to the last round kept. Passed to
// round_operations_per_second, the sum gives a rate weighted by time: 100 records in 1 s and 100
// in 3 s make 50 a second, while the mean of the two rounds' rates is about 66.7.
SteadyRound steady_window(const SteadyPass& pass) {
  SteadyRound window;
  const int first = pass.judgement.window_first;
  // window_first counts from 1: with 6 rounds and window_first 4, indexes 3, 4 and 5 are added.
  // When it is 0, every round is.
  for (int r = first > 0 ? first - 1 : 0; r < pass.round_count; ++r) {
    window.record_count += pass.rounds[r].record_count;
    window.nanoseconds += pass.rounds[r].nanoseconds;
  }
  return window;
}

// The time of all rounds, those before the window included. The sum is kept in whole nanoseconds
// and divided once, so rounding does not build up.
double steady_seconds(const SteadyPass& pass) {
  std::int64_t nanoseconds = 0;
  for (int r = 0; r < pass.round_count; ++r) nanoseconds += pass.rounds[r].nanoseconds;
  return static_cast<double>(nanoseconds) / 1e9;
}

// Finds the steady rounds behind a pass record. The repeat has to match too, as each repeat of a
// cell has a steady pass of its own; nullptr means that no started pass matches.
const SteadyPass* steady_pass_of(const SustainedRun& sustained, const model::PassRecord& record) {
  for (int p = 0; p < sustained.steady_pass_count; ++p) {
    const SteadyPass& pass = sustained.steady_passes[p];
    const model::Cell of_record = model::cell_of(record);
    if (model::same_cell(pass.cell, of_record) && pass.cell.direction == of_record.direction && pass.repeat == record.repeat)
      return &pass;
  }
  return nullptr;
}

// Any repeat of the figure may be handed in, since it serves only to pick out the others. The
// interval, spread and noisy flag all come from the same rates.
FigureNoise figure_noise(const DiskResults& results, const model::PassRecord& any_repeat, double threshold_percent) {
  FigureNoise noise;
  double rates[most_repeats];
  noise.repeats = repeat_rates(results, any_repeat, rates);
  noise.interval = model::median_interval(rates, noise.repeats);
  noise.spread_percent = model::spread_percent(rates, noise.repeats);
  noise.noisy = model::is_noisy(noise.spread_percent, threshold_percent);
  return noise;
}

bool is_noisy_figure(const DiskResults& results, const model::PassRecord& any_repeat, double threshold_percent) {
  return figure_noise(results, any_repeat, threshold_percent).noisy;
}

int noisy_figure_count(const DiskResults& results, double threshold_percent, int* figures) {
  int repeated = 0, noisy = 0;
  for (int k = 0; k < results.pass_count; ++k) {
    if (!first_of_its_figure(results, k)) continue;
    const FigureNoise noise = figure_noise(results, results.passes[k], threshold_percent);
    // A figure run once has nothing to vary against and counts in neither total. With three
    // figures, one of them run once and one of the others noisy, the result is 1 and *figures is
    // 2. write_noise still lists the single one.
    if (noise.repeats < 2) continue;
    ++repeated;
    if (noise.noisy) ++noisy;
  }
  if (figures != nullptr) *figures = repeated;
  return noisy;
}

void write_noise_sentence(const DiskResults& results, double threshold_percent, ReportText& text) {
  int figures = 0;
  const int noisy = noisy_figure_count(results, threshold_percent, &figures);
  // With nothing noisy the report gets no text at all, not even the blank line.
  if (noisy == 0) return;
  // The room beyond the text is for the full stop added to the sentence.
  char sentence[sizeof(model::NoiseText::text) + 2];
  std::snprintf(sentence, sizeof sentence, "%s.", model::noise_sentence(noisy, figures, threshold_percent).text);
  append(text, "\n");
  append_wrapped(text, sentence, 0);
}

void write_sustained_lines(const SustainedRun& sustained, ReportText& text) {
  if (sustained.precondition_fills > 0) {
    char sentence[sizeof(PreconditionText::text) + 2];
    std::snprintf(sentence, sizeof sentence, "%s.", precondition_sentence(sustained.precondition).text);
    append(text, "\n");
    append_wrapped(text, sentence, 0);
  }
  // The preconditioning sentence above stands by itself, so it is printed even when no steady
  // passes follow.
  if (!sustained.steady || sustained.steady_pass_count == 0) return;
  append(text, "\nSteady state (window %d rounds, range <= %g%%, slope <= %g%%, at most %d rounds):\n",
         sustained.limits.window, sustained.limits.range_percent, sustained.limits.slope_percent,
         sustained.limits.most_rounds);
  for (int p = 0; p < sustained.steady_pass_count; ++p) {
    const SteadyPass& pass = sustained.steady_passes[p];
    model::SteadyJudgement shown = pass.judgement;
    const bool random = pass.cell.pattern == model::Pattern::random;
    // Sequential passes are shown in MB/s. The change is made on a copy, so the stored judgement
    // stays in operations a second: a mean of 250 at 1,000,000 bytes a record is 250,000,000 bytes
    // a second before the division. The percentages are left as judged.
    if (!random) shown.mean = shown.mean * pass.cell.record_bytes / vocabulary::bytes_per_megabyte;
    model::Name name;
    model::cell_name(pass.cell, name);
    char line[sizeof name + sizeof(model::SteadyText::text) + 32];
    std::snprintf(line, sizeof line, "%s %s, repeat %d: %s", name, direction_word(pass.cell),
                  pass.repeat,
                  model::steady_verdict(shown, sustained.limits, steady_seconds(pass), random ? "IOPS" : "MB/s").text);
    // A verdict too long for one line goes on indented by 4, which sets it apart from the next
    // pass.
    append_wrapped(text, line, 4);
  }
}

void write_sustained_members(run_document::JsonDocument& document, const DiskResults& results,
                             const SustainedRun* sustained) {
  // A run without sustained data still gets the same three members, the first two null, so a
  // reader finds the same keys either way. Noise is then judged against the model's own threshold
  // instead of the run's.
  if (sustained == nullptr) {
    run_document::json_null(document, key::precondition);
    run_document::json_null(document, key::steady);
    write_noise(document, results, model::noisy_spread_percent);
    return;
  }
  write_precondition(document, *sustained);
  write_steady(document, *sustained);
  write_noise(document, results, sustained->noise_threshold_percent);
}

}  // namespace zybench
