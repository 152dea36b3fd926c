#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "runtime/platform.h"
#include "runtime/stream_internal.h"

namespace runtime {
namespace {

void unlink_from_list(Stream* stream) {
  pthread_mutex_lock(&open_streams_lock);
  for (Stream** link = &open_streams; *link != nullptr; link = &(*link)->next) {
    if (*link == stream) {
      *link = stream->next;
      break;
    }
  }
  pthread_mutex_unlock(&open_streams_lock);
}

}  // namespace

void free_stream(Stream* stream) {
  std::free(stream->buffer);
  std::free(stream->transfer);
  std::free(stream);
}

// Never asks the system to commit its cache to the medium.
int fflush(Stream* stream) {
  if (stream == nullptr) return stream_error;
  bool flushed = flush_buffer(stream);
  if (stream->last == LastOperation::writing || stream->last == LastOperation::reading)
    stream->last = LastOperation::flushed;
  return flushed ? 0 : stream_error;
}

int fsync(Stream* stream) {
  if (stream == nullptr || stream->standard) return stream_error;
  if (platform::sys_fsync(stream->handle) == 0) return 0;
  set_stream_error(stream, errno);
  return stream_error;
}

int fclose(Stream* stream) {
  if (stream == nullptr || stream->standard) return stream_error;
  bool flushed = flush_buffer(stream);
  bool closed = platform::sys_close(stream->handle) == 0;
  unlink_from_list(stream);
  free_stream(stream);
  return flushed && closed ? 0 : stream_error;
}

// The name is checked against the file the stream holds, so that a file some
// other process put at the name is never removed. Only calls a signal handler may make.
bool unlink_scratch(const Stream* stream) {
  struct stat named {};
  const char* name = name_in_directory(stream);
  if (fstatat(stream->directory, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (named.st_dev != stream->device || named.st_ino != stream->inode) return false;
  return platform::sys_unlinkat(stream->directory, name, 0) == 0;
}

void unlink_open_scratch_files() {
  for (Stream* stream = open_streams; stream != nullptr; stream = stream->next)
    if (stream->scratch) unlink_scratch(stream);
}

int fremove(Stream* stream) {
  if (stream == nullptr || !stream->scratch) return -1;
  stream->scratch = false;
  return unlink_scratch(stream) ? 0 : -1;
}

const char* stream_path(const Stream* stream) { return stream != nullptr ? stream->path : ""; }

// A scratch file still open at the end of the run goes with it, whatever ended the run.
void close_all_streams() {
  for (Stream* stream = open_streams; stream != nullptr;) {
    Stream* next = stream->next;
    if (stream->standard) {
      flush_buffer(stream);
    } else {
      fremove(stream);
      fclose(stream);
    }
    stream = next;
  }
}

int remove(const char* name) {
  if (name == nullptr) return -1;
  char trimmed[path_capacity];
  std::size_t length = std::strlen(name);
  while (length > 0 && name[length - 1] == ' ') --length;
  if (length >= sizeof trimmed) return -1;
  std::memcpy(trimmed, name, length);
  trimmed[length] = '\0';
  char path[path_capacity];
  FilePlace place;
  if (!expand_drive_name(trimmed, path, sizeof path) || !place_of(path, &place)) return -1;
  return platform::sys_unlinkat(place.directory, path + place.name_at, 0) == 0 ? 0 : -1;
}

}  // namespace runtime
