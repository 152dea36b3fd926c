#pragma once
#include <cstddef>
#include <pthread.h>
#include <sys/types.h>

#include "runtime/streams.h"

namespace runtime {

inline constexpr std::size_t transfer_area_size = 8192;
inline constexpr std::size_t buffer_size = 4096;
inline constexpr std::size_t path_capacity = 4096;  // PATH_MAX

enum class Buffering { full, line, none };
enum class LastOperation { none, reading, writing, positioned, flushed };

// Access bits from the mode text.
enum : unsigned { access_read = 1, access_write = 2, access_append = 4 };

struct Stream {
  int handle = -1;
  char path[path_capacity] = {};  // for what the run says of the file
  // Where the file is reached: the held handle of its directory, and its name there.
  int directory = -1;
  std::size_t name_at = 0;        // the name's offset in path
  bool binary = false;
  bool direct = false;         // O_DIRECT: each read is one call straight into the caller's buffer
  bool standard = false;       // never closed, never translated: console text uses LF alone
  unsigned access = 0;
  Buffering buffering = Buffering::full;
  char* buffer = nullptr;      // buffer_size bytes while buffered
  std::size_t buffer_fill = 0;
  char* transfer = nullptr;    // transfer_area_size bytes for every stream on a file
  bool error = false;
  int error_number = 0;        // errno of the failure that set the error indicator, 0 for none
  bool end_of_file = false;
  LastOperation last = LastOperation::none;
  // A scratch stream ("wb+") holds the file it created or emptied under an
  // exclusive lock, and the file is removed on every way out of the run.
  bool scratch = false;
  dev_t device = 0;            // the file the stream holds, to know its name still names it
  ino_t inode = 0;
  // An append stream's file length before its first text, and whether that
  // text begins over an end-of-file mark: a failed write puts the file back as it was.
  off_t append_start = -1;
  bool mark_trimmed = false;
  Stream* next = nullptr;
};

// The file's name in its directory.
inline const char* name_in_directory(const Stream* stream) { return stream->path + stream->name_at; }

// fopen with more open flags (O_DIRECT).
Stream* open_stream(const char* name, const char* mode, int extra_flags);

// A file's expanded path split into its directory, held open (hold_directory),
// and its name in it: the part after the last slash. False when the directory
// cannot be opened, errno set.
struct FilePlace {
  int directory = -1;
  std::size_t name_at = 0;
};
bool place_of(const char* path, FilePlace* place);

// Every open stream, the standard ones included. Threads that open and close
// streams at once (the jobs of a disk run) change the list under the lock;
// a signal's removal of the scratch files reads it without. The lock is the
// C library's own, so the programs need no C++ runtime library loaded.
extern Stream* open_streams;
extern pthread_mutex_t open_streams_lock;

// Writes the buffer's pending bytes out; false (and the error indicator) on failure.
bool flush_buffer(Stream* stream);

// Writes bytes as one system call for binary streams, translated LF to CR LF
// through the transfer area for text streams on files. True when all were written.
bool write_through(Stream* stream, const char* bytes, std::size_t count);

// Hands bytes to the stream: straight through when unbuffered, into the buffer otherwise.
bool put_bytes(Stream* stream, const char* bytes, std::size_t count);

// Sets the error indicator with the reason: a failure of this stream's file.
void set_stream_error(Stream* stream, int error_number);

// Unlinks a scratch stream's file if its name still names the file the stream
// holds; safe in a signal handler. True when the name is gone.
bool unlink_scratch(const Stream* stream);


// Releases a stream record with its buffer and transfer area.
void free_stream(Stream* stream);

// Puts the three standard streams at the head of the list; start-up calls it.
void link_standard_streams();

// Flushes and closes every open stream but the standard ones; flushes those.
void close_all_streams();

}  // namespace runtime
