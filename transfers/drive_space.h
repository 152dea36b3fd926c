#pragma once

// How much room the scratch file may take on the drive's file system.
namespace transfers {

// Megabytes an unprivileged writer may still use on the file system of the
// directory held open (runtime::hold_directory); -1 when that cannot be
// told, or the handle is -1.
long long free_megabytes(int directory);

}  // namespace transfers
