#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/failure.h"
#include "runtime/platform.h"
#include "runtime/stream_internal.h"
#include "runtime/termination.h"

namespace runtime {
namespace {

constexpr char end_of_file_mark = 0x1A;
constexpr int lock_wait_tries = 1000;        // 10 ms apart: another run's append takes far less
constexpr long lock_wait_ns = 10 * 1000000L;

struct OpenMode {
  bool valid = false;
  bool binary = false;
  unsigned access = 0;
  int flags = 0;  // the access flags; how the file is created is up to its kind of stream
};

OpenMode parse_mode(const char* mode) {
  OpenMode parsed;
  if (mode == nullptr) return parsed;
  switch (mode[0]) {
    case 'r': parsed.access = access_read; break;
    case 'w': parsed.access = access_write; break;
    case 'a': parsed.access = access_write | access_append; parsed.flags = O_APPEND; break;
    default: return parsed;
  }
  for (const char* at = mode + 1; *at != '\0'; ++at) {
    if (*at == '+') parsed.access |= access_read | access_write;
    else if (*at == 'b') parsed.binary = true;
  }
  // Appending text streams read their last byte to trim an end-of-file mark,
  // so they are opened for reading too.
  bool read_write = (parsed.access & access_read) != 0 || (parsed.access & access_append) != 0;
  parsed.flags |= read_write ? O_RDWR : O_WRONLY;
  if (parsed.access == access_read) parsed.flags = O_RDONLY;
  parsed.valid = true;
  return parsed;
}

// Too many open files: raise the soft limit by 64, up to the hard limit.
bool raise_handle_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return false;
  limit.rlim_cur = limit.rlim_cur + 64 < limit.rlim_max ? limit.rlim_cur + 64 : limit.rlim_max;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// The open, tried once more after raising the limit when too many files are open.
int open_retrying(int directory, const char* name, int flags) {
  int handle = platform::sys_openat(directory, name, flags, 0666);
  if (handle < 0 && errno == EMFILE && raise_handle_limit()) handle = platform::sys_openat(directory, name, flags, 0666);
  return handle;
}

// No stream takes a terminal or waits for a FIFO's other end, and none
// follows a symbolic link but a log's link that log_link_refusal lets through.
int open_handle(const Stream* stream, int flags, bool follow_link = false) {
  flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow_link ? 0 : O_NOFOLLOW);
  return open_retrying(stream->directory, name_in_directory(stream), flags);
}

struct OpenedFile {
  int handle = -1;
  bool created = false;  // by this open; on a failure, whether the failed try was the creating one
};

// Creates the file exclusively or, when one is there, opens it; a name that
// changes in between is tried again.
OpenedFile open_new_or_existing(const Stream* stream, int flags) {
  bool create = true;
  for (int tries = 0; tries < 4; ++tries, create = !create) {
    int handle = open_handle(stream, create ? flags | O_CREAT | O_EXCL : flags);
    if (handle >= 0) return {handle, create};
    if (errno != (create ? EEXIST : ENOENT)) return {-1, create};
  }
  return {};
}

// Why the opened file cannot be the stream's: nullptr when it is a regular file
// (of one link, for a scratch file). errno is set when fstat itself failed.
const char* refusal_of(int handle, bool scratch, struct stat& status) {
  if (platform::sys_fstat(handle, &status) != 0) return std::strerror(errno);
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  if (scratch && status.st_nlink > 1) return "has other links";
  return nullptr;
}

// Clears O_NONBLOCK, and the other flags given.
bool clear_flags(int handle, int more = 0) {
  int flags = platform::sys_fcntl(handle, F_GETFL, 0);
  return flags >= 0 && platform::sys_fcntl(handle, F_SETFL, flags & ~(O_NONBLOCK | more)) == 0;
}

// Some network and FUSE file systems refuse locks altogether. The run itself
// needs none (the lock only keeps a second run off), so it goes on without,
// and says so once.
bool lock_unsupported(int error_number) {
  return error_number == ENOLCK || error_number == EOPNOTSUPP || error_number == ENOSYS;
}

void tell_running_unlocked(const char* path, int error_number) {
  static bool told = false;
  if (told) return;
  told = true;
  char text[160];
  std::snprintf(text, sizeof text, "the file system refuses locks (%s); the run goes on without them",
                std::strerror(error_number));
  print_path_line(program_name(), path, text);
}

// Another run's append holds the log only for a moment; a lock held for long
// is no run of ours, and the report goes to the screen instead of waiting on it.
bool lock_for_append(const char* path, int handle, bool* locked) {
  *locked = false;
  for (int tries = 0;; ++tries) {
    if (platform::sys_flock(handle, LOCK_EX | LOCK_NB) == 0) {
      *locked = true;
      return true;
    }
    if (lock_unsupported(errno)) {
      tell_running_unlocked(path, errno);
      return true;
    }
    if (errno != EWOULDBLOCK || tries == lock_wait_tries) return false;
    timespec pause{0, lock_wait_ns};
    nanosleep(&pause, nullptr);
  }
}

// Appended text follows the earlier text directly, without the old end-of-file
// mark. The mark is not cut off first: the file is left positioned on it, and
// the first write covers it, so the log is never seen (or left, by a run that
// ends in between) without both the mark and the new text.
bool position_over_end_of_file_mark(int handle, off_t size) {
  char last = 0;
  if (size <= 0 || platform::sys_lseek(handle, size - 1, SEEK_SET) < 0) return false;
  return platform::sys_read(handle, &last, 1) == 1 && last == end_of_file_mark &&
         platform::sys_lseek(handle, size - 1, SEEK_SET) == size - 1;
}

// The reason the open failed is noted; the handle, if any, is closed.
int refuse(int handle, const char* path, const char* reason) {
  int error_number = errno;
  if (handle >= 0) platform::sys_close(handle);
  if (reason != nullptr) note_refusal(path, reason);
  else note_failure(path, error_number);
  errno = error_number;
  return -1;
}

// A refused scratch file that this open created goes again, so that no empty
// file is left for every later run to meet.
int refuse_scratch(const OpenedFile& file, const Stream* stream, const char* reason) {
  int error_number = errno;
  if (file.created) platform::sys_unlinkat(stream->directory, name_in_directory(stream), 0);
  errno = error_number;
  return refuse(file.handle, stream->path, reason);
}

// Why a stale file at the scratch file's name is not the run's to empty:
// another user's file (one that everyone may write, in a shared directory
// such as /tmp, say) is that user's data. nullptr: it is the user's own.
const char* stale_file_refusal(const struct stat& status) {
  return status.st_uid != geteuid() ? "owned by another user" : nullptr;
}

// A scratch file is the run's own: created new (or, when a stale one is there,
// opened without truncation, checked to be the user's own regular file of one
// name, and only then emptied), and held under a lock that a second run cannot take.
int open_scratch_file(Stream* stream, int flags) {
  OpenedFile file = open_new_or_existing(stream, flags);
  // A file system that refuses a flag (O_DIRECT) does so after making the new file.
  if (file.handle < 0 && file.created && errno == EINVAL) {
    platform::sys_unlinkat(stream->directory, name_in_directory(stream), 0);
    errno = EINVAL;
  }
  if (file.handle < 0) return refuse(-1, stream->path, nullptr);
  struct stat status {};
  const char* reason = refusal_of(file.handle, true, status);
  if (reason == nullptr && !file.created) reason = stale_file_refusal(status);
  if (reason != nullptr) return refuse_scratch(file, stream, reason);
  if (!clear_flags(file.handle)) return refuse_scratch(file, stream, nullptr);
  if (platform::sys_flock(file.handle, LOCK_EX | LOCK_NB) != 0) {
    if (!lock_unsupported(errno))
      return refuse_scratch(file, stream, errno == EWOULDBLOCK ? "in use by another run" : nullptr);
    tell_running_unlocked(stream->path, errno);
  }
  if (!file.created && platform::sys_ftruncate(file.handle, 0) != 0) return refuse(file.handle, stream->path, nullptr);
  stream->scratch = true;
  stream->device = status.st_dev;
  stream->inode = status.st_ino;
  return file.handle;
}

// A log that is a symbolic link (to a central log, say) is followed when the
// link is the user's own or root's and no one else can have put it there:
// its directory is not writable by everyone, or sticky, so that others can
// neither plant nor replace a link in it. nullptr: follow it.
bool is_symbolic_link(const Stream* stream) {
  int error_number = errno;
  struct stat link {};
  bool is_link = fstatat(stream->directory, name_in_directory(stream), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISLNK(link.st_mode);
  errno = error_number;
  return is_link;
}

const char* log_link_refusal(const Stream* stream) {
  struct stat link {};
  if (fstatat(stream->directory, name_in_directory(stream), &link, AT_SYMLINK_NOFOLLOW) != 0)
    return std::strerror(errno);
  if (link.st_uid != geteuid() && link.st_uid != 0) return "a symbolic link owned by another user";
  // The link's directory is the one held: the name has no slash in it.
  struct stat parent {};
  if (fstat(stream->directory, &parent) != 0) return std::strerror(errno);
  if ((parent.st_mode & S_IWOTH) != 0 && (parent.st_mode & S_ISVTX) == 0)
    return "a symbolic link in a directory that everyone may change";
  return nullptr;
}

// A log is appended to under an exclusive lock, held until the stream is
// closed, so that the trim of the end-of-file mark and the append of one run
// never interleave with another's. A log that may be written but not read
// is appended to without the trim. Over a mark, the stream writes where the
// mark is, without O_APPEND: the lock keeps every other run out meanwhile.
int open_log_file(Stream* stream, int flags) {
  OpenedFile file{open_handle(stream, flags | O_CREAT), false};
  bool follow_link = false;
  // ELOOP for a link; EACCES where the system itself protects links in sticky directories.
  if (file.handle < 0 && (errno == ELOOP || errno == EACCES) && is_symbolic_link(stream)) {
    if (const char* reason = log_link_refusal(stream)) return refuse(-1, stream->path, reason);
    follow_link = true;
    file.handle = open_handle(stream, flags | O_CREAT, follow_link);
  }
  bool readable = true;
  if (file.handle < 0 && errno == EACCES && (flags & O_ACCMODE) == O_RDWR) {
    file.handle = open_handle(stream, (flags & ~O_ACCMODE) | O_WRONLY | O_CREAT, follow_link);
    readable = false;
  }
  if (file.handle < 0) return refuse(-1, stream->path, nullptr);
  struct stat status {};
  if (const char* reason = refusal_of(file.handle, false, status)) return refuse(file.handle, stream->path, reason);
  bool locked = false;
  if (!lock_for_append(stream->path, file.handle, &locked))
    return refuse(file.handle, stream->path, errno == EWOULDBLOCK ? "in use by another run" : nullptr);
  // The length counts only once the lock is held: another run may have appended meanwhile.
  if (platform::sys_fstat(file.handle, &status) != 0) return refuse(file.handle, stream->path, nullptr);
  off_t size = status.st_size;
  stream->mark_trimmed = readable && !stream->binary && position_over_end_of_file_mark(file.handle, size);
  stream->append_start = stream->mark_trimmed ? size - 1 : size;
  // Without the lock another run may append at the same time: the mark is cut
  // first and every write goes to the end, so that no block overwrites another.
  if (stream->mark_trimmed && !locked && platform::sys_ftruncate(file.handle, size - 1) != 0)
    return refuse(file.handle, stream->path, nullptr);
  bool over_mark = stream->mark_trimmed && locked;
  if (!clear_flags(file.handle, over_mark ? O_APPEND : 0)) return refuse(file.handle, stream->path, nullptr);
  return file.handle;
}

int open_existing_file(Stream* stream, int flags) {
  int handle = open_handle(stream, flags);
  if (handle < 0) return refuse(-1, stream->path, nullptr);
  struct stat status {};
  if (const char* reason = refusal_of(handle, false, status)) return refuse(handle, stream->path, reason);
  if (!clear_flags(handle)) return refuse(handle, stream->path, nullptr);
  return handle;
}

}  // namespace

Stream* open_streams = nullptr;
pthread_mutex_t open_streams_lock = PTHREAD_MUTEX_INITIALIZER;

namespace {

bool names_are_paths = false;

struct HeldDirectory {
  int handle = -1;
  char path[path_capacity] = {};
};
HeldDirectory held_directory;
pthread_mutex_t held_directory_lock = PTHREAD_MUTEX_INITIALIZER;

bool used_by_a_stream(int directory) {
  bool used = false;
  pthread_mutex_lock(&open_streams_lock);
  for (Stream* stream = open_streams; stream != nullptr && !used; stream = stream->next)
    used = stream->directory == directory;
  pthread_mutex_unlock(&open_streams_lock);
  return used;
}

}  // namespace

void take_names_as_paths() { names_are_paths = true; }

int hold_directory(const char* directory) {
  if (std::strlen(directory) >= path_capacity) {
    errno = ENAMETOOLONG;
    return -1;
  }
  pthread_mutex_lock(&held_directory_lock);
  int handle = held_directory.handle;
  if (handle < 0 || std::strcmp(held_directory.path, directory) != 0) {
    // O_PATH reads nothing through the handle and asks nothing of the
    // directory itself; what it is shows at the first file opened in it.
    handle = open_retrying(AT_FDCWD, directory, O_PATH | O_CLOEXEC);
    int error_number = errno;
    if (handle >= 0) {
      if (held_directory.handle >= 0 && !used_by_a_stream(held_directory.handle))
        platform::sys_close(held_directory.handle);
      held_directory.handle = handle;
      std::strcpy(held_directory.path, directory);
    }
    errno = error_number;
  }
  pthread_mutex_unlock(&held_directory_lock);
  return handle;
}

bool place_of(const char* path, FilePlace* place) {
  char directory[path_capacity] = ".";
  const char* slash = std::strrchr(path, '/');
  if (slash != nullptr) {
    std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    std::memcpy(directory, path, length);
    directory[length] = '\0';
  }
  place->name_at = slash != nullptr ? static_cast<std::size_t>(slash + 1 - path) : 0;
  place->directory = hold_directory(directory);
  return place->directory >= 0;
}

const char* drive_directory(int letter) {
  bool is_letter = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
  if (!is_letter) return nullptr;
  char variable[] = "ZY_DRIVE_X";
  variable[9] = static_cast<char>(letter >= 'a' ? letter - 'a' + 'A' : letter);
  const char* directory = std::getenv(variable);
  return directory == nullptr || directory[0] == '\0' ? "." : directory;
}

bool expand_drive_name(const char* name, char* path, std::size_t capacity) {
  if (names_are_paths && name != nullptr && name[0] != '\0') {
    if (std::strlen(name) + 1 > capacity) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::memcpy(path, name, std::strlen(name) + 1);
    return true;
  }
  if (name == nullptr || name[0] == '\0' || name[1] != ':' || name[2] != '\\') return false;
  const char* directory = drive_directory(static_cast<unsigned char>(name[0]));
  if (directory == nullptr) return false;
  std::size_t used = std::strlen(directory);
  std::size_t rest = std::strlen(name + 3);
  if (used + 1 + rest + 1 > capacity) {
    errno = ENAMETOOLONG;
    return false;
  }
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
  char path[path_capacity];
  int error_before = errno;
  errno = 0;
  if (!expand_drive_name(name, path, sizeof path)) {
    // A name with no drive fails before any open and leaves errno as it was.
    if (errno == ENAMETOOLONG) note_failure(name, errno);
    else note_refusal(name, "not a drive letter");
    if (errno == 0) errno = error_before;
    return nullptr;
  }
  errno = error_before;
  FilePlace place;
  if (!place_of(path, &place)) {
    note_failure(path, errno);
    return nullptr;
  }
  // A failed open leaves no half-built stream behind, and says why it failed.
  auto* stream = static_cast<Stream*>(std::calloc(1, sizeof(Stream)));
  if (stream == nullptr) {
    note_failure(path, ENOMEM);
    return nullptr;
  }
  *stream = Stream{};
  std::memcpy(stream->path, path, sizeof path);
  stream->directory = place.directory;
  stream->name_at = place.name_at;
  stream->binary = parsed.binary;
  stream->access = parsed.access;
  stream->direct = (parsed.flags & O_DIRECT) != 0;
  // Aligned, so that a transfer through it is one a direct stream's device accepts.
  stream->transfer = static_cast<char*>(std::aligned_alloc(direct_memory_alignment, transfer_area_size));
  stream->buffer = static_cast<char*>(std::malloc(buffer_size));
  if (stream->transfer == nullptr || stream->buffer == nullptr) {
    note_failure(path, ENOMEM);
    free_stream(stream);
    return nullptr;
  }
  // A terminating signal between the exclusive create of a scratch file and
  // the stream's place in the list, where the signal's removal finds it,
  // would leave the new file behind: the signal waits until then.
  bool scratch = mode[0] == 'w';
  if (scratch) hold_termination();
  // "w" starts at 0, empty; "a" writes at the end.
  switch (mode[0]) {
    case 'w': stream->handle = open_scratch_file(stream, parsed.flags); break;
    case 'a': stream->handle = open_log_file(stream, parsed.flags); break;
    default: stream->handle = open_existing_file(stream, parsed.flags); break;
  }
  bool opened = stream->handle >= 0;
  if (opened) {
    pthread_mutex_lock(&open_streams_lock);
    stream->next = open_streams;
    open_streams = stream;
    pthread_mutex_unlock(&open_streams_lock);
  } else {
    free_stream(stream);
  }
  if (scratch) release_termination();
  return opened ? stream : nullptr;
}

void setbuf(Stream* stream, char* buffer) {
  if (stream == nullptr || buffer != nullptr) return;
  if (stream->buffer_fill > 0) flush_buffer(stream);
  if (!stream->standard) std::free(stream->buffer);
  stream->buffer = nullptr;
  stream->buffer_fill = 0;
  stream->buffering = Buffering::none;
}

int ferror(const Stream* stream) { return stream != nullptr && stream->error ? 1 : 0; }

int feof(const Stream* stream) { return stream != nullptr && stream->end_of_file ? 1 : 0; }

}  // namespace runtime
