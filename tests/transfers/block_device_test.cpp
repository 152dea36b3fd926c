#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"
#include "transfers/block_device.h"

namespace {

// A sysfs tree of one disk and its partition, as the kernel lays it out: the
// partition's directory inside its disk's, the queue beside the partitions.
struct FixtureTree {
  test_support::TempDir root;
  std::string disk = root.path + "/dev/block/254:0";
  std::string partition = root.path + "/dev/block/254:1";
  FixtureTree() {
    mkdir((root.path + "/dev").c_str(), 0755);
    mkdir((root.path + "/dev/block").c_str(), 0755);
    mkdir(disk.c_str(), 0755);
    mkdir((disk + "/queue").c_str(), 0755);
    mkdir((disk + "/part1").c_str(), 0755);
    EXPECT_EQ(symlink((disk + "/part1").c_str(), partition.c_str()), 0);
    transfers::sysfs_root = root.path.c_str();
  }
  ~FixtureTree() { transfers::sysfs_root = "/sys"; }
  static void write(const std::string& path, const std::string& text) {
    int handle = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(::write(handle, text.data(), text.size()), ssize_t(text.size()));
    close(handle);
  }
};

// The stat file's counters of each direction: reads completed and merged are
// its first two fields, writes completed and merged its fifth and sixth.
TEST(BlockDevice, TheCountersOfEachDirectionComeFromTheStatFile) {
  FixtureTree tree;
  FixtureTree::write(tree.disk + "/stat",
                     "   38869714 12994817 192715961  2864696 43156144 13314352 382159942  4314174        0  1940780  "
                     "7235949   459499      171 179642760    49348   159955     7730\n");
  transfers::DeviceCounters reads = transfers::read_device_counters(tree.disk.c_str(), false);
  transfers::DeviceCounters writes = transfers::read_device_counters(tree.disk.c_str(), true);
  EXPECT_TRUE(reads.known && writes.known);
  EXPECT_EQ(reads.requests, 38869714);
  EXPECT_EQ(reads.merges, 12994817);
  EXPECT_EQ(writes.requests, 43156144);
  EXPECT_EQ(writes.merges, 13314352);
  // A device without a stat file, or with a short one, is not known.
  EXPECT_FALSE(transfers::read_device_counters(tree.partition.c_str(), false).known);
  FixtureTree::write(tree.partition + "/stat", "1 2 3\n");
  EXPECT_FALSE(transfers::read_device_counters(tree.partition.c_str(), true).known);
}

// The poll queues: the device's own queue, or for a partition its disk's;
// unknown where neither can be read.
TEST(BlockDevice, PollQueuesAreTheDisksForAPartition) {
  FixtureTree tree;
  EXPECT_EQ(transfers::device_poll_queues(tree.partition.c_str()), -1);
  FixtureTree::write(tree.disk + "/queue/io_poll", "0\n");
  EXPECT_EQ(transfers::device_poll_queues(tree.disk.c_str()), 0);
  EXPECT_EQ(transfers::device_poll_queues(tree.partition.c_str()), 0);
  FixtureTree::write(tree.disk + "/queue/io_poll", "1\n");
  EXPECT_EQ(transfers::device_poll_queues(tree.partition.c_str()), 1);
}

// The device of an open file is named by its major and minor numbers under the root.
TEST(BlockDevice, AnOpenFilesDeviceIsNamedByItsNumbers) {
  FixtureTree tree;
  int handle = open(tree.root.path.c_str(), O_RDONLY | O_DIRECTORY);
  struct stat status {};
  ASSERT_EQ(fstat(handle, &status), 0);
  char path[4096];
  bool named = transfers::device_directory(handle, path, sizeof path);
  close(handle);
  if (major(status.st_dev) == 0) {
    EXPECT_FALSE(named) << "a file system without a block device";
    return;
  }
  ASSERT_TRUE(named);
  EXPECT_EQ(std::string(path), tree.root.path + "/dev/block/" + std::to_string(major(status.st_dev)) + ":" +
                                   std::to_string(minor(status.st_dev)));
}

}  // namespace
