// Windows side of the host file system calls: the C runtime's low-level
// I/O in binary mode (the tool does its own DOS text translation, the same
// on every host), and the Win32 calls where the runtime has none (hard
// links, replacing renames). Win32 failures are turned into errno values.
// The held folders, which Windows has no handles for, are
// folder_handles-win32.cc's; the calls on a name in one come to the calls
// on host paths here (host_fs-win32.h).
#include "platform/host_fs.h"

#include "platform/ascii_case.h"
#include "platform/host_fs-win32.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <windows.h>

int errno_of(DWORD win_error) {
  switch (win_error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_TOO_MANY_LINKS:
      return EMLINK;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return ENOSYS;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_CANT_RESOLVE_FILENAME:  // links that lead round in a loop
      return ELOOP;
    default:
      return EIO;
  }
}

int fail_win32() { return errno_of(GetLastError()); }

namespace {

// The error of the runtime call that just failed.
int failed() { return errno != 0 ? errno : EIO; }

}  // namespace

// The final path of the open handle `h`, with slashes, in `out`.
int final_path(HANDLE h, char* out, size_t cap) {
  char raw[MAX_PATH + 8];
  DWORD n = GetFinalPathNameByHandleA(h, raw, sizeof raw, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= sizeof raw) return n == 0 ? fail_win32() : ENAMETOOLONG;
  const char* p = raw;
  char unc[MAX_PATH + 8];
  if (strncmp(p, "\\\\?\\UNC\\", 8) == 0) {
    snprintf(unc, sizeof unc, "\\\\%s", p + 8);
    p = unc;
  } else if (strncmp(p, "\\\\?\\", 4) == 0) {
    p += 4;
  }
  if (strlen(p) >= cap) return ENAMETOOLONG;
  strcpy(out, p);
  for (char* q = out; *q; ++q)
    if (*q == '\\') *q = '/';
  size_t len = strlen(out);
  if (len > 3 && out[len - 1] == '/') out[len - 1] = '\0';
  return 0;
}

// True when `h`, opened by `path`, is not at its name: the final path the
// system gives the handle is another. Windows shows a link as a reparse
// point, and opens the link itself when asked to (the final path is then
// its own); Wine shows a host's symbolic link to a file as the file it
// leads to, and the final path, where the link leads, is all that tells.
// A removal there removes what the link leads to, wherever it lies.
bool hidden_link(HANDLE h, const char* path) {
  char full[MAX_PATH + 1], actual[MAX_PATH + 8];
  if (_fullpath(full, path, sizeof full) == nullptr ||
      final_path(h, actual, sizeof actual) != 0)
    return false;  // nothing to tell by: the entry is taken as it shows
  // As final_path gives it: slashes, one between two names (a held
  // folder that is a drive's root ends in one already).
  size_t n = 0;
  for (size_t k = 0; full[k] != '\0'; ++k) {
    const char c = full[k] == '\\' ? '/' : full[k];
    if (c == '/' && n > 1 && full[n - 1] == '/') continue;
    full[n++] = c;
  }
  full[n] = '\0';
  return !ascii_equal_ignoring_case(full, actual);
}

namespace {

// EPERM where `path` is a link the system shows as a file (hidden_link),
// which no call removes by itself; 0 otherwise, also when nothing is
// there.
int refuse_hidden_link(const char* path) {
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;  // the removal tells what is wrong
  const bool hidden = hidden_link(h, path);
  CloseHandle(h);
  return hidden ? EPERM : 0;
}

// The name of an existing entry as the folder spells it (the file system
// finds `path` whatever its case), in `actual`; `path` itself when nothing
// is there.
const char* spelled_as_stored(const char* path, char* actual, size_t cap) {
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(path, &data);
  if (h == INVALID_HANDLE_VALUE) return path;
  FindClose(h);
  const char* slash = strrchr(path, '/');
  const char* back = strrchr(path, '\\');
  if (back != nullptr && (slash == nullptr || back > slash)) slash = back;
  size_t dir = slash ? static_cast<size_t>(slash - path) + 1 : 0;
  if (dir + strlen(data.cFileName) + 1 > cap) return path;
  memcpy(actual, path, dir);
  strcpy(actual + dir, data.cFileName);
  return actual;
}

// The path the run removed last, as its folder spelled it: a file made at
// it next (a name replaced is removed, then made new) keeps that
// spelling, as it does on POSIX hosts, whatever the case the caller gives;
// forgotten once a file is made.
char removed[MAX_PATH + 1];

}  // namespace

void forget_removed() { removed[0] = '\0'; }

// Opens the host path `path` as `mode` asks: what every open of a name in
// a held folder comes to.
int host_open(const char* path, HostOpenMode mode, int* fd) {
  *fd = -1;
  int flags = O_BINARY | O_NOINHERIT;
  switch (mode) {
    case OPEN_READ_FILE: flags |= O_RDONLY; break;
    case OPEN_APPEND: flags |= O_RDWR | O_APPEND; break;
    case OPEN_APPEND_NEW:
      flags |= O_RDWR | O_APPEND | O_CREAT | O_EXCL;
      if (ascii_equal_ignoring_case(path, removed)) path = removed;
      break;
  }
  int opened = _open(path, flags, _S_IREAD | _S_IWRITE);
  if (opened < 0) {
    // The runtime refuses to open a folder as a file ("access denied"):
    // EISDIR, as a POSIX host's read of it or open to write it fails.
    const DWORD attr = errno == EACCES ? GetFileAttributesA(path) : 0;
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY))
      return EISDIR;
    return failed();
  }
  if (mode == OPEN_APPEND_NEW) removed[0] = '\0';  // made: kept no longer
  // A device name (CON, NUL, COM1) opens a device: refused, as a console
  // would be waited on.
  if ((mode == OPEN_READ_FILE || mode == OPEN_APPEND) &&
      GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(opened))) !=
          FILE_TYPE_DISK) {
    (void)_close(opened);  // refused before any use
    return EINVAL;
  }
  *fd = opened;
  return 0;
}

int host_read(int fd, void* buf, size_t n, size_t* done) {
  *done = 0;
  int got = _read(fd, buf, static_cast<unsigned>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n));
  if (got < 0) return failed();
  *done = static_cast<size_t>(got);
  return 0;
}

int host_write(int fd, const void* buf, size_t n, size_t* done) {
  *done = 0;
  int put = _write(fd, buf, static_cast<unsigned>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n));
  if (put < 0) return failed();
  *done = static_cast<size_t>(put);
  return 0;
}

int host_seek(int fd, int64_t offset, int whence, int64_t* at) {
  int64_t now = _lseeki64(fd, offset, whence);
  if (now < 0) return failed();
  if (at != nullptr) *at = now;
  return 0;
}

int host_close(int fd) { return _close(fd) < 0 ? failed() : 0; }

int host_fsync(int fd) { return _commit(fd) < 0 ? failed() : 0; }

int host_truncate(int fd, int64_t length) { return _chsize_s(fd, length); }

// Windows raises no signal for a failed write.
void host_start() {}

bool host_fill_standard_handles() {
  bool out_closed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    // The runtime keeps these numbers for the standard handles even when
    // the process has none (no handle, or -2): such a handle is closed.
    if (_get_osfhandle(fd) >= 0) continue;
    int null = _open("NUL", (fd == 0 ? O_RDONLY : O_WRONLY) | O_BINARY);
    if (null >= 0 && null != fd) {
      (void)_dup2(null, fd);
      (void)_close(null);
    }
    if (fd == 1) out_closed = true;
  }
  return out_closed;
}

// A folder cannot be locked itself: a lock file in it, opened for this
// process alone and deleted when its handle closes, which the system does
// however the process ends.
int host_lock_folder(const char* dir, const char* lock_file, int* lock) {
  char path[MAX_PATH + 16];
  snprintf(path, sizeof path, "%s/%s", dir, lock_file);
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    // Held, or being deleted by the run that held it.
    if (e == ERROR_SHARING_VIOLATION || e == ERROR_ACCESS_DENIED) return EBUSY;
    return errno_of(e);
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
  if (fd < 0) {
    CloseHandle(h);
    return EIO;
  }
  *lock = fd;
  return 0;
}

void host_unlock_folder(int lock) {
  (void)_close(lock);  // deletes the lock file
}

bool host_busy(int err) { return err == EBUSY; }

// A waiting LockFileEx ends for nothing but the lock: the wait is made of
// tries that fail at once, a turn being one try and a short sleep.
int host_lock_file(int fd, bool exclusive) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  OVERLAPPED ov = {};
  const DWORD flags =
      LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &ov)) return 0;
  if (GetLastError() != ERROR_LOCK_VIOLATION) return fail_win32();
  Sleep(10);
  return EINTR;
}

// A file, or a reparse point (a symbolic link, a junction) itself, never
// what it leads to; a link that shows as a file is refused.
int host_unlink(const char* path) {
  char actual[MAX_PATH + 1];
  path = spelled_as_stored(path, actual, sizeof actual);
  const DWORD attr = GetFileAttributesA(path);
  const DWORD link = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
  if (attr != INVALID_FILE_ATTRIBUTES && (attr & link) == link) {
    if (!RemoveDirectoryA(path)) return fail_win32();
  } else {
    int err = refuse_hidden_link(path);
    if (err != 0) return err;
    if (_unlink(path) < 0) return failed();
  }
  if (strlen(path) < sizeof removed) strcpy(removed, path);
  return 0;
}

// Replaces `to` if it exists, in one step, and returns only once the
// change is on disk.
int host_rename(const char* from, const char* to) {
  if (!MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // A folder at `to` is refused ("access denied"): EISDIR, as a POSIX
    // rename of a file onto a folder fails.
    const DWORD e = GetLastError();
    const DWORD attr = e == ERROR_ACCESS_DENIED ? GetFileAttributesA(to) : 0;
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY))
      return EISDIR;
    return errno_of(e);
  }
  return 0;
}

// Fails where `to` exists (ERROR_ALREADY_EXISTS, EEXIST).
int host_rename_new(const char* from, const char* to) {
  if (!MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH)) return fail_win32();
  return 0;
}

int host_link(const char* from, const char* to) {
  if (!CreateHardLinkA(to, from, nullptr)) return fail_win32();
  return 0;
}

int host_exists(const char* path, bool* exists) {
  *exists = false;
  if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) {
    *exists = true;
    return 0;
  }
  DWORD e = GetLastError();
  if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ||
      e == ERROR_INVALID_NAME || e == ERROR_BAD_PATHNAME)
    return 0;
  return errno_of(e);
}

int host_find_case(const char* dir, const char* name, char* found, bool* hit) {
  *hit = false;
  char pattern[MAX_PATH + 3];
  snprintf(pattern, sizeof pattern, "%s/*", *dir ? dir : ".");
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(pattern, &data);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ||
        e == ERROR_DIRECTORY)
      return 0;
    return errno_of(e);
  }
  do {
    if (ascii_equal_ignoring_case(data.cFileName, name) &&
        (!*hit || strcmp(data.cFileName, found) < 0)) {
      strcpy(found, data.cFileName);
      *hit = true;
    }
  } while (FindNextFileA(h, &data));
  DWORD e = GetLastError();
  FindClose(h);
  return e == ERROR_NO_MORE_FILES ? 0 : errno_of(e);
}

// Made absolute, with "." and ".." resolved and separators as slashes;
// the links a Windows folder may hold (junctions) are left to the system.
int host_real_path(const char* path, char* out, size_t cap) {
  if (_fullpath(out, path, cap) == nullptr) return ENAMETOOLONG;
  for (char* p = out; *p; ++p)
    if (*p == '\\') *p = '/';
  bool exists = false;
  int err = host_exists(out, &exists);
  if (err != 0) return err;
  return exists ? 0 : ENOENT;
}

// Windows's own FAT answers ERROR_INVALID_FUNCTION (ENOSYS); Wine on a FAT
// driver of the host answers ERROR_ACCESS_DENIED. Either way the copy is
// made, and a folder that truly refuses access refuses the copy too.
bool host_link_unsupported(int err) {
  return err == EPERM || err == EXDEV || err == ENOSYS || err == EMLINK ||
         err == EACCES;
}

void host_display_path(char* path) {
  for (; *path != '\0'; ++path)
    if (*path == '/') *path = '\\';
}

int host_getenv(const char* name, char* out, size_t cap) {
  const char* value = getenv(name);
  if (value == nullptr) value = "";
  size_t n = strlen(value);
  // cmd keeps the blanks before && (set NAME=C:\palm && ...) in the value;
  // a folder name never ends in them on Windows.
  while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\t')) --n;
  // cmd keeps the quotes of set NAME="C:\palm" in the value; no Windows
  // path holds a double quote, so they can only be those.
  if (n >= 2 && value[0] == '"' && value[n - 1] == '"') {
    ++value;
    n -= 2;
  }
  if (n >= cap) return ENAMETOOLONG;
  memcpy(out, value, n);
  out[n] = '\0';
  return 0;
}

// Windows keeps no Unix permission bits.
int host_copy_mode_fd(int, int) { return 0; }

// A rename with MOVEFILE_WRITE_THROUGH is durable by itself, and a file
// opened by the runtime cannot be removed while open.
bool host_folders_flush() { return false; }

bool host_removes_open_files() { return false; }

// The volume's file system by name: FAT and exFAT give a file one name.
bool host_path_links(const char* path) {
  char full[MAX_PATH], root[MAX_PATH], fs[MAX_PATH + 1];
  if (GetFullPathNameA(path, sizeof full, full, nullptr) == 0 ||
      !GetVolumePathNameA(full, root, sizeof root) ||
      !GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, nullptr, fs,
                             sizeof fs))
    return true;
  return _stricmp(fs, "FAT") != 0 && _stricmp(fs, "FAT32") != 0 &&
         _stricmp(fs, "exFAT") != 0;
}
