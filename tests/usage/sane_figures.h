#pragma once
#include <string>
#include <vector>

// What a user must never read in a report or a document: a figure that is
// infinite or not a number, a zero rate or interval of a completed pass, a
// document that does not parse. Each function returns the faults it found,
// one line each, empty when all is sane.
namespace sane_figures {

// The text a program printed: no inf or nan, no zero figure before a rate's
// unit ("0.00 MB/s"), and in every table (a header line over rows with two
// numbers or more that end under its words) every number positive but a
// spread's.
std::vector<std::string> text_faults(const std::string& text);

// Every line of the text that starts a JSON document: it parses, and every
// interval ("seconds", "..._seconds"), rate ("..._per_second") and latency
// ("..._ns") it holds is positive. The figures of the exact programs' fixed
// report ("report_...") keep their clock's ticks and may be zero.
std::vector<std::string> document_faults(const std::string& text);

// A CSV table with a header row: no inf or nan, and the columns of intervals,
// rates and latencies positive where they are given.
std::vector<std::string> csv_faults(const std::string& text);

// The report's shape: each table row as its label and its count of numbers,
// one row a line, so that two runs of one command on different output paths
// can be compared whatever their figures.
std::string report_shape(const std::string& text);

// What a terminal shows from the bytes a program wrote to it: line ends
// without CR, and each progress line that was erased before the report
// (a carriage return, the line, an erase to its end) left out.
std::string terminal_text(const std::string& written);

// The faults as one text to print under a failed expectation.
std::string joined(const std::vector<std::string>& faults);

}  // namespace sane_figures
