#pragma once

namespace disk {

// For each record size: creates the test file, times the program's passes
// over it into the pass table, then deletes and closes the file. Ends the
// run with exit status 1 on an error; ending the run removes the test file.
void test_sweep();

}  // namespace disk
