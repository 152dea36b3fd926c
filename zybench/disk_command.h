#pragma once

// zybench disk and zybench transfer: ZYDISK's and ZYDT's work on a scratch
// file in a directory, repeated, with progress, the report and the document.
namespace zybench {

int run_disk_command(int argument_count, char** arguments);
int run_transfer_command(int argument_count, char** arguments);

}  // namespace zybench
