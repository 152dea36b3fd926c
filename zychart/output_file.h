#pragma once
// The files ZYCHART writes besides standard output. A chart replaces the file
// at its name only once it is whole, and never a file that is being read.
#include <string>
#include <vector>

namespace zychart {

// The first of `outputs` ("" for standard output) that is the same file as
// one of `inputs` ("-" for standard input), by device and inode; -1 for none.
int output_among_inputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs);

// Whether `name` is a file with something in it that is not a chart (a
// history, a log): replacing it would lose what it holds.
bool holds_other_than_a_chart(const std::string& name);

// Writes `content` to a new file in the directory of `name` and renames it
// over `name`; on failure says why on standard error, leaves `name` as it
// was and returns false.
bool replace_file(const std::string& name, const std::string& content);

}  // namespace zychart
