// Binary files and directory entries named by DOS paths. Every call maps
// the path onto the host (held_folders.h) and returns 0 or the error number.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/held_folders.h"
#include "platform/host_fs.h"

// Opens `dos` as `mode` asks; `*fd` receives the handle.
[[nodiscard]] int dos_open(const char* dos, HostOpenMode mode, int* fd);
// The same for a name found already.
[[nodiscard]] int dos_open_at(const HostName& name, HostOpenMode mode, int* fd);

// Reads `n` bytes of a regular file (what the run reads is one), or fewer
// at its end: a regular file's read gives less than asked only there, so
// that a short read is its end and no read is made to find nothing after
// it. `*got` receives the count read.
[[nodiscard]] int bin_read(int fd, void* buf, size_t n, size_t* got);

// Writes exactly `n` bytes, resuming after partial writes. `*count`, when
// given, receives the bytes written, or -1 after a failed write. Returns
// 0; the error number of a failed write; EIO when the system takes no more
// without saying why.
[[nodiscard]] int write_exact(int fd, const void* buf, size_t n,
                              long* count = nullptr);

// Moves to `offset` from the start.
[[nodiscard]] int bin_seek(int fd, int64_t offset);

// Closes the handle (it is gone whatever the result).
[[nodiscard]] int bin_close(int fd);

// Removes `dos`, a link itself and not what it leads to.
[[nodiscard]] int dos_unlink(const char* dos);
// `*folder`: whether `dos` names a folder itself (host_is_folder).
[[nodiscard]] int dos_is_folder(const char* dos, bool* folder);
// Takes the lock of the folder `dos` without waiting (host_lock_folder).
[[nodiscard]] int dos_lock_folder(const char* dos, int* lock);
