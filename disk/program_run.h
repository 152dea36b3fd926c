#pragma once

#include "disk/parameters.h"

namespace disk {

// Waits for a letter or digit at the console, one bell before every key read;
// returns its code, or -1 when no key can be read at all.
int drive_prompt();

// The whole run of a disk program: banner, run parameters from the command
// line (or the drive prompt), the test sweep and the report. Returns the exit
// status: 0 for a completed run, 1 after a cancel or an error.
int run_disk_program(const ProgramParameters& parameters, int argument_count, char** arguments);

}  // namespace disk
