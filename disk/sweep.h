#pragma once

namespace disk {

// For each record size: creates the test file, times the program's passes
// over it into the pass table, then closes and deletes the file. Ends the
// run with exit status 1 on an error, leaving the test file behind.
void test_sweep();

}  // namespace disk
