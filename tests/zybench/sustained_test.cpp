// The sustained figures as the report and the document state them, from
// results and rounds made by hand: the noise of a planted spread and of a
// quiet run, the median's interval, each steady pass's rounds and verdict,
// and the preconditioning's samples.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "zybench/sustained.h"

namespace {

using zybench::DiskResults;
using model::PassRecord;

// Two cells read and written, SEQ1M Q8T1 and RND4K Q32T1, each pass 1 s;
// the random read's bytes in repeat r are scaled by random_read_scale[r].
DiskResults& hand_made(int repeats, const double* random_read_scale) {
  // One static object backs every call, so a new call overwrites what earlier references show.
  // Finish all checks on one set of results before making the next.
  static DiskResults results;
  results = DiskResults{};
  results.mode.repeats = repeats;
  const int kinds[4] = {vocabulary::sequential_read, vocabulary::sequential_write, vocabulary::random_read,
                        vocabulary::random_write};
  // Repeats run outermost, so passes[0] to passes[3] are the four passes of repeat 1. The scale
  // array needs at least as many entries as there are repeats.
  for (int r = 0; r < repeats; ++r)
    for (int pass : kinds) {
      PassRecord& record = results.passes[results.pass_count++];
      const bool random = pass == vocabulary::random_read || pass == vocabulary::random_write;
      record.pass = pass;
      record.record_bytes = random ? 4096 : 1048576;
      record.queue_depth = random ? 32 : 8;
      record.repeat = r + 1;
      record.record_count = random ? 100000 : 2000;
      // Only the random read is scaled: 0.7 gives 70000 records of 4096 bytes, while the other
      // three figures stay equal in every repeat and so have no spread.
      if (pass == vocabulary::random_read) record.record_count = static_cast<std::int64_t>(100000 * random_read_scale[r]);
      // Must follow the lines that set the record size and count, or the bytes would miss the
      // scaling.
      model::count_bytes(record);
      // With exactly one second per pass, a pass's record count is also its operations per second,
      // and its bytes are its bytes per second.
      record.nanoseconds = 1'000'000'000;
    }
  return results;
}

std::string lines_of(const DiskResults& results, const zybench::SustainedRun& sustained) {
  static zybench::ReportText text;
  // The buffer is static too, so it is emptied before the two writers add to it in turn.
  text = zybench::ReportText{};
  zybench::write_noise_sentence(results, sustained.noise_threshold_percent, text);
  zybench::write_sustained_lines(sustained, text);
  // The lines, broken at 79 columns between words, joined again by one blank.
  std::string joined;
  // A line end becomes one blank and the indentation after it is skipped, so a sentence can be
  // searched for whole wherever it was broken. Blanks within a line are kept.
  for (std::size_t at = 0; at < text.length; ++at) {
    if (text.bytes[at] != '\n') {
      joined += text.bytes[at];
      continue;
    }
    joined += ' ';
    while (at + 1 < text.length && text.bytes[at + 1] == ' ') ++at;
  }
  return joined;
}

nlohmann::json members_of(const DiskResults& results, const zybench::SustainedRun& sustained) {
  // The writer adds only members, so they need an object opened around them to parse as JSON. The
  // text is copied into a string and parsed before the document is released.
  run_document::JsonDocument document;
  run_document::json_begin_object(document, nullptr);
  zybench::write_sustained_members(document, results, &sustained);
  run_document::json_end_object(document);
  nlohmann::json members = nlohmann::json::parse(std::string(document.text, document.length));
  run_document::json_release(document);
  return members;
}

// Gives the random read of repeat 1, whose own scale is 1.0 in both three-repeat sets. The noise
// verdict must therefore come from comparing it with the other repeats. Without a random read it
// falls back to the first pass, so there must be at least one.
const PassRecord& random_read_of(const DiskResults& results) {
  for (int k = 0; k < results.pass_count; ++k)
    if (results.passes[k].pass == vocabulary::random_read) return results.passes[k];
  return results.passes[0];
}

TEST(SustainedReport, APlantedSpreadIsNoisyInReportAndDocumentAndAQuietRunIsNot) {
  // The planted figures range from 0.7 to 1.0, 30% of their median 1.0. The quiet ones range from
  // 0.98 to 1.04, 6%, which is under the 10% threshold.
  const double planted[] = {1.0, 0.7, 1.0};
  const double quiet[] = {1.0, 1.04, 0.98};
  static const zybench::SustainedRun sustained;

  const DiskResults& noisy = hand_made(3, planted);
  EXPECT_TRUE(zybench::is_noisy_figure(noisy, random_read_of(noisy), sustained.noise_threshold_percent));
  EXPECT_FALSE(zybench::is_noisy_figure(noisy, noisy.passes[0], sustained.noise_threshold_percent));
  EXPECT_NE(lines_of(noisy, sustained)
                .find("1 of 4 figures varies by more than 10% between repeats: the machine was busy, or run with "
                      "--steady."),
            std::string::npos)
      << lines_of(noisy, sustained);
  nlohmann::json document = members_of(noisy, sustained);
  // Twelve passes make four figures, as the three repeats of a cell and direction fold into one.
  ASSERT_EQ(document["noise"]["figures"].size(), 4u);
  // Counted because the loop skips quiet figures and would otherwise pass with none marked.
  int marked = 0;
  for (const auto& figure : document["noise"]["figures"]) {
    if (!figure["noisy"].get<bool>()) continue;
    ++marked;
    EXPECT_EQ(figure["cell"], "RND4K Q32T1");
    EXPECT_EQ(figure["pass"], "random_read");
    EXPECT_NEAR(figure["spread_percent"].get<double>(), 30.0, 1e-6);
    // Of 3 repeats the interval is the least and the largest, at 75%.
    EXPECT_EQ(figure["median_interval"]["rank"], 1);
    // Each repeat is as likely to fall below the true median as above it, so all three fall on one
    // side with chance 2 x 1/8 = 0.25, leaving 0.75.
    EXPECT_DOUBLE_EQ(figure["median_interval"]["coverage"].get<double>(), 0.75);
    EXPECT_DOUBLE_EQ(figure["median_interval"]["low_bytes_per_second"].get<double>(), 70000.0 * 4096);
    EXPECT_DOUBLE_EQ(figure["median_interval"]["high_bytes_per_second"].get<double>(), 100000.0 * 4096);
  }
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(document["noise"]["threshold_percent"], 10.0);
  EXPECT_NE(document["noise"]["interval_method"].get<std::string>().find("order statistics"), std::string::npos);

  // This refills the object that noisy also refers to, so noisy now shows the quiet figures.
  const DiskResults& calm = hand_made(3, quiet);
  EXPECT_FALSE(zybench::is_noisy_figure(calm, random_read_of(calm), sustained.noise_threshold_percent));
  EXPECT_EQ(lines_of(calm, sustained).find("vary"), std::string::npos) << lines_of(calm, sustained);
  const nlohmann::json calm_document = members_of(calm, sustained);  // held: a range over a temporary's member dangles
  for (const auto& figure : calm_document["noise"]["figures"]) EXPECT_FALSE(figure["noisy"].get<bool>());

  // One repeat: no spread, no interval, no sentence.
  const DiskResults& once = hand_made(1, planted);
  nlohmann::json single = members_of(once, sustained);
  EXPECT_TRUE(single["noise"]["figures"][0]["spread_percent"].is_null());
  EXPECT_TRUE(single["noise"]["figures"][0]["median_interval"].is_null());
  EXPECT_TRUE(single["precondition"].is_null());
  EXPECT_TRUE(single["steady"].is_null());
}

// A pass that falls for three rounds and then holds: its record is the
// window's, and report and document give every round and the verdict.
TEST(SustainedReport, ASteadyPassKeepsEveryRoundItsWindowAndItsVerdict) {
  static zybench::SustainedRun sustained;
  sustained = zybench::SustainedRun{};
  sustained.steady = true;
  // Places are reserved before a pass is started. The assertion stops the test here, as the next
  // line dereferences what starting returns.
  ASSERT_TRUE(zybench::reserve_steady_passes(sustained, 1));
  zybench::SteadyPass& pass = *zybench::start_steady_pass(sustained);
  EXPECT_EQ(zybench::start_steady_pass(sustained), nullptr) << "one pass reserved";
  pass.cell = {model::Pattern::sequential, model::Direction::write, 1048576, 8, 1};
  pass.repeat = 2;
  // Each round lasts 2 s, so these are 1500, 1200, 800 and then 500 operations per second.
  const std::int64_t records[] = {3000, 2400, 1600, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
  int done_at = 0;
  for (std::int64_t count : records) {
    ++done_at;
    if (zybench::add_steady_round(pass, sustained.limits, {count, 2'000'000'000})) break;
  }
  // After round 7 the last five rounds still include the 1600 of round 3. Round 8 is the first to
  // close five equal rounds, so the last two counts are never added.
  EXPECT_EQ(done_at, 8);  // rounds 4 to 8 hold
  // The window is the sum of its five rounds: 5000 records in 10 s.
  const zybench::SteadyRound window = zybench::steady_window(pass);
  EXPECT_EQ(window.record_count, 5 * 1000);
  EXPECT_EQ(window.nanoseconds, 5 * 2'000'000'000LL);

  const double none[] = {1.0};
  const DiskResults& results = hand_made(1, none);
  // Eight rounds of 2 s make the 16 s, and 500 records of 1048576 bytes per second are 524 MB/s.
  // The report gives this pass in MB/s, the document's verdict in IOPS.
  EXPECT_NE(lines_of(results, sustained)
                .find(" SEQ1M Q8T1 write, repeat 2: steady after 16 s (round 8: 524 MB/s \u00b10.0%, slope +0.0%)"),
            std::string::npos)
      << lines_of(results, sustained);
  nlohmann::json steady = members_of(results, sustained)["steady"];
  EXPECT_EQ(steady["window"], 5);
  EXPECT_EQ(steady["most_rounds"], 25);
  ASSERT_EQ(steady["passes"].size(), 1u);
  const auto& written = steady["passes"][0];
  EXPECT_EQ(written["cell"], "SEQ1M Q8T1");
  EXPECT_EQ(written["pass"], "sequential_write");
  ASSERT_EQ(written["rounds"].size(), 8u);
  EXPECT_EQ(written["rounds"][0]["record_count"], 3000);
  EXPECT_DOUBLE_EQ(written["rounds"][1]["operations_per_second"].get<double>(), 1200.0);
  EXPECT_EQ(written["window_first_round"], 4);
  // The rate of the window alone: all eight rounds together would give 12000 records in 16 s, or
  // 750.
  EXPECT_DOUBLE_EQ(written["operations_per_second"].get<double>(), 500.0);
  EXPECT_TRUE(written["steady"].get<bool>());
  EXPECT_EQ(written["verdict"], "steady after 16 s (round 8: 500 IOPS \u00b10.0%, slope +0.0%)");
}

TEST(SustainedReport, PreconditioningGivesItsSentenceAndSamples) {
  static zybench::SustainedRun sustained;
  sustained.precondition_fills = 2;
  zybench::PreconditionResult& result = sustained.precondition;
  result.fills = 2;
  result.completed = true;
  // Bytes are running totals: 2 GB per second up to 8 GB at 4 s, then 0.5 GB per second up to 11
  // GB at 10 s.
  for (int s = 1; s <= 10; ++s)
    result.samples[result.sample_count++] = {double(s), s <= 4 ? s * 2e9 : 8e9 + (s - 4) * 0.5e9};
  result.bytes = result.samples[9].bytes;
  result.seconds = 10.0;
  // The drop is searched for only once all samples are in place.
  result.drop = model::find_cache_drop(result.samples, result.sample_count);
  const double none[] = {1.0};
  const DiskResults& results = hand_made(1, none);
  EXPECT_NE(lines_of(results, sustained)
                .find("Preconditioned: the file written twice, 11.0 GB in 10 s (1100 MB/s); the write cache ran out "
                      "after 8.0 GB, 4 s."),
            std::string::npos)
      << lines_of(results, sustained);
  nlohmann::json precondition = members_of(results, sustained)["precondition"];
  EXPECT_EQ(precondition["mode"], "fill2x");
  EXPECT_EQ(precondition["record_bytes"], 131072);
  EXPECT_EQ(precondition["queue_depth"], 32);
  ASSERT_EQ(precondition["samples"].size(), 10u);
  EXPECT_DOUBLE_EQ(precondition["samples"][3]["bytes"].get<double>(), 8e9);
  // The cache's end is put at the last fast sample, 4 s and 8 GB, not at the first slow one, 5 s
  // and 8.5 GB.
  EXPECT_DOUBLE_EQ(precondition["write_cache_ran_out"]["bytes"].get<double>(), 8e9);
  EXPECT_DOUBLE_EQ(precondition["write_cache_ran_out"]["seconds"].get<double>(), 4.0);
}

}  // namespace
