#include "zybench/sustained.h"

#include <cstdio>
#include <string>

#include "run_document/vocabulary.h"

namespace zybench {
namespace {

namespace key = vocabulary::key;

bool is_random(int pass) { return pass == vocabulary::random_read || pass == vocabulary::random_write; }
bool is_writing(int pass) { return pass == vocabulary::sequential_write || pass == vocabulary::random_write; }

bool same_figure(const model::PassRecord& a, const model::PassRecord& b) {
  return a.pass == b.pass && a.record_bytes == b.record_bytes && a.queue_depth == b.queue_depth && a.jobs == b.jobs;
}

std::string figure_cell_name(int pass, std::int32_t record_bytes, int queue_depth, int jobs) {
  model::Cell cell;
  cell.pattern = is_random(pass) ? model::Pattern::random : model::Pattern::sequential;
  cell.record_bytes = record_bytes;
  cell.queue_depth = queue_depth;
  cell.jobs = jobs;
  return model::cell_name(cell);
}

double bytes_per_second(const model::PassRecord& record) {
  return record.nanoseconds > 0 ? record.bytes * 1e9 / static_cast<double>(record.nanoseconds) : 0.0;
}

// Each repeat's bytes a second of the figure the record belongs to.
int repeat_rates(const DiskResults& results, const model::PassRecord& any_repeat, double (&rates)[most_repeats]) {
  int count = 0;
  for (int k = 0; k < results.pass_count && count < most_repeats; ++k)
    if (same_figure(results.passes[k], any_repeat)) rates[count++] = bytes_per_second(results.passes[k]);
  return count;
}

// Whether record k is the first repeat of its figure among the results.
bool first_of_its_figure(const DiskResults& results, int k) {
  for (int earlier = 0; earlier < k; ++earlier)
    if (same_figure(results.passes[earlier], results.passes[k])) return false;
  return true;
}

void write_precondition(run_document::JsonDocument& document, const SustainedRun& sustained) {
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
  for (const SteadyPass& pass : sustained.steady_passes) {
    const model::SteadyJudgement& judgement = pass.judgement;
    run_document::json_begin_object(document, nullptr);
    run_document::json_string(document, key::cell,
                              figure_cell_name(pass.pass, pass.record_bytes, pass.queue_depth, pass.jobs).c_str());
    run_document::json_string(document, key::pass, vocabulary::pass_names[pass.pass]);
    run_document::json_integer(document, key::repeat, pass.repeat);
    run_document::json_begin_array(document, key::rounds);
    for (const SteadyRound& round : pass.rounds) {
      run_document::json_begin_object(document, nullptr);
      run_document::json_integer(document, key::record_count, round.record_count);
      run_document::json_seconds(document, key::seconds, round.nanoseconds);
      run_document::json_decimal(document, key::operations_per_second, round_operations_per_second(round), 3);
      run_document::json_end_object(document);
    }
    run_document::json_end_array(document);
    run_document::json_integer(document, key::window_first_round, judgement.window_first);
    run_document::json_integer(document, key::window_rounds, judgement.window_rounds);
    run_document::json_decimal(document, key::operations_per_second, judgement.mean, 3);
    run_document::json_decimal(document, key::range_percent, judgement.range_percent, 3);
    run_document::json_decimal(document, key::slope_percent, judgement.slope_percent, 3);
    run_document::json_boolean(document, key::steady, judgement.steady);
    run_document::json_string(document, key::verdict,
                              model::steady_verdict(judgement, sustained.limits, steady_seconds(pass), "IOPS").text);
    run_document::json_end_object(document);
  }
  run_document::json_end_array(document);
  run_document::json_end_object(document);
}

void write_noise(run_document::JsonDocument& document, const DiskResults& results, const SustainedRun& sustained) {
  run_document::json_begin_object(document, key::noise);
  run_document::json_decimal(document, key::threshold_percent, sustained.noise_threshold_percent, 3);
  run_document::json_string(document, key::interval_method, model::median_interval_method);
  run_document::json_begin_array(document, key::figures);
  for (int k = 0; k < results.pass_count; ++k) {
    if (!first_of_its_figure(results, k)) continue;
    const model::PassRecord& record = results.passes[k];
    const FigureNoise noise = figure_noise(results, record, sustained.noise_threshold_percent);
    run_document::json_begin_object(document, nullptr);
    run_document::json_string(document, key::cell,
                              figure_cell_name(record.pass, record.record_bytes, record.queue_depth, record.jobs).c_str());
    run_document::json_string(document, key::pass, vocabulary::pass_names[record.pass]);
    run_document::json_integer(document, key::record_bytes, record.record_bytes);
    run_document::json_integer(document, key::repeats, noise.repeats);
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

double round_operations_per_second(const SteadyRound& round) {
  return round.nanoseconds > 0 ? static_cast<double>(round.record_count) * 1e9 / static_cast<double>(round.nanoseconds)
                               : 0.0;
}

bool add_steady_round(SteadyPass& pass, const model::SteadyLimits& limits, const SteadyRound& round) {
  pass.rounds.push_back(round);
  std::vector<double> figures;
  figures.reserve(pass.rounds.size());
  for (const SteadyRound& each : pass.rounds) figures.push_back(round_operations_per_second(each));
  pass.judgement = model::judge_rounds(figures.data(), static_cast<int>(figures.size()), limits);
  return pass.judgement.done;
}

SteadyRound steady_window(const SteadyPass& pass) {
  SteadyRound window;
  const int first = pass.judgement.window_first;
  for (int r = first > 0 ? first - 1 : 0; r < static_cast<int>(pass.rounds.size()); ++r) {
    window.record_count += pass.rounds[static_cast<std::size_t>(r)].record_count;
    window.nanoseconds += pass.rounds[static_cast<std::size_t>(r)].nanoseconds;
  }
  return window;
}

double steady_seconds(const SteadyPass& pass) {
  std::int64_t nanoseconds = 0;
  for (const SteadyRound& round : pass.rounds) nanoseconds += round.nanoseconds;
  return static_cast<double>(nanoseconds) / 1e9;
}

const SteadyPass* steady_pass_of(const SustainedRun& sustained, const model::PassRecord& record) {
  for (const SteadyPass& pass : sustained.steady_passes)
    if (pass.pass == record.pass && pass.record_bytes == record.record_bytes && pass.queue_depth == record.queue_depth &&
        pass.jobs == record.jobs && pass.repeat == record.repeat)
      return &pass;
  return nullptr;
}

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

void write_sustained_lines(const DiskResults& results, const SustainedRun& sustained, ReportText& text) {
  int figures = 0, noisy = 0;
  for (int k = 0; k < results.pass_count; ++k) {
    if (!first_of_its_figure(results, k)) continue;
    const FigureNoise noise = figure_noise(results, results.passes[k], sustained.noise_threshold_percent);
    if (noise.repeats < 2) continue;
    ++figures;
    if (noise.noisy) ++noisy;
  }
  if (noisy > 0) {
    append(text, "\n");
    append(text, "%s.\n", model::noise_sentence(noisy, figures, sustained.noise_threshold_percent).text);
  }
  if (sustained.precondition_fills > 0) append(text, "\n%s.\n", precondition_sentence(sustained.precondition).text);
  if (!sustained.steady || sustained.steady_passes.empty()) return;
  append(text, "\nSteady state (window %d rounds, range <= %g%%, slope <= %g%%, at most %d rounds):\n",
         sustained.limits.window, sustained.limits.range_percent, sustained.limits.slope_percent,
         sustained.limits.most_rounds);
  for (const SteadyPass& pass : sustained.steady_passes) {
    model::SteadyJudgement shown = pass.judgement;
    const bool random = is_random(pass.pass);
    if (!random) shown.mean = shown.mean * pass.record_bytes / vocabulary::bytes_per_megabyte;
    const std::string name = figure_cell_name(pass.pass, pass.record_bytes, pass.queue_depth, pass.jobs);
    append(text, "  %s %s, repeat %d: %s\n", name.c_str(), is_writing(pass.pass) ? "write" : "read", pass.repeat,
           model::steady_verdict(shown, sustained.limits, steady_seconds(pass), random ? "IOPS" : "MB/s").text);
  }
}

void write_sustained_members(run_document::JsonDocument& document, const DiskResults& results,
                             const SustainedRun& sustained) {
  write_precondition(document, sustained);
  write_steady(document, sustained);
  write_noise(document, results, sustained);
}

}  // namespace zybench
