#include <cstring>
#include <unistd.h>

#include "runtime/platform.h"
#include "runtime/stream_internal.h"

namespace runtime {
namespace {

// Past the end, a writable stream is extended with zero bytes up to the offset.
bool extend_with_zeros(Stream* stream, off_t size, off_t offset) {
  char zeros[buffer_size] = {};
  while (size < offset) {
    off_t left = offset - size;
    std::size_t piece = left < static_cast<off_t>(buffer_size) ? static_cast<std::size_t>(left) : buffer_size;
    if (platform::sys_write(stream->handle, zeros, piece) != static_cast<ssize_t>(piece)) return false;
    size += static_cast<off_t>(piece);
  }
  return true;
}

}  // namespace

// From the start only: the size first, then the offset, two system calls.
int fseek(Stream* stream, long offset, int whence) {
  if (stream == nullptr || whence != seek_set || offset < 0) return -1;
  if (stream->buffer_fill > 0 && !flush_buffer(stream)) return -1;
  off_t size = platform::sys_lseek(stream->handle, 0, SEEK_END);
  if (size < 0) return -1;
  if (offset > size) {
    if ((stream->access & access_write) == 0 || !extend_with_zeros(stream, size, offset)) return -1;
  } else if (platform::sys_lseek(stream->handle, offset, SEEK_SET) < 0) {
    return -1;
  }
  stream->end_of_file = false;
  stream->last = LastOperation::positioned;
  return 0;
}

}  // namespace runtime
