// Binary files and directory entries named by DOS paths. Every call maps
// the path onto the host (dos_path.h) and reports failure the way the
// system calls do: -1 (or a short count) with errno set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host_fs.h"

// Opens `dos` as `mode` asks. Returns the handle, or -1 with errno.
[[nodiscard]] int dos_open(const char* dos, HostOpenMode mode);

// Reads `n` bytes, resuming after partial reads until all have come, the
// file ends or a read fails. Returns the count read (fewer than `n` only at
// the end of the file), or -1 with errno when a read fails.
[[nodiscard]] long bin_read(int fd, void* buf, size_t n);

// Writes `n` bytes, resuming after partial writes. Returns `n`, -1 with
// errno when a write fails, or a smaller count when the system accepted no
// more without an error.
[[nodiscard]] long bin_write(int fd, const void* buf, size_t n);

// Reads exactly `n` bytes. `*count`, when given, receives the bytes read,
// or -1 after a failed read. Returns 0; the error number of a failed read;
// EIO when the file ends first.
[[nodiscard]] int read_exact(int fd, void* buf, size_t n, long* count = nullptr);

// Writes exactly `n` bytes. `*count`, when given, receives the bytes
// written, or -1 after a failed write. Returns 0; the error number of a
// failed write; EIO when the system takes no more without saying why.
[[nodiscard]] int write_exact(int fd, const void* buf, size_t n,
                              long* count = nullptr);

// Moves to `offset` from the start. Returns 0, or -1 with errno.
[[nodiscard]] int bin_seek(int fd, int64_t offset);

// Flushes the file's data to stable storage. Returns 0, or -1 with errno.
[[nodiscard]] int bin_sync(int fd);

// Closes the handle. Returns 0, or -1 with errno (the handle is gone
// either way).
[[nodiscard]] int bin_close(int fd);

// Removes `dos`. Returns 0, or -1 with errno.
[[nodiscard]] int dos_unlink(const char* dos);
// 1 when `dos` names a folder, 0 when not, -1 with errno when that cannot
// be told (host_is_folder).
[[nodiscard]] int dos_is_folder(const char* dos);
// Gives `fd` the permission bits of the file `dos`, if it exists.
[[nodiscard]] int dos_copy_mode(const char* dos, int fd);
// Takes the lock of the folder `dos` without waiting (host_lock_folder).
// Returns 0 with `*lock`, or the error number.
[[nodiscard]] int dos_lock_folder(const char* dos, int* lock);
