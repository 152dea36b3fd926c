#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "runtime/failure.h"
#include "runtime/platform.h"
#include "runtime/stream_internal.h"

namespace runtime {
namespace {

char standard_output_buffer[buffer_size];
char standard_error_buffer[buffer_size];

Stream standard_streams[3] = {
    {.handle = 0, .standard = true, .access = access_read},
    {.handle = 1, .standard = true, .access = access_write, .buffer = standard_output_buffer},
    {.handle = 2, .standard = true, .access = access_write, .buffering = Buffering::line,
     .buffer = standard_error_buffer},
};

// A console write is carried whole: a terminal or pipe may take it in parts,
// and a signal held while a document is written interrupts a write that waits.
bool write_all(int handle, const char* bytes, std::size_t count, int& error_number) {
  while (count > 0) {
    ssize_t put = platform::sys_write(handle, bytes, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      error_number = put < 0 ? errno : EIO;
      return false;
    }
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

// One system write, never a loop. When it comes back short, the rest is tried
// once more only to learn why (a full disk, a file-size limit); the write has
// failed either way.
bool write_once(int handle, const char* bytes, std::size_t count, int& error_number) {
  ssize_t put = platform::sys_write(handle, bytes, count);
  if (put == static_cast<ssize_t>(count)) return true;
  error_number = put < 0 ? errno : 0;
  if (put >= 0 && platform::sys_write(handle, bytes + put, count - static_cast<std::size_t>(put)) < 0)
    error_number = errno;
  return false;
}

bool write_translated(Stream* stream, const char* bytes, std::size_t count, int& error_number) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (used + 2 > transfer_area_size) {
      if (!write_once(stream->handle, stream->transfer, used, error_number)) return false;
      used = 0;
    }
    if (bytes[i] == '\n') stream->transfer[used++] = '\r';
    stream->transfer[used++] = bytes[i];
  }
  return used == 0 || write_once(stream->handle, stream->transfer, used, error_number);
}

// A failed append leaves the file as it was before the stream's first text:
// cut back to that length, the end-of-file mark the text began over put back
// where it was.
void cut_back_append(Stream* stream) {
  if (stream->append_start < 0 || platform::sys_ftruncate(stream->handle, stream->append_start) != 0) return;
  if (stream->mark_trimmed) {
    const char mark = 0x1A;
    if (platform::sys_lseek(stream->handle, stream->append_start, SEEK_SET) == stream->append_start &&
        platform::sys_write(stream->handle, &mark, 1) == 1)
      stream->mark_trimmed = false;
  }
}

// The first write direction rule: no write straight after a read that has not met the end.
bool may_write(Stream* stream) {
  if (stream->error || (stream->access & access_write) == 0) return false;
  if (stream->last == LastOperation::reading && !stream->end_of_file) {
    stream->error = true;
    return false;
  }
  return true;
}

}  // namespace

Stream* const standard_input = &standard_streams[0];
Stream* const standard_output = &standard_streams[1];
Stream* const standard_error = &standard_streams[2];

// Links the standard streams into the list before anything is opened.
void link_standard_streams() {
  if (isatty(1)) standard_output->buffering = Buffering::line;
  standard_streams[1].next = &standard_streams[2];
  standard_streams[0].next = &standard_streams[1];
  open_streams = &standard_streams[0];
}

void set_stream_error(Stream* stream, int error_number) {
  stream->error = true;
  stream->error_number = error_number;
  // The console's own failures are told at the end of the run, not as the run's failure.
  if (stream->standard) return;
  if (error_number != 0) note_failure(stream->path, error_number);
  else note_refusal(stream->path, "short transfer");
}

bool write_through(Stream* stream, const char* bytes, std::size_t count) {
  bool written;
  int error_number = 0;
  if (stream->standard) written = write_all(stream->handle, bytes, count, error_number);
  else if (stream->binary) written = write_once(stream->handle, bytes, count, error_number);
  else written = write_translated(stream, bytes, count, error_number);
  if (!written) {
    set_stream_error(stream, error_number);
    cut_back_append(stream);
  }
  return written;
}

bool flush_buffer(Stream* stream) {
  if (stream->buffer_fill == 0) return !stream->error;
  std::size_t pending = stream->buffer_fill;
  stream->buffer_fill = 0;
  return write_through(stream, stream->buffer, pending);
}

bool put_bytes(Stream* stream, const char* bytes, std::size_t count) {
  if (!may_write(stream)) return false;
  stream->last = LastOperation::writing;
  if (stream->buffering == Buffering::none || stream->buffer == nullptr) return write_through(stream, bytes, count);
  while (count > 0) {
    std::size_t room = buffer_size - stream->buffer_fill;
    std::size_t take = count < room ? count : room;
    std::memcpy(stream->buffer + stream->buffer_fill, bytes, take);
    stream->buffer_fill += take;
    bytes += take;
    count -= take;
    if (stream->buffer_fill == buffer_size && !flush_buffer(stream)) return false;
  }
  if (stream->buffering == Buffering::line && std::memchr(stream->buffer, '\n', stream->buffer_fill) != nullptr)
    return flush_buffer(stream);
  return true;
}

std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, Stream* stream) {
  if (stream == nullptr || size == 0 || count == 0) return 0;
  return put_bytes(stream, static_cast<const char*>(buffer), size * count) ? count : 0;
}

std::size_t fread(void* buffer, std::size_t size, std::size_t count, Stream* stream) {
  if (stream == nullptr || size == 0 || count == 0 || stream->error || (stream->access & access_read) == 0 ||
      stream->transfer == nullptr)
    return 0;
  if (stream->last == LastOperation::writing) {
    stream->error = true;
    return 0;
  }
  // Pieces of at most one transfer area, each one system read copied out. A
  // direct stream reads the whole request with one call into the caller's
  // buffer, so that a record is one device transfer of its own size.
  auto* into = static_cast<char*>(buffer);
  std::size_t wanted = size * count;
  std::size_t delivered = 0;
  while (delivered < wanted) {
    std::size_t piece = wanted - delivered;
    if (!stream->direct && piece > transfer_area_size) piece = transfer_area_size;
    char* landing = stream->direct ? into + delivered : stream->transfer;
    ssize_t got = platform::sys_read(stream->handle, landing, piece);
    if (got == 0) {
      stream->end_of_file = true;
      if (!stream->standard) note_refusal(stream->path, "file ended early");
      break;
    }
    if (got < 0) {
      set_stream_error(stream, errno);
      break;
    }
    if (!stream->direct) std::memcpy(into + delivered, stream->transfer, static_cast<std::size_t>(got));
    delivered += static_cast<std::size_t>(got);
  }
  if (delivered > 0) stream->last = LastOperation::reading;
  return delivered / size;
}

}  // namespace runtime
