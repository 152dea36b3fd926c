#include "transfers/direct_io.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include "runtime/platform.h"
#include "runtime/stream_internal.h"

namespace transfers {
namespace {

// The block every disk has taken since there were disks; the fallback when
// the kernel cannot tell the device's own.
constexpr std::int32_t classic_block = 512;

// File systems whose files live in memory: O_DIRECT may be accepted there, but
// there is no device behind the file to measure.
bool lives_in_memory(int handle) {
  struct statfs system {};
  if (runtime::platform::sys_fstatfs(handle, &system) != 0) return false;
  return system.f_type == TMPFS_MAGIC || system.f_type == RAMFS_MAGIC;
}

// The device's direct I/O rule for the open file: its offset and length
// block, and the memory alignment. block_bytes 0: no direct I/O here.
DirectFile direct_rule_of(int handle) {
  DirectFile rule;
  struct statx status {};
  bool told = runtime::platform::sys_statx(handle, "", AT_EMPTY_PATH, STATX_DIOALIGN, &status) == 0 &&
              (status.stx_mask & STATX_DIOALIGN) != 0;
  if (told) {
    rule.block_bytes = static_cast<std::int32_t>(status.stx_dio_offset_align);
    if (status.stx_dio_mem_align > rule.memory_alignment) rule.memory_alignment = status.stx_dio_mem_align;
  } else {
    rule.block_bytes = classic_block;
  }
  return rule;
}

}  // namespace

void* allocate_aligned(std::size_t bytes, std::size_t alignment) {
  std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
  return std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
}

DirectFile open_direct(const char* name, const char* mode, std::int32_t smallest_record) {
  DirectFile file;
  errno = 0;  // a name with no drive fails before any open, and says nothing
  file.stream = runtime::open_stream(name, mode, O_DIRECT);
  if (file.stream == nullptr) {
    // A file system that refuses the flag says EINVAL; the open took back the file it made.
    file.refusal = errno == EINVAL ? DirectRefusal::not_supported : DirectRefusal::open_failed;
    return file;
  }
  DirectFile rule = direct_rule_of(file.stream->handle);
  file.block_bytes = rule.block_bytes;
  file.memory_alignment = rule.memory_alignment;
  if (rule.block_bytes == 0 || lives_in_memory(file.stream->handle)) file.refusal = DirectRefusal::not_supported;
  else if (rule.block_bytes > smallest_record) file.refusal = DirectRefusal::block_too_large;
  if (file.refusal != DirectRefusal::none) {
    runtime::fremove(file.stream);
    runtime::fclose(file.stream);
    file.stream = nullptr;
  }
  return file;
}

}  // namespace transfers
