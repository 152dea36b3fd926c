#pragma once
#include <cstdint>

#include "disk/parameters.h"
#include "model/cell.h"
#include "model/run_record.h"
#include "zybench/command_line.h"
#include "zybench/results.h"

// The plan of a zybench disk or transfer run, made from the options alone:
// what runs, how large, how often, on how many jobs. Pure: it touches no
// file and ends nothing, so it is tested on options made by hand; the run
// then checks the directory and the room in it, and follows the plan.
namespace zybench {

// A run of cells by default: a file of 1 GiB, each pass 5 s after a warm-up
// of 1 s before each cell's first read and first write, twice for a median.
inline constexpr std::int32_t default_cell_megabytes = 1024;
inline constexpr int default_cell_repeats = 2;
inline constexpr double default_pass_seconds = 5.0;
inline constexpr double default_warmup_seconds = 1.0;
// A file shrunk to the room free is never smaller than this.
inline constexpr std::int32_t smallest_fitted_megabytes = 16;

struct DiskPlan {
  disk::ProgramIndex work = disk::zydisk;  // whose passes: ZYDISK's four or ZYDT's two
  const char* directory = ".";             // of the scratch file
  std::int32_t megabytes = 0;              // the scratch file's size, in MiB
  bool size_given = false;                 // --size: the file is never shrunk to the room free
  int repeats = 1;
  int jobs = 1;
  int queue_depth = 1;
  bool polled = false;                     // --poll
  bool direct = true;                      // the device's figures, unless --cached
  bool prepared = true;                    // each scratch file written in full first (as direct)
  int passes_per_size = disk::max_passes_per_record_size;
  std::int32_t record_sizes[most_record_sizes] = {};
  int record_size_count = 0;
  int planned_passes = 0;                  // repeats x record sizes x passes per size, or x cells x 2
  // A run of cells (the default) instead of the fixed work: the cells in run
  // order, the profile they come from (nullptr for --cells), and the time of
  // each pass and of each warm-up.
  bool cells_run = false;
  const char* profile = nullptr;
  model::Cell cells[model::most_run_cells] = {};
  int cell_count = 0;
  double seconds_per_pass = 0.0;
  double warmup_seconds = 0.0;
  // Sustained figures of a run of cells: the file written whole this many
  // times before the cells (0: not), and each pass in rounds until steady.
  int precondition_fills = 0;
  bool steady = false;
  model::SteadyLimits steady_limits;
  // A usage error of the options themselves ("" for none), said before
  // anything is opened, and one of the file's size against its records,
  // said once the directory is known to hold the file; as it was given.
  char option_error[240] = "";
  char size_error[200] = "";
};

// The plan of the work's options; directory is the one positional argument,
// or nullptr for none. default_megabytes and default_repeats are the fixed
// work's.
void plan_disk_run(const FrontEndOptions& options, disk::ProgramIndex work, std::int32_t default_megabytes,
                   std::int32_t default_repeats, const char* directory, DiskPlan& plan);

// The cells' file for the room free (free_megabytes, -1 when unknown): the
// size planned when it leaves a tenth of the room free; a size given when it
// fits at all; else the largest whole number of MiB that leaves a tenth of
// the room free, if that is at least smallest_fitted_megabytes. -1 when
// nothing fits.
std::int32_t fitted_megabytes(std::int32_t planned, bool size_given, long long free_megabytes);

// Whether a cell can run on a file of file_bytes: each of its jobs keeps its
// depth of records in flight, all of them distinct records of the file.
// False with the reason the report and the document give.
bool cell_fits(const model::Cell& cell, std::int64_t file_bytes, char (&reason)[160]);

// How a run's passes are written in its report, its progress line and its
// document: "SEQ1M Q8T1 read".
const char* direction_word(model::Direction direction);

}  // namespace zybench
