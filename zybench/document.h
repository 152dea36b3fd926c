#pragma once
#include <string>


#include "run_document/run_document.h"
#include "zybench/results.h"

// The JSON document of a zybench disk run (--json): the suite's run document,
// version 3, with "front_end": "zybench", the work's program, the workload
// (cells or fixed work) and every pass of every repeat keyed by its cell.
namespace zybench {

struct DocumentExit {
  int status = 0;
  const char* status_line = nullptr;  // the error's status line, nullptr for none
  const char* reason = nullptr;
};

// Makes the document and writes it on standard output, or, unless `write`,
// keeps its text (no line end) in `copy` alone; false when it is lost.
bool write_document(const DiskResults& results, const DocumentExit& exit, const run_document::DocumentOptions& given,
                    int positional_count, char** positional, bool write, std::string& copy);

}  // namespace zybench
