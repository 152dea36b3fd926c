/*
 * Gathers facts about the machine and about a directory's file system and disk from uname, /proc,
 * /sys and statfs. The readers load a small system file whole with read_text_file, hand its text
 * to a parser that opens nothing itself, and free it. read_machine_facts and read_directory_facts
 * return references to static objects whose pointers lead into static buffers, so the caller frees
 * nothing, and a later call overwrites what an earlier one returned. A fact that cannot be found
 * is left as nullptr or -1, and the others are still filled in.
 */
#include "run_document/machine_facts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "run_document/vocabulary.h"

namespace run_document {
namespace {

constexpr std::size_t fact_capacity = 512;

// The storage that the pointers in machine_facts lead into.
struct MachineText {
  utsname names;
  char cpu_model[fact_capacity];
};
MachineText machine_text;
MachineFacts machine_facts;

// The storage that the pointers in directory_facts lead into, except for a file system named by
// its magic number, which is a literal.
struct DirectoryText {
  char directory[PATH_MAX];
  char file_system[fact_capacity];
  char mount_source[PATH_MAX];
};
DirectoryText directory_text;
DirectoryFacts directory_facts;

// The whole of a file of /proc (whose size stat does not tell), up to a
// limit, NUL-terminated; nullptr when it cannot be read. The caller frees it.
char* read_text_file(const char* path, std::size_t limit) {
  int handle = ::open(path, O_RDONLY | O_CLOEXEC);
  if (handle < 0) return nullptr;
  std::size_t capacity = 16384, used = 0;
  char* text = static_cast<char*>(std::malloc(capacity));
  while (text != nullptr) {
    // The limit is tested only when the buffer is full, and longer text is cut there, not refused.
    // A limit of 65536 yields up to 65535 bytes; one of 4096 still yields up to 16383, the first
    // buffer's worth.
    if (used + 1 == capacity) {
      if (capacity >= limit) break;
      char* grown = static_cast<char*>(std::realloc(text, capacity * 2));
      if (grown == nullptr) {
        std::free(text);
        text = nullptr;
        break;
      }
      text = grown;
      capacity *= 2;
    }
    // The growth above leaves room for at least one byte; a read of zero bytes would look like the
    // end of the file.
    ssize_t got = ::read(handle, text + used, capacity - 1 - used);
    if (got < 0) {
      std::free(text);
      // Ends the loop by its condition, so that the handle is still closed below.
      text = nullptr;
    } else if (got == 0) {
      break;
    } else {
      used += static_cast<std::size_t>(got);
    }
  }
  ::close(handle);
  if (text != nullptr) text[used] = '\0';
  return text;
}

// Text that does not fit is cut to capacity - 1 bytes; capacity must be at least 1.
void copy_text(const char* from, std::size_t count, char* to, std::size_t capacity) {
  if (count >= capacity) count = capacity - 1;
  std::memcpy(to, from, count);
  to[count] = '\0';
}

// The next blank-separated field of a mountinfo line, with its octal escapes undone.
const char* next_field(const char* at, char* field, std::size_t capacity) {
  while (*at == ' ') ++at;
  // Stops at the blank, the line end or the NUL without passing it, so at the end of a line each
  // further call gives an empty field and does not run into the next line.
  std::size_t used = 0;
  for (; *at != '\0' && *at != ' ' && *at != '\n'; ++at) {
    char c = *at;
    if (c == '\\' && at[1] >= '0' && at[1] <= '3' && at[2] >= '0' && at[2] <= '7' && at[3] >= '0' && at[3] <= '7') {
      // The escape \040 is 0 * 64 + 4 * 8 + 0 = 32, a blank inside a path.
      c = static_cast<char>((at[1] - '0') * 64 + (at[2] - '0') * 8 + (at[3] - '0'));
      at += 3;
    }
    // An overlong field is cut but still walked to its end, so that the next call starts at the
    // next field.
    if (used + 1 < capacity) field[used++] = c;
  }
  field[used] = '\0';
  return at;
}

// Whether the mount point holds the path: "/" holds every path, "/mnt" holds "/mnt" and "/mnt/x".
bool holds(const char* mount_point, const char* path) {
  std::size_t length = std::strlen(mount_point);
  if (length == 1 && mount_point[0] == '/') return path[0] == '/';
  // The character after the prefix must end a path component: "/mnt" does not hold "/mnt2".
  return std::strncmp(mount_point, path, length) == 0 && (path[length] == '\0' || path[length] == '/');
}

// Names of the common file systems by their statfs magic number, for when
// mountinfo cannot be read. The ext family shares one number and stays unnamed.
const char* file_system_by_magic(long magic) {
  struct Magic {
    long number;
    const char* name;
  };
  static constexpr Magic magics[] = {
      {0x01021994, "tmpfs"},   {0x58465342, "xfs"},     {0x9123683E, "btrfs"},  {0x794C7630, "overlay"},
      {0xF2F52010, "f2fs"},    {0x2FC12FC1, "zfs"},     {0x6969, "nfs"},        {0x4D44, "vfat"},
      {0x65735546, "fuse"},    {0x858458F6, "ramfs"},   {0x73717368, "squashfs"}, {0xFF534D42, "cifs"},
  };
  for (const Magic& entry : magics)
    if (entry.number == magic) return entry.name;
  return nullptr;
}

}  // namespace

// Takes the first line that starts with the key and has a colon: "model name : Example CPU" gives
// "Example CPU". An empty value there ends the search with false, and later processors are not
// tried.
bool cpu_model_from(const char* cpuinfo, char* model, std::size_t capacity) {
  static constexpr char key[] = "model name";
  for (const char* line = cpuinfo; line != nullptr && *line != '\0';) {
    const char* end = std::strchr(line, '\n');
    if (end == nullptr) end = line + std::strlen(line);
    if (std::strncmp(line, key, sizeof key - 1) == 0) {
      // Bounded by the line's end, so that a colon of the next line is not taken.
      const char* colon = static_cast<const char*>(std::memchr(line, ':', static_cast<std::size_t>(end - line)));
      if (colon != nullptr) {
        const char* value = colon + 1;
        while (value < end && (*value == ' ' || *value == '\t')) ++value;
        const char* value_end = end;
        while (value_end > value && (value_end[-1] == ' ' || value_end[-1] == '\t')) --value_end;
        if (value_end == value) return false;
        copy_text(value, static_cast<std::size_t>(value_end - value), model, capacity);
        return true;
      }
    }
    line = *end == '\n' ? end + 1 : end;
  }
  return false;
}

std::int64_t meminfo_bytes_from(const char* meminfo, const char* key) {
  std::size_t key_length = std::strlen(key);
  // A match counts only at the start of a line; one in the middle of a line is stepped over. The
  // test against meminfo comes before line[-1], which would otherwise lie before the text.
  const char* line = meminfo;
  while ((line = std::strstr(line, key)) != nullptr && line != meminfo && line[-1] != '\n') line += key_length;
  if (line == nullptr || line[key_length] != ':') return -1;
  const char* number = line + key_length + 1;
  char* end = nullptr;
  long long kilobytes = std::strtoll(number, &end, 10);
  while (*end == ' ') ++end;
  // Requires digits and the kB unit, so a line of another form gives -1 and not a wrong size.
  if (end == number || kilobytes < 0 || std::strncmp(end, "kB", 2) != 0) return -1;
  return static_cast<std::int64_t>(kilobytes) * vocabulary::bytes_per_kibibyte;
}

std::int64_t memory_bytes_from(const char* meminfo) { return meminfo_bytes_from(meminfo, "MemTotal"); }

// "32K" and "8M" are scaled by their suffix, and a bare number is taken as bytes. Zero, a negative
// number or another suffix gives -1.
std::int64_t cache_size_bytes_from(const char* size) {
  char* end = nullptr;
  long long amount = std::strtoll(size, &end, 10);
  if (end == size || amount <= 0) return -1;
  if (*end == 'K') return amount * vocabulary::bytes_per_kibibyte;
  if (*end == 'M') return amount * vocabulary::bytes_per_mebibyte;
  if (*end == '\n' || *end == '\0') return amount;
  return -1;
}

bool mount_of(const char* mountinfo, const char* resolved_path, char* file_system, std::size_t file_system_capacity,
              char* source, std::size_t source_capacity) {
  // The longest mount point that holds the path wins: for "/mnt/x", "/mnt" (4) beats "/" (1). At
  // equal length the later line wins, as a later mount on the same point covers the earlier one.
  std::size_t best_length = 0;
  bool found = false;
  char field[PATH_MAX];
  for (const char* line = mountinfo; *line != '\0';) {
    // ID, parent ID, major:minor, root, mount point, options, optional fields, "-", type, source, options.
    const char* at = line;
    for (int i = 0; i < 5; ++i) at = next_field(at, field, sizeof field);
    char mount_point[PATH_MAX];
    // Copied out because the following calls reuse field.
    copy_text(field, std::strlen(field), mount_point, sizeof mount_point);
    // The number of optional fields varies, so they are skipped up to the "-". An empty field
    // means that the line ended without one, and the line is then ignored.
    do at = next_field(at, field, sizeof field);
    while (field[0] != '\0' && std::strcmp(field, "-") != 0);
    if (field[0] != '\0' && holds(mount_point, resolved_path) && std::strlen(mount_point) >= best_length) {
      at = next_field(at, field, sizeof field);
      copy_text(field, std::strlen(field), file_system, file_system_capacity);
      next_field(at, field, sizeof field);
      copy_text(field, std::strlen(field), source, source_capacity);
      best_length = std::strlen(mount_point);
      found = file_system[0] != '\0';
    }
    // Searched from the start of the line, wherever the field parsing stopped; a newline within a
    // path is written as an escape, so a real one ends the entry.
    const char* end = std::strchr(line, '\n');
    line = end != nullptr ? end + 1 : line + std::strlen(line);
  }
  return found;
}

const MachineFacts& read_machine_facts() {
  // Cleared first, so that a fact that cannot be read this time does not keep its earlier value.
  machine_facts = MachineFacts{nullptr, nullptr, nullptr, nullptr, -1};
  if (uname(&machine_text.names) == 0) {
    machine_facts.host = machine_text.names.nodename;
    machine_facts.kernel_system = machine_text.names.sysname;
    machine_facts.kernel_release = machine_text.names.release;
  }
  // The first processor's block is near the start, however many processors there are.
  if (char* cpuinfo = read_text_file("/proc/cpuinfo", 65536)) {
    if (cpu_model_from(cpuinfo, machine_text.cpu_model, sizeof machine_text.cpu_model))
      machine_facts.cpu_model = machine_text.cpu_model;
    std::free(cpuinfo);
  }
  if (char* meminfo = read_text_file("/proc/meminfo", 65536)) {
    machine_facts.memory_bytes = memory_bytes_from(meminfo);
    std::free(meminfo);
  }
  return machine_facts;
}

// Reads /proc/meminfo afresh on each call, since the value changes while the machine runs.
std::int64_t available_memory_bytes() {
  std::int64_t bytes = -1;
  if (char* meminfo = read_text_file("/proc/meminfo", 65536)) {
    bytes = meminfo_bytes_from(meminfo, "MemAvailable");
    std::free(meminfo);
  }
  return bytes;
}

// Keeps the size of the highest level that has one: with 32K at level 1, 1M at level 2 and 32M at
// level 3, the result is the 32M. Of two data caches on the same level, the first stays.
std::int64_t last_level_cache_bytes() {
  int highest_level = 0;
  std::int64_t bytes = -1;
  // The first processor's caches; the instruction cache holds no data.
  for (int index = 0; index < 16; ++index) {
    char path[96];
    std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu0/cache/index%d/", index);
    char file[128];
    std::snprintf(file, sizeof file, "%stype", path);
    char* type = read_text_file(file, 4096);
    // The index directories are numbered without gaps, so the first missing one ends the list.
    if (type == nullptr) break;
    bool holds_data = std::strncmp(type, "Instruction", 11) != 0;
    std::free(type);
    std::snprintf(file, sizeof file, "%slevel", path);
    char* level_text = read_text_file(file, 4096);
    std::snprintf(file, sizeof file, "%ssize", path);
    char* size_text = read_text_file(file, 4096);
    // An unreadable level counts as 0, which is not above highest_level, so that cache is passed
    // over.
    int level = level_text != nullptr ? std::atoi(level_text) : 0;
    std::int64_t size = size_text != nullptr ? cache_size_bytes_from(size_text) : -1;
    std::free(level_text);
    std::free(size_text);
    if (holds_data && size > 0 && level > highest_level) {
      highest_level = level;
      bytes = size;
    }
  }
  return bytes;
}

// held is an open descriptor in the directory's place, or negative to go by the name alone. The
// directory is reported as given, made absolute but with its links unresolved; the mount is looked
// up by the resolved path.
const DirectoryFacts& read_directory_facts(const char* directory, int held) {
  directory_facts = DirectoryFacts{nullptr, nullptr, nullptr};
  char* absolute = directory_text.directory;
  if (directory[0] == '/') {
    copy_text(directory, std::strlen(directory), absolute, sizeof directory_text.directory);
    directory_facts.directory = absolute;
  } else if (getcwd(absolute, sizeof directory_text.directory) != nullptr) {
    std::size_t used = std::strlen(absolute);
    bool here = std::strcmp(directory, ".") == 0;
    // Counts the slash, and the strict comparison leaves room for the NUL. A path that would not
    // fit is left as nullptr, not cut.
    if (here || used + 1 + std::strlen(directory) < sizeof directory_text.directory) {
      // Only the root has length 1 and already ends in a slash: "/" and "data" make "/data",
      // "/home" and "data" make "/home/data".
      if (!here) std::snprintf(absolute + used, sizeof directory_text.directory - used, "%s%s",
                               used > 1 ? "/" : "", directory);
      directory_facts.directory = absolute;
    }
  }

  char held_path[32];
  // This link leads to what the descriptor has open, even if the directory's name has since come
  // to mean something else.
  if (held >= 0) std::snprintf(held_path, sizeof held_path, "/proc/self/fd/%d", held);
  char resolved[PATH_MAX];
  if (realpath(held >= 0 ? held_path : directory, resolved) == nullptr) return directory_facts;
  // Up to 64 MB: a container may hold many thousand mounts.
  if (char* mountinfo = read_text_file("/proc/self/mountinfo", 64u << 20)) {
    if (mount_of(mountinfo, resolved, directory_text.file_system, sizeof directory_text.file_system,
                 directory_text.mount_source, sizeof directory_text.mount_source)) {
      directory_facts.file_system = directory_text.file_system;
      directory_facts.mount_source = directory_text.mount_source;
    }
    std::free(mountinfo);
  }
  // The fallback gives a name at best; mount_source stays nullptr.
  if (directory_facts.file_system == nullptr) {
    struct statfs file_system {};
    if (statfs(resolved, &file_system) == 0) directory_facts.file_system = file_system_by_magic(file_system.f_type);
  }
  return directory_facts;
}

std::size_t trimmed_model(const char* text, char* model, std::size_t capacity) {
  const char* start = text;
  while (*start == ' ' || *start == '\t' || *start == '\n') ++start;
  std::size_t length = std::strlen(start);
  while (length > 0 && (start[length - 1] == ' ' || start[length - 1] == '\t' || start[length - 1] == '\n')) --length;
  copy_text(start, length, model, capacity);
  // The length as stored, after any cut by copy_text; 0 tells the caller that the text was blank.
  return length < capacity ? length : capacity - 1;
}

// The model is that of the block device holding the file system that held lies on. It is kept in a
// static buffer, which the next call overwrites.
const char* device_model_of(int held) {
  static char model[256];
  struct stat status {};
  if (held < 0 || fstat(held, &status) != 0) return nullptr;
  // A partition's own entry has no model: its disk, the directory above it, has.
  const char* places[] = {"device/model", "../device/model"};
  for (const char* place : places) {
    char path[96];
    std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u/%s", major(status.st_dev), minor(status.st_dev), place);
    char* text = read_text_file(path, 4096);
    if (text == nullptr) continue;
    std::size_t length = trimmed_model(text, model, sizeof model);
    std::free(text);
    // A blank model counts as none, and the next place is tried.
    if (length > 0) return model;
  }
  return nullptr;
}

}  // namespace run_document
