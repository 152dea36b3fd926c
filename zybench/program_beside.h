#pragma once

// The programs zybench hands a command to (ZYCHART, zybench-serve) are found
// from zybench's own file, so that a build tree and an installed tree each
// run their own, whatever PATH holds.
namespace zybench {

// The path of `name` (a file name, or a path relative to zybench's own
// directory) into `path`; false, with the reason on standard error, where
// zybench cannot tell where it is or the path does not fit.
bool program_beside(const char* name, char (&path)[4096]);

}  // namespace zybench
