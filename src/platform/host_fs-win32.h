// What the Windows host's own files (host_fs-win32.cc,
// folder_handles-win32.cc) share: Win32 failures as errno values, and the
// calls on host paths that every call on a name in a held folder comes
// to, once the folder's path and the name are joined.
#pragma once

#include <stddef.h>
#include <windows.h>

#include "platform/host_fs.h"

// The errno value of a Win32 error; of the last one.
int errno_of(DWORD win_error);
int fail_win32();

// The final path of the open handle `h`, with slashes, in `out`.
int final_path(HANDLE h, char* out, size_t cap);
// True when `h`, opened by `path`, is a link that shows as what it leads
// to: the final path the system gives the handle is not `path`.
bool hidden_link(HANDLE h, const char* path);

// The calls of host_fs.h's on a name in a held folder, by host path.
int host_open(const char* path, HostOpenMode mode, int* fd);
int host_unlink(const char* path);
int host_rename(const char* from, const char* to);
int host_rename_new(const char* from, const char* to);
int host_link(const char* from, const char* to);
int host_find_case(const char* dir, const char* name, char* found, bool* hit);
int host_lock_folder(const char* dir, const char* lock_file, int* lock);
// Forgets the path removed last (host_unlink), as a run starts: a name the
// run before removed gives a new run's file no spelling.
void forget_removed();
