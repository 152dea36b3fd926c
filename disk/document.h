#pragma once

// The JSON document of a disk program's run (--json), made from the run
// parameters and the pass table beside the text report, never inside a pass.
namespace disk {

// Every way out of a run passes here with its exit status: with --json the
// document of the run as far as it went is written on standard output.
// Returns the exit status, 1 when the document could not be written.
int end_of_run(int status);

}  // namespace disk
