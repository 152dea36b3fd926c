/*
 * Checks the functions that pull facts about the machine out of system text, and the ISO 8601 form
 * of a time. Most tests hand the parser a fixed text in the layout of /proc or sysfs, so the
 * results do not depend on the computer running them. The rows pair ordinary text with missing,
 * empty or malformed text, because a fact that cannot be read must be reported as absent and not
 * as a wrong value.
 */
#include <gtest/gtest.h>

#include <string>

#include "run_document/machine_facts.h"
#include "runtime/date_stamp.h"

namespace {

// The first model name line wins, and blanks around its value are dropped. A line whose value is
// empty counts as no model at all.
TEST(MachineFacts, ProcessorModelFromCpuinfo) {
  struct Case {
    const char* name;
    const char* cpuinfo;
    const char* expected;  // nullptr: no model
  } cases[] = {
      {"first processor's model", "processor\t: 0\nvendor_id\t: X\nmodel name\t: Some CPU @ 2.0GHz  \nprocessor\t: 1\n"
                                  "model name\t: Other\n", "Some CPU @ 2.0GHz"},
      {"last line without a line end", "model name : Last", "Last"},
      {"no model name line (ARM)", "processor\t: 0\nBogoMIPS\t: 50.00\n", nullptr},
      {"empty value", "model name\t:\n", nullptr},
      {"empty file", "", nullptr},
  };
  for (const auto& row : cases) {
    // Filled beforehand, so a call that reports success without writing the model fails the
    // comparison.
    char model[64] = "unchanged";
    bool found = run_document::cpu_model_from(row.cpuinfo, model, sizeof model);
    EXPECT_EQ(found, row.expected != nullptr) << row.name;
    if (row.expected != nullptr) {
      EXPECT_STREQ(model, row.expected) << row.name;
    }
  }
}

TEST(MachineFacts, MemoryFromMeminfo) {
  struct Case {
    const char* meminfo;
    // In bytes, or -1 when there is no usable figure. The kB of meminfo is 1024 bytes, so 16 kB
    // gives 16384.
    std::int64_t expected;
  } cases[] = {
      {"MemTotal:        8029412 kB\nMemFree:  1 kB\n", 8029412LL * 1024},
      {"MemFree:  1 kB\nMemTotal: 16 kB\n", 16 * 1024},
      {"MemFree:  1 kB\n", -1},
      {"MemTotal: lots\n", -1},
      {"SwapMemTotal: 5 kB\n", -1},
  };
  // The SwapMemTotal row shows that the key must match the whole name and not just its end.
  for (const auto& row : cases) EXPECT_EQ(run_document::memory_bytes_from(row.meminfo), row.expected) << row.meminfo;
}

// MemAvailable is what SYSTEM's arrays may take; sysfs writes cache sizes with a unit.
TEST(MachineFacts, AvailableMemoryAndCacheSizes) {
  const char* meminfo = "MemTotal:  16 kB\nMemFree:  1 kB\nMemAvailable:   8 kB\n";
  EXPECT_EQ(run_document::meminfo_bytes_from(meminfo, "MemAvailable"), 8 * 1024);
  EXPECT_EQ(run_document::meminfo_bytes_from("MemFree:  1 kB\n", "MemAvailable"), -1);
  const struct {
    const char* size;
    // K multiplies by 1024 and M by 1048576, so 8M is 8388608, and a bare number is taken as it
    // is. A unit without digits or an unknown unit gives -1.
    std::int64_t bytes;
  } cases[] = {{"32768K\n", 32768LL * 1024}, {"8M\n", 8LL << 20}, {"512\n", 512}, {"K\n", -1}, {"12Q\n", -1}};
  for (const auto& row : cases) EXPECT_EQ(run_document::cache_size_bytes_from(row.size), row.bytes) << row.size;
}

TEST(MachineFacts, MountHoldingAPath) {
  // The fifth field is the mount point, and the type and source follow the lone dash. A blank
  // within a field is written as \040, so the source /dev/sdb\0401 reads as "/dev/sdb 1".
  const char* mountinfo =
      "22 1 252:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
      "30 22 0:27 / /tmp rw,nosuid shared:5 - tmpfs tmpfs rw,size=100k\n"
      "31 22 0:28 / /mnt/usb\\040stick rw master:2 shared:9 - vfat /dev/sdb\\0401 rw\n"
      "32 22 0:29 / /mnt/x rw - xfs /dev/sdc rw\n"
      "33 30 0:30 / /tmp rw - btrfs /dev/sdd rw\n"
      "malformed line without separator\n";
  struct Case {
    const char* path;
    const char* file_system;  // nullptr: none found
    const char* source;
  } cases[] = {
      {"/home/user", "ext4", "/dev/vda1"},
      {"/", "ext4", "/dev/vda1"},
      {"/tmp/run", "btrfs", "/dev/sdd"},              // the later of two mounts on one point is on top
      {"/mnt/usb stick/dir", "vfat", "/dev/sdb 1"},   // escaped blanks
      {"/mnt/x", "xfs", "/dev/sdc"},
      {"/mnt/xy", "ext4", "/dev/vda1"},               // /mnt/x does not hold /mnt/xy
  };
  for (const auto& row : cases) {
    char file_system[32] = "", source[64] = "";
    // A mount holds a path only up to a whole component. /mnt/xy merely begins with the letters of
    // /mnt/x, so it falls back to the mount on /.
    bool found = run_document::mount_of(mountinfo, row.path, file_system, sizeof file_system, source, sizeof source);
    ASSERT_EQ(found, row.file_system != nullptr) << row.path;
    EXPECT_STREQ(file_system, row.file_system) << row.path;
    EXPECT_STREQ(source, row.source) << row.path;
  }
  // With no mounts listed only the return value is checked, so the buffers need no starting
  // contents.
  char file_system[32], source[64];
  EXPECT_FALSE(run_document::mount_of("", "/x", file_system, sizeof file_system, source, sizeof source));
}

// sysfs pads a device's model with blanks and ends it with a line end; a
// directory in memory has no block device, so no model.
TEST(MachineFacts, DeviceModelTrimmedOrNone) {
  // Room for 15 characters and the ending zero, which the long model below runs into.
  char model[16];
  EXPECT_EQ(run_document::trimmed_model("QEMU HARDDISK   \n", model, sizeof model), 13u);
  EXPECT_STREQ(model, "QEMU HARDDISK");
  EXPECT_EQ(run_document::trimmed_model(" \n", model, sizeof model), 0u);
  EXPECT_EQ(run_document::trimmed_model("A MODEL LONGER THAN ITS ROOM\n", model, sizeof model), 15u);
  // The text is cut after trimming, so a blank that lands on the last place stays: "A MODEL LONGER
  // " is 15 characters.
  EXPECT_STREQ(model, "A MODEL LONGER ");
  EXPECT_EQ(run_document::device_model_of(-1), nullptr);
}

TEST(MachineFacts, Iso8601WithOffset) {
  std::tm local{};
  // Months count from 0 in std::tm, so 11 is December.
  local.tm_mon = 11;
  local.tm_mday = 20;
  local.tm_hour = 21;
  local.tm_min = 5;
  local.tm_sec = 4;
  struct Case {
    int year;
    // Seconds east of UTC. 19800 is 5 hours and 30 minutes, written +05:30. For -12600 the sign
    // goes in front once and the minutes lose theirs, giving -03:30.
    long offset;
    const char* expected;
  } cases[] = {
      {2026, 0, "2026-12-20T21:05:04+00:00"},
      {2026, 19800, "2026-12-20T21:05:04+05:30"},
      {2026, -12600, "2026-12-20T21:05:04-03:30"},
      {2026, -28800, "2026-12-20T21:05:04-08:00"},
      // Four digits up to 9999; past it ISO 8601's expanded year, with its sign.
      {9999, 0, "9999-12-20T21:05:04+00:00"},
      {10000, 3600, "+10000-12-20T21:05:04+01:00"},
      {2147483647, 0, "+2147483647-12-20T21:05:04+00:00"},
  };
  for (const auto& row : cases) {
    local.tm_year = row.year - 1900;
    // The capacity has to cover the longest row, the year 2147483647, which takes 32 characters
    // and the ending zero.
    char text[runtime::iso_8601_capacity];
    runtime::format_iso_8601(local, row.offset, text);
    EXPECT_STREQ(text, row.expected) << row.year;
  }
}

TEST(MachineFacts, DirectoryMadeAbsolute) {
  // The relative name does not exist, so it must be made absolute without the file system's help
  // in finding it.
  const run_document::DirectoryFacts& facts = run_document::read_directory_facts("no-such-directory-here");
  // Stops the test here on null, since the next lines read through the pointer.
  ASSERT_NE(facts.directory, nullptr);
  EXPECT_EQ(facts.directory[0], '/');
  EXPECT_NE(std::string(facts.directory).find("/no-such-directory-here"), std::string::npos);
  EXPECT_EQ(facts.file_system, nullptr) << "a missing directory has no mount";
  EXPECT_EQ(facts.mount_source, nullptr);
}

}  // namespace
