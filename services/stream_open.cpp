/*
 * Turns a mode string and a drive name into an open Stream and links it at the head of the
 * open_streams list. fopen passes through open_stream, which parses the mode, allocates the stream
 * with its two buffers, expands the name to a path and only then opens the file. A failure at one
 * of these steps yields nullptr with nothing linked. The remaining functions drop a stream's
 * buffering and report its error and end-of-file state.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "services/direct_io.h"
#include "services/platform.h"
#include "services/stream_internal.h"

namespace services {
namespace {

constexpr char end_of_file_mark = 0x1A;

struct OpenMode {
  bool valid = false;
  bool binary = false;
  unsigned access = 0;
  int flags = 0;
};

OpenMode parse_mode(const char* mode) {
  OpenMode parsed;
  if (mode == nullptr) return parsed;
  switch (mode[0]) {
    case 'r': parsed.access = access_read; break;
    case 'w': parsed.access = access_write; parsed.flags = O_CREAT | O_TRUNC; break;
    case 'a': parsed.access = access_write | access_append; parsed.flags = O_CREAT | O_APPEND; break;
    default: return parsed;
  }
  // Characters other than '+' and 'b' are skipped without making the mode invalid, and their order
  // is free: "wb+" and "w+b" parse alike.
  for (const char* at = mode + 1; *at != '\0'; ++at) {
    if (*at == '+') parsed.access |= access_read | access_write;
    else if (*at == 'b') parsed.binary = true;
  }
  // Appending text streams read their last byte to trim an end-of-file mark,
  // so they are opened for reading too. No stream follows a symbolic link.
  bool read_write = (parsed.access & access_read) != 0 || (parsed.access & access_append) != 0;
  parsed.flags |= (read_write ? O_RDWR : O_WRONLY) | O_CLOEXEC | O_NOFOLLOW;
  // Plain "r" also counts as read_write above, so without this line it would ask for O_RDWR and
  // fail on a file the user may only read.
  if (parsed.access == access_read) parsed.flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW;
  parsed.valid = true;
  return parsed;
}

// Too many open files: raise the soft limit by 64, up to the hard limit.
bool raise_handle_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return false;
  // With a soft limit of 1000 and a hard limit of 4096 the new soft limit is 1064; with 1024 and
  // 1050 it is 1050.
  limit.rlim_cur = limit.rlim_cur + 64 < limit.rlim_max ? limit.rlim_cur + 64 : limit.rlim_max;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

int open_handle(const char* path, int flags) {
  int handle = platform::sys_open(path, flags, 0666);
  if (handle < 0 && errno == EMFILE && raise_handle_limit()) handle = platform::sys_open(path, flags, 0666);
  return handle;
}

// Appended text follows the earlier text directly, without the old end-of-file mark.
void trim_end_of_file_mark(int handle) {
  // A 10-byte file ending in the mark has it at offset 9 and is cut to 9 bytes. An empty file
  // returns early, since size - 1 would be negative.
  off_t size = platform::sys_lseek(handle, 0, SEEK_END);
  if (size <= 0) return;
  char last = 0;
  if (platform::sys_lseek(handle, size - 1, SEEK_SET) < 0) return;
  if (platform::sys_read(handle, &last, 1) == 1 && last == end_of_file_mark)
    platform::sys_ftruncate(handle, size - 1);
}

}  // namespace

Stream* open_streams = nullptr;

const char* drive_directory(int letter) {
  bool is_letter = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
  if (!is_letter) return nullptr;
  char variable[] = "ZY_DRIVE_X";
  // Index 9 is the final X of the template, so 'c' and 'C' both look up ZY_DRIVE_C.
  variable[9] = static_cast<char>(letter >= 'a' ? letter - 'a' + 'A' : letter);
  const char* directory = std::getenv(variable);
  return directory == nullptr || directory[0] == '\0' ? "." : directory;
}

bool expand_drive_name(const char* name, char* path, std::size_t capacity) {
  // The tests run left to right and stop at the terminator, so a name shorter than three
  // characters is never read past its end.
  if (name == nullptr || name[0] == '\0' || name[1] != ':' || name[2] != '\\') return false;
  const char* directory = drive_directory(static_cast<unsigned char>(name[0]));
  if (directory == nullptr) return false;
  std::size_t used = std::strlen(directory);
  std::size_t rest = std::strlen(name + 3);
  // The two ones are the slash and the terminator: "C:\A\B.TXT" under "." needs 1 + 1 + 7 + 1 = 10
  // bytes and becomes "./A/B.TXT".
  if (used + 1 + rest + 1 > capacity) return false;
  std::memcpy(path, directory, used);
  path[used++] = '/';
  for (const char* at = name + 3; *at != '\0'; ++at) path[used++] = *at == '\\' ? '/' : *at;
  path[used] = '\0';
  return true;
}

Stream* fopen(const char* name, const char* mode) { return open_stream(name, mode, 0); }

Stream* open_stream(const char* name, const char* mode, int extra_flags) {
  OpenMode parsed = parse_mode(mode);
  if (!parsed.valid) return nullptr;
  parsed.flags |= extra_flags;
  auto* stream = static_cast<Stream*>(std::calloc(1, sizeof(Stream)));
  if (stream == nullptr) return nullptr;
  *stream = Stream{};
  // Aligned, so that a transfer through it is one a direct stream's device accepts.
  stream->transfer = static_cast<char*>(std::aligned_alloc(direct_memory_alignment, transfer_area_size));
  stream->buffer = static_cast<char*>(std::malloc(buffer_size));
  // A failed open leaves no half-built stream behind.
  if (stream->transfer == nullptr || stream->buffer == nullptr ||
      !expand_drive_name(name, stream->path, sizeof stream->path) ||
      (stream->handle = open_handle(stream->path, parsed.flags)) < 0) {
    // The open is the last of the tests above, so "w" cannot truncate a file when a buffer or the
    // path has already failed.
    free_stream(stream);
    return nullptr;
  }
  stream->binary = parsed.binary;
  // parse_mode never sets O_DIRECT, so a stream is direct only when the caller passes it in
  // extra_flags.
  stream->direct = (parsed.flags & O_DIRECT) != 0;
  stream->access = parsed.access;
  if (!parsed.binary && (parsed.access & access_append) != 0) trim_end_of_file_mark(stream->handle);
  // "w" starts at 0 by the truncation; "a" writes at the end by O_APPEND.
  stream->next = open_streams;
  open_streams = stream;
  return stream;
}

void setbuf(Stream* stream, char* buffer) {
  if (stream == nullptr || buffer != nullptr) return;
  // Pending bytes must go out before the buffer that holds them is released.
  if (stream->buffer_fill > 0) flush_buffer(stream);
  // The standard streams' buffers are static arrays, not heap memory, and must not reach free.
  if (!stream->standard) std::free(stream->buffer);
  stream->buffer = nullptr;
  stream->buffer_fill = 0;
  stream->buffering = Buffering::none;
}

int ferror(const Stream* stream) { return stream != nullptr && stream->error ? 1 : 0; }

int feof(const Stream* stream) { return stream != nullptr && stream->end_of_file ? 1 : 0; }

}  // namespace services
