#pragma once
#include <cstddef>
#include <cstdint>

// The block device under a file, as the kernel's sysfs describes it: its
// request and merge counters, and whether it has queues that can be polled.
namespace transfers {

// Where sysfs is read from: "/sys" unless a test points it at a tree of its own.
extern const char* sysfs_root;

// The device's completed requests and the requests merged into others, of
// one direction, since it started; known is false where the file's device
// has no stat file (a file system without a block device of its own).
struct DeviceCounters {
  bool known = false;
  std::int64_t requests = 0;
  std::int64_t merges = 0;
};

// "ROOT/dev/block/MAJ:MIN" of the device holding the open file (a partition
// names itself), into `path`; false where it cannot be told.
bool device_directory(int handle, char* path, std::size_t capacity);

// The counters of one direction, read from DIRECTORY/stat.
DeviceCounters read_device_counters(const char* directory, bool writing);

// What DIRECTORY/queue/io_poll (or its disk's, for a partition) says: 1 when
// the device has poll queues, 0 when it has none, -1 where it cannot be read.
int device_poll_queues(const char* directory);

}  // namespace transfers
