// The host's file system calls, where the host edition meets the
// operating system (and host_break.h, for the signals that stop a run).
// The rest of the host layer works on DOS paths and calls the wrappers in
// dos_file.h; only the host files (host_fs-posix.cc, host_fs-win32.cc,
// break-posix.cc, break-win32.cc) include the system headers. Every
// call that can fail returns 0 or the error number, and gives what it
// found through its last arguments; nothing above reads errno.
#pragma once

#include <cstddef>
#include <cstdint>

// How a file is opened; the binary and text layers name these, the host maps
// them onto its own flags.
enum HostOpenMode {
  OPEN_READ_FILE,     // read only, a regular file (or a folder, whose
                      // reads fail); anything else is refused with
                      // EINVAL at once, never waited on
  OPEN_APPEND,        // read and write, an existing file, writes append;
                      // a regular file only, as OPEN_READ_FILE
  OPEN_APPEND_NEW,    // the same, for a file created now: an error
                      // (EEXIST) when anything stands at the name
  OPEN_CREATE_NEW,    // write only, a new file: whatever stands at the name
                      // (a link, an old file) is removed first, never
                      // followed; a folder there is an error
};

[[nodiscard]] int host_open(const char* path, HostOpenMode mode, int* fd);
// One transfer, resumed when a signal cuts it off before any byte: `*done`
// bytes moved, 0 at the end of the file.
[[nodiscard]] int host_read(int fd, void* buf, size_t n, size_t* done);
[[nodiscard]] int host_write(int fd, const void* buf, size_t n, size_t* done);
// Moves to `offset` from `whence` (SEEK_SET, SEEK_END); `*at`, when given,
// receives the new position.
[[nodiscard]] int host_seek(int fd, int64_t offset, int whence, int64_t* at);
[[nodiscard]] int host_close(int fd);
[[nodiscard]] int host_fsync(int fd);
[[nodiscard]] int host_truncate(int fd, int64_t length);
// True, with its size, when `fd` is a regular file the host can map into
// memory for reading.
[[nodiscard]] bool host_mappable(int fd, size_t* size);
// Maps the first `n` bytes of `fd` for reading, to be read once from start
// to end. Returns the address, or nullptr when the host maps nothing (the
// file is then read as any other).
[[nodiscard]] const unsigned char* host_map(int fd, size_t n);
// Lets the pages of `p[0..n)`, a part of a mapping already read, go from
// memory.
void host_release(const unsigned char* p, size_t n);
void host_unmap(const unsigned char* p, size_t n);
// True once the file of the mapping was cut short while it was read: the
// pages past its new end have read as zeros since.
[[nodiscard]] bool host_map_lost();
// Makes the process's failures calls that fail, never signals that end it:
// called once, first thing.
void host_start();
// Gives the open file `fd` the permission bits of the file `from`; nothing
// when `from` does not exist, or when the file system holds no permission
// bits.
[[nodiscard]] int host_copy_mode(const char* from, int fd);
// `*folder`: whether `path` names a folder itself (not a link to one).
// Nothing there, or something else, is no folder.
[[nodiscard]] int host_is_folder(const char* path, bool* folder);
// Takes the lock of folder `dir` for this process alone, without waiting;
// it goes when the process ends, however it ends. `*lock` receives its
// handle. host_busy() tells the error of a lock another process holds.
[[nodiscard]] int host_lock_folder(const char* dir, int* lock);
void host_unlock_folder(int lock);
bool host_busy(int err);
// Waits for a shared (or exclusive) lock on the whole open file `fd`:
// EINTR when the wait ended without it, cut short by a signal (POSIX; the
// handlers of host_break.h restart nothing) or after a turn of some
// milliseconds (Windows, where nothing cuts it short), so that the caller
// can stop waiting or wait again.
[[nodiscard]] int host_lock_file(int fd, bool exclusive);
[[nodiscard]] int host_unlink(const char* path);
[[nodiscard]] int host_rename(const char* from, const char* to);
[[nodiscard]] int host_link(const char* from, const char* to);
// Flushes the directory that holds `path` so that a rename in it is durable.
[[nodiscard]] int host_sync_parent_dir(const char* path);
// `*exists`: whether `path` names an entry (a last link itself counts).
[[nodiscard]] int host_exists(const char* path, bool* exists);
// Looks in directory `dir` for an entry whose name equals `name` ignoring
// ASCII case and copies the name found into `found` (same length as
// `name`); `*hit` tells whether there was one. A directory that does not
// exist holds none.
[[nodiscard]] int host_find_case(const char* dir, const char* name,
                                 char* found, bool* hit);
// `*same`: whether `a` and `b` name the same file system object (following
// links); not when either does not exist.
[[nodiscard]] int host_same_file(const char* a, const char* b, bool* same);
// The absolute path of `path` with every link followed and every "." and
// ".." resolved, into `out`. ENOENT when something on the way does not
// exist.
[[nodiscard]] int host_real_path(const char* path, char* out, size_t cap);
// True when the host refuses hard links here, so that a copy must do.
bool host_link_unsupported(int err);
// Turns the host path `path` into the form the host's users read it in,
// for a message (backslashes on Windows).
void host_display_path(char* path);
// Copies the value of environment variable `name` into `out`, "" when it
// is unset. On Windows a value wrapped in double quotes (cmd's
// set NAME="C:\palm") is taken without them, and blanks at its end are
// dropped. ENAMETOOLONG when it does not fit `cap`.
[[nodiscard]] int host_getenv(const char* name, char* out, size_t cap);
