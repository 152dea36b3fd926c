#pragma once

// How much room the scratch file may take on the drive's file system.
namespace services {

// Megabytes an unprivileged writer may still use on the file system of the
// drive named "X:\"; -1 when that cannot be told.
long long free_megabytes(const char* drive_name);

}  // namespace services
