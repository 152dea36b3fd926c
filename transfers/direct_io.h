#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/streams.h"

// Direct I/O: transfers between the program's memory and the device with no
// file cache between. The device takes only whole logical blocks at block
// offsets, from memory aligned to its rule; everything that knows those rules
// is here, for every way of moving records.
namespace transfers {

// bytes rounded up to the alignment, aligned to it; release with std::free.
// nullptr when no memory is left.
void* allocate_aligned(std::size_t bytes, std::size_t alignment = runtime::direct_memory_alignment);

enum class DirectRefusal {
  none,
  open_failed,      // as without direct I/O: no such directory, no permission, ...
  not_supported,    // the file system keeps no device behind the file (tmpfs) or refuses O_DIRECT
  block_too_large,  // the device's logical block is larger than the smallest record
};

struct DirectFile {
  runtime::Stream* stream = nullptr;      // open with O_DIRECT when refusal is none
  DirectRefusal refusal = DirectRefusal::none;
  std::int32_t block_bytes = 0;           // offsets and lengths must be multiples of it
  std::size_t memory_alignment = runtime::direct_memory_alignment;  // for the record buffer
};

// Opens name with mode ("wb+") and O_DIRECT, then finds the device's block.
// A refused file is closed and deleted again, so a refusal leaves nothing
// behind. smallest_record is the smallest transfer
// the caller will make.
DirectFile open_direct(const char* name, const char* mode, std::int32_t smallest_record);

}  // namespace transfers
