#pragma once
#include <string>

#include "command_line/options.h"
#include "history/store.h"

// Every run recorded in the history, and its verdict against earlier runs:
// the options that choose the history, the lines after the report, and the
// recording, which never costs the run: a history that cannot be opened or
// written leaves one line on standard error and the exit status as it was.
namespace zybench {

struct HistoryOptions {
  const char* file = nullptr;      // --history=FILE; nullptr: the default file
  bool off = false;                // --no-history
  const char* baseline = nullptr;  // --baseline=LABEL|ID
};
extern HistoryOptions history_options;

// --history, --no-history and --baseline, in each run command's rows.
extern const command_line::OptionRow history_file_row;
extern const command_line::OptionRow no_history_row;
extern const command_line::OptionRow baseline_row;

// Usage errors among them (--baseline with --no-history).
void check_history_options();
// Whether this run is recorded and compared: a document is then made even
// without --json.
bool history_on();
// --history's file, else the default one; empty when there is none.
std::string history_location();

// The history of one run: opened before its report, for the verdict, and
// written after it.
struct RunHistory {
  history::Store store;
  bool open = false;
  bool left_out = false;     // a run that ended before its first pass has nothing to record
  std::string not_recorded;  // why the run will not be recorded, once known
};

// Text from a document as a terminal line may show it: control characters
// and invalid UTF-8 escaped, and the controls that reorder text written as
// \u{...}.
std::string shown(const std::string& text);

// Opens the history and returns the verdict lines (put after the report's
// headline) of the run's document
// against the last run of each of its cells on this machine (or against
// --baseline); "" when the history is off or cannot be opened.
std::string compare_with_history(const std::string& document, RunHistory& run_history);
// Adds the document and closes the history; the one line on standard error
// when the run is not recorded.
void record_in_history(const std::string& document, RunHistory& run_history);

}  // namespace zybench
