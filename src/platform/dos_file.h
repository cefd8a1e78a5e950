// Binary files and directory entries named by DOS paths. Every call maps
// the path onto the host (dos_path.h) and reports failure the way the
// system calls do: -1 (or a short count) with errno set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host_fs.h"

// Opens `dos` as `mode` asks. Returns the handle, or -1 with errno.
int dos_open(const char* dos, HostOpenMode mode);

// Reads `n` bytes, resuming after partial reads until all have come, the
// file ends or a read fails. Returns the count read (fewer than `n` only at
// the end of the file), or -1 with errno when a read fails.
long bin_read(int fd, void* buf, size_t n);

// Writes `n` bytes, resuming after partial writes. Returns `n`, -1 with
// errno when a write fails, or a smaller count when the system accepted no
// more without an error.
long bin_write(int fd, const void* buf, size_t n);

// Moves to `offset` from the start. Returns 0, or -1 with errno.
int bin_seek(int fd, int64_t offset);

// Flushes the file's data to stable storage. Returns 0, or -1 with errno.
int bin_sync(int fd);

// Closes the handle. Returns 0, or -1 with errno (the handle is gone
// either way).
int bin_close(int fd);

// 1 when `dos` names an existing entry, 0 when not, -1 with errno.
int dos_exists(const char* dos);
int dos_unlink(const char* dos);
int dos_rename(const char* from, const char* to);
int dos_link(const char* from, const char* to);
// Flushes the directory holding `dos`, making renames in it durable.
int dos_sync_dir(const char* dos);

// The status to report after a transfer that moved fewer bytes than asked:
// the error number the system set, or EIO when it set none (a file that
// ended early, a write the system took only in part).
int short_transfer_status();
