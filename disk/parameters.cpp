#include "disk/parameters.h"

#include "services/startup.h"

namespace disk {
namespace {

// Both banners: the program's title with the version, the notice, the build date.
#define DISK_BANNER(title) title "  " ZY_COPYRIGHT_NOTICE "\n\t\tCompiled: %s\n\n"

// The report row of each pass; the last random row leaves an empty line before the totals.
constexpr const char* pass_rows[max_passes_per_record_size] = {
    "Sequential Writes: %8.2lf  %8.2lf  %8.2lf  %8.2lf  %8.2lf  %8.2lf\n",
    "Sequential Reads:  %8.2lf  %8.2lf  %8.2lf  %8.2lf  %8.2lf  %8.2lf\n",
    "Random Writes:     %8.2lf  %8.2lf  %8.2lf  %8.2lf  %8.2lf  %8.2lf\n",
    "Random Reads:      %8.2lf  %8.2lf  %8.2lf  %8.2lf  %8.2lf  %8.2lf\n\n",
};

}  // namespace

const ProgramParameters program_table[2] = {
    // ZYDISK: 1 to 10 MB, four passes per record size.
    {DISK_BANNER("\nZY-DISK Version %s"), ":\\ZYDISK.$$$", ":\\ZYDISK.LOG", 2, 1, 4, pass_rows},
    // ZYDT: 10 to 100 MB, the two sequential passes only.
    {DISK_BANNER("\nZY-DT Disk Transfer Rate Test Version %s"), ":\\ZYDT.$$$", ":\\ZYDT.LOG", 1, 10, 2,
     pass_rows},
};

#undef DISK_BANNER

std::int32_t size_in_megabytes(const ProgramParameters& program, const char* argument) {
  std::int32_t value = program.default_size_value;
  if (argument != nullptr) {
    std::int32_t code_value = static_cast<unsigned char>(argument[0]) - 48;
    if (code_value >= 1 && code_value <= 10) value = code_value;
  }
  return program.size_multiplier * value;
}

}  // namespace disk
