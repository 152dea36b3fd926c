#pragma once
#include <cstddef>

// The runtime's own file streams and formatted output, carried straight on
// Linux system calls so that the system calls per record are exactly known.
namespace runtime {

struct Stream;

extern Stream* const standard_input;
extern Stream* const standard_output;
extern Stream* const standard_error;

inline constexpr int seek_set = 0;
inline constexpr int stream_error = -1;  // the EOF result of fflush and fclose

// Memory for direct transfers starts on this boundary, or on the device's
// own when that is larger; 4096 bytes satisfies every common device.
inline constexpr std::size_t direct_memory_alignment = 4096;

// Modes "wb+" (create or truncate, read and write, binary) and "a" (create or
// open, text, append). The name is a drive name "X:\NAME". nullptr on failure.
Stream* fopen(const char* name, const char* mode);

// Only buffer == nullptr is supported: the stream becomes unbuffered.
void setbuf(Stream* stream, char* buffer);

std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, Stream* stream);
std::size_t fread(void* buffer, std::size_t size, std::size_t count, Stream* stream);
int fseek(Stream* stream, long offset, int whence);
int fflush(Stream* stream);
// Commits the file's data and its metadata to the medium: one fsync. 0, or
// stream_error with the error indicator set and the reason noted.
int fsync(Stream* stream);
int fclose(Stream* stream);
int remove(const char* name);

// Removes the file of an open scratch stream ("wb+") while the stream still
// holds it, and only if its name still names that file; the stream stays open
// until fclose. 0, or -1 when the name was not removed.
int fremove(Stream* stream);

// Unlinks the files of every scratch stream still open; for a terminating signal.
void unlink_open_scratch_files();

// The path a stream's name was expanded to.
const char* stream_path(const Stream* stream);

int ferror(const Stream* stream);
int feof(const Stream* stream);

// The stream printf writes to: standard output, or standard error in a run
// whose standard output carries only its document.
Stream* console();
void set_console(Stream* stream);

// A %s given nullptr prints nothing.
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int fprintf(Stream* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The directory of drive X: ZY_DRIVE_X (X upper-cased), or "." when that is
// unset or empty; nullptr when the code is no letter.
const char* drive_directory(int letter);

// Expands "X:\NAME" to the path of NAME in drive X's directory (ZY_DRIVE_X, or
// the working directory). False when the name has no drive (errno untouched)
// or is too long (ENAMETOOLONG).
bool expand_drive_name(const char* name, char* path, std::size_t capacity);

// From now on every name is a plain path, taken as given, and no name is a
// drive name: for a front end that is handed directories, not drive letters.
void take_names_as_paths();

// The directory of the run's files, held open: one handle (O_PATH) on it,
// taken when a file is first named in it (or when a front end asks first,
// before it looks at the directory) and kept, through which every file of
// that directory is then created, opened, examined and removed. So the files
// of a run stay in the directory it started in, and none is left behind,
// when the directory is renamed or its name made a link elsewhere meanwhile.
// The directory is named as in a file's expanded path (ZY_DRIVE_X, or what
// the front end was handed); a directory named otherwise takes the place of
// the one held. The handle, or -1 with errno when it cannot be opened.
int hold_directory(const char* directory);

}  // namespace runtime
