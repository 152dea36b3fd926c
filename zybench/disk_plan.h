#pragma once
#include <cstdint>

#include "disk/parameters.h"
#include "zybench/command_line.h"
#include "zybench/results.h"

// The plan of a zybench disk or transfer run, made from the options alone:
// what runs, how large, how often, on how many jobs. Pure: it touches no
// file and ends nothing, so it is tested on options made by hand; the run
// then checks the directory and the room in it, and follows the plan.
namespace zybench {

struct DiskPlan {
  disk::ProgramIndex work = disk::zydisk;  // whose passes: ZYDISK's four or ZYDT's two
  const char* directory = ".";             // of the scratch file
  std::int32_t megabytes = 0;              // the scratch file's size, in MiB
  int repeats = 1;
  int jobs = 1;
  int queue_depth = 1;
  bool polled = false;                     // --poll
  bool direct = true;                      // the device's figures, unless --cached
  bool prepared = true;                    // each scratch file written in full first (as direct)
  int passes_per_size = disk::max_passes_per_record_size;
  std::int32_t record_sizes[most_record_sizes] = {};
  int record_size_count = 0;
  int planned_passes = 0;                  // repeats x record sizes x passes per size
  // A usage error of the options themselves ("" for none), said before
  // anything is opened, and one of the file's size against its records,
  // said once the directory is known to hold the file; as it was given.
  char option_error[200] = "";
  char size_error[200] = "";
};

// The plan of the work's options; directory is the one positional argument, or nullptr for none.
void plan_disk_run(const FrontEndOptions& options, disk::ProgramIndex work, std::int32_t default_megabytes,
                   std::int32_t default_repeats, const char* directory, DiskPlan& plan);

}  // namespace zybench
