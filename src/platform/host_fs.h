// The host's file system calls, where the host edition meets the
// operating system (and host_break.h, for the signals that stop a run).
// The system interface (system-host.cc) calls them on the names the DOS
// paths lead to (held_folders.h); only the host files (host_fs-posix.cc
// and case_listing-posix.cc, host_fs-win32.cc and
// folder_handles-win32.cc, break-posix.cc, break-win32.cc) include the
// system headers. Every call that can fail returns 0 or the host's error
// number (errno.h's), and gives what it found through its last arguments;
// nothing above reads errno, and the sys_ calls return it as host_status
// makes it.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

// The project's status (status.h) for the host's error number `err`:
// what every sys_ call returns, and nothing below them.
[[nodiscard]] int host_status(int err);

// How a file is opened; the binary and text layers name these, the host maps
// them onto its own flags.
enum HostOpenMode {
  OPEN_READ_FILE,     // read only, a regular file (or a folder, whose
                      // reads fail); anything else is refused with
                      // EINVAL at once, never waited on
  OPEN_APPEND,        // read and write, an existing file, writes append;
                      // a regular file only, as OPEN_READ_FILE
  OPEN_APPEND_NEW,    // the same, for a file created now: an error
                      // (EEXIST) when anything stands at the name, a
                      // link there never followed
};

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
// Makes the process's failures calls that fail, never signals that end it:
// called once, first thing.
void host_start();
// Opens each standard handle (0, 1, 2) that the run was started without
// on the null device, before the run opens anything, so that no file it
// opens takes one of their numbers and gets the messages. Returns whether
// standard output was one of them: the messages are then lost.
[[nodiscard]] bool host_fill_standard_handles();
// host_busy() tells the error of a folder lock another process holds
// (host_lock_dir).
bool host_busy(int err);
// Waits for a shared (or exclusive) lock on the whole open file `fd`:
// EINTR when the wait ended without it, cut short by a signal (POSIX; the
// handlers of host_break.h restart nothing) or after a turn of some
// milliseconds (Windows, where nothing cuts it short), so that the caller
// can stop waiting or wait again.
[[nodiscard]] int host_lock_file(int fd, bool exclusive);
// `*exists`: whether `path` names an entry (a last link itself counts).
[[nodiscard]] int host_exists(const char* path, bool* exists);
// The absolute path of `path` with every link followed and every "." and
// ".." resolved, into `out`. ENOENT when something on the way does not
// exist.
[[nodiscard]] int host_real_path(const char* path, char* out, size_t cap);
// True when the host refuses hard links here, so that a copy must do.
bool host_link_unsupported(int err);
// ---- Folders the run holds: every name below a drive is reached through
// the handle of its folder, never looked up again by its path. ----

// What stands at a name in a held folder, a last link itself (not what it
// leads to), and which file it is.
enum class HostKind { NONE, FILE, FOLDER, LINK, OTHER };
struct HostStat {
  HostKind kind = HostKind::NONE;
  uint64_t device = 0, index = 0;
  uint64_t links = 1;  // its names: 0 once removed
};

// Opens the folder `path` (links on the way followed: a drive's folder may
// be one) and holds it: `*dir` its handle. ENOENT or ENOTDIR when there is
// no folder there.
[[nodiscard]] int host_open_dir(const char* path, int* dir);
// Opens the folder `name` in the held folder `dir`: a folder itself, never
// a link (ELOOP), unless `follow` (a drive's folder, or a path on no
// drive, whose links the system follows).
[[nodiscard]] int host_open_dir_at(int dir, const char* name, bool follow,
                                   int* sub);
void host_close_dir(int dir);
// What stands at `name` in `dir` (kind NONE when nothing does).
[[nodiscard]] int host_stat_at(int dir, const char* name, HostStat* st);
// Which file the open handle `fd` is.
[[nodiscard]] int host_stat_fd(int fd, HostStat* st);
// The text of the link `name` in `dir`.
[[nodiscard]] int host_read_link_at(int dir, const char* name, char* out,
                                    size_t cap);
// The absolute path of the held folder `dir`, for a link whose target is
// an absolute path and for messages.
[[nodiscard]] int host_dir_path(int dir, char* out, size_t cap);
// Opens `name` in `dir` as `mode` asks; a link at `name` is followed only
// when `follow` (a path on no drive): on a drive the caller has followed
// it already, where it may.
[[nodiscard]] int host_open_at(int dir, const char* name, HostOpenMode mode,
                               bool follow, int* fd);
[[nodiscard]] int host_unlink_at(int dir, const char* name);
// Renames `from` in `from_dir` over `to` in `to_dir`, whatever file held
// that name.
[[nodiscard]] int host_rename_at(int from_dir, const char* from, int to_dir,
                                 const char* to);
// Renames `from` in `from_dir` to `to` in `to_dir` only where no file
// holds that name: EEXIST where one does, ENOSYS where the file system
// cannot refuse in one step.
[[nodiscard]] int host_rename_new_at(int from_dir, const char* from,
                                     int to_dir, const char* to);
// A second name `to` in `to_dir` for the file `from` in `from_dir` (a link
// there is linked itself, not followed).
[[nodiscard]] int host_link_at(int from_dir, const char* from, int to_dir,
                               const char* to);
// Writes the held folder's changes (renames, new names) to the disk.
[[nodiscard]] int host_sync_dir(int dir);
// Takes the held folder for this process alone, without waiting; the lock
// goes when the process ends, however it ends. Where the host locks no
// folder itself (Windows), it holds the file `lock_file` in it instead.
// `*lock` is the lock's own handle, which host_unlock_folder lets go.
[[nodiscard]] int host_lock_dir(int dir, const char* lock_file, int* lock);
void host_unlock_folder(int lock);
// What the host's file systems do: a folder's changes can be written out
// by a handle of it; an open file can be removed (the name goes, the open
// handle keeps the file).
bool host_folders_flush();
bool host_removes_open_files();
// Whether the file system that holds the folder `path` can give a file a
// second name: false where it is known to have none (FAT), true where it
// has or cannot be asked (a link refused there is then copied,
// host_link_unsupported).
bool host_path_links(const char* path);
// Gives the open file `fd` the permission bits of the open file `from`.
[[nodiscard]] int host_copy_mode_fd(int from, int fd);
// Looks in the held folder `dir` for an entry whose name equals `name`
// ignoring ASCII case (same length) and copies the name found into `found`;
// `*hit` tells whether there was one (of several, the smallest). A
// folder's listing
// is read once per run and kept; names made since are added with
// host_dir_made.
[[nodiscard]] int host_find_case_at(int dir, const char* name, char* found,
                                    bool* hit);
// Tells the kept listing of `dir` that the run made `name` there.
void host_dir_made(int dir, const char* name);
// From now on the folders are those of a run, which stay what they are
// for the rest of the process: their listings are kept (POSIX), and a
// folder held can be neither moved nor removed by others (Windows). A test
// that remakes its folders does not call this. What was kept for an
// earlier run of the process goes. Called by dos_paths_fixed alone, the
// one reset of the host's state (held_folders.h).
void host_paths_fixed();

// Turns the host path `path` into the form the host's users read it in,
// for a message (backslashes on Windows).
void host_display_path(char* path);
// Copies the value of environment variable `name` into `out`, "" when it
// is unset. On Windows a value wrapped in double quotes (cmd's
// set NAME="C:\palm") is taken without them, and blanks at its end are
// dropped. ENAMETOOLONG when it does not fit `cap`.
[[nodiscard]] int host_getenv(const char* name, char* out, size_t cap);
