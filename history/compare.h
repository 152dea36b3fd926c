#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "history/store.h"
#include "history/verdict.h"

// Two sides of a comparison (a run, or the runs of a label or a host) and
// every figure they have in common, matched by the work alone (program,
// cell, pass, record size, depth, jobs, mode), so that two hosts or two
// devices compare too. A side's figure is every repeat of every run it holds.
namespace history {

struct ComparedFigure {
  ComparisonKey key;          // the work, as the first side has it
  std::string measure;
  std::vector<double> a, b;   // the repeats of each side
  Verdict verdict;            // b against a
};

// What a side is, for the headings: "run 12", "label \"new disk\"", "host beta".
struct Side {
  std::string name;
  std::vector<RunSummary> runs;
  std::vector<Figure> figures;
};

// A run's id as people write one: a whole number from 1, of at most 18 digits.
bool run_id_of(std::string_view text, std::int64_t& id);

// A side as people name one: the run of that id, else the runs of that
// label, else those of that host, each with every figure it holds. The
// side's name gives the text as `shown` (the caller's choice of how a
// label or host is shown); failed leaves the reason in store.error.
enum class SideFound { found, none, failed };
SideFound find_side(Store& store, const std::string& text, const std::string& shown, Side& side);

// The figures both sides hold, in the order the first side has them.
std::vector<ComparedFigure> compare_sides(const Side& a, const Side& b);

// The figure's name as a reader says it: "SEQ1M Q8T1 read MB/s",
// "copy_array MB/s", "RND4K Q32T1 write p99 us".
std::string figure_name(const ComparisonKey& key, const std::string& measure);
// The median of a side's repeats in the unit figure_name names.
double figure_in_unit(const std::string& measure, double value);

// The comparison written as a table for people, as CSV, or as one JSON object.
std::string compare_table(const Side& a, const Side& b, const std::vector<ComparedFigure>& figures);
std::string compare_csv(const std::vector<ComparedFigure>& figures);
std::string compare_json(const Side& a, const Side& b, const std::vector<ComparedFigure>& figures);

}  // namespace history
