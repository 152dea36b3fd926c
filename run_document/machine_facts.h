#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

// What a run's document says about the machine and the directory it measured.
// Every fact is read when asked for; one that cannot be read is nullptr (or
// -1 for a number), never an error of the run.
namespace run_document {

struct MachineFacts {
  const char* host;            // uname nodename
  const char* kernel_system;   // uname sysname, "Linux"
  const char* kernel_release;  // uname release
  const char* cpu_model;       // the first "model name" of /proc/cpuinfo
  std::int64_t memory_bytes;   // MemTotal of /proc/meminfo, in bytes
};

// Reads the facts into the program's one record and returns it.
const MachineFacts& read_machine_facts();

struct DirectoryFacts {
  const char* directory;     // absolute, as the drive names it (symbolic links kept)
  const char* file_system;   // type of the mount that holds it, "ext4"
  const char* mount_source;  // what is mounted there, "/dev/vda1"
};

// The facts of a drive's directory, in the program's one record. The
// directory need not exist: then only its absolute path is known. Given the
// handle the run holds on it (runtime::hold_directory), the file system and
// mount are those of the directory held, wherever its name leads by now.
const DirectoryFacts& read_directory_facts(const char* directory, int held = -1);

// The model of the block device that holds the directory (the handle the run
// holds on it), as sysfs names it for the device or for the disk a partition
// is on, trimmed; nullptr where none is told (a network or memory file system).
const char* device_model_of(int held);

// The text of a model file without the blanks and line end around it, copied
// into model; returns its length.
std::size_t trimmed_model(const char* text, char* model, std::size_t capacity);

// MemAvailable of /proc/meminfo in bytes: what a run may still take without
// pushing the system into swap; -1 when it cannot be read.
std::int64_t available_memory_bytes();

// The size of the largest data or unified cache of the first processor, from
// sysfs; -1 when sysfs does not tell.
std::int64_t last_level_cache_bytes();

// The parts of the reading that work on text alone.

// Copies the value of the first "model name" line; false when there is none.
bool cpu_model_from(const char* cpuinfo, char* model, std::size_t capacity);

// MemTotal in bytes; -1 when the line is missing or malformed.
std::int64_t memory_bytes_from(const char* meminfo);

// The value of the line "KEY: N kB" in bytes; -1 when it is missing or malformed.
std::int64_t meminfo_bytes_from(const char* meminfo, const char* key);

// A cache size as sysfs writes it ("32768K", "8M"); -1 when it is not one.
std::int64_t cache_size_bytes_from(const char* size);

// From /proc/self/mountinfo: the type and source of the mount whose mount
// point holds the resolved path (the deepest, and the last mounted there).
// Mount points and sources are unescaped (\040 is a blank). False when none.
bool mount_of(const char* mountinfo, const char* resolved_path, char* file_system, std::size_t file_system_capacity,
              char* source, std::size_t source_capacity);

}  // namespace run_document
