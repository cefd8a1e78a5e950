// The Windows host's held folders: a folder handle is emulated by a slot
// of a table that keeps the folder's final path (and, for a run, a system
// handle that pins it), and every call on a name in a held folder is the
// call on its host path (host_fs-win32.cc), which the system opens as it
// opens any path: `follow` is not read here.
#include "platform/host_fs.h"

#include "platform/host_fs-win32.h"

#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <cstdint>

// A folder is held as a handle of its own, opened without leave to delete
// it, so that neither it nor a folder above it can be moved or removed
// while the run holds it; the names below it are reached through its
// final path, the one the system itself gives the handle, never through
// the path it was opened by. A reparse point (a junction, a symbolic
// link) reads as a link whose target is where it leads.

namespace {

constexpr int HELD_DIRS = 64;
// Whether a folder held is opened without leave to delete it, so that it
// stays where the run found it: for a run, whose folders stay; a test
// that removes its trees holds them as loosely as any program.
bool pin_folders = false;
// A held folder's handle is the index of its slot past FIRST_DIR, so that
// it is never taken for a file's; the slot keeps the folder's final path,
// which the names below it are reached by, and which folder it is. Its
// system handle pins it for a run; a test's folders are not pinned, as a
// test removes them while its process goes on.
constexpr int FIRST_DIR = 1 << 20;
struct HeldDir {
  int fd = -1;
  HANDLE pin = INVALID_HANDLE_VALUE;
  HostStat id;
  char path[MAX_PATH + 1] = {};
};
HeldDir held_dirs[HELD_DIRS];

const char* dir_path(int dir) {
  for (const HeldDir& h : held_dirs)
    if (h.fd == dir && dir >= 0) return h.path;
  return ".";
}

// `dir`'s path, a slash and `name`, into `out`; "." is the folder itself.
int compose(int dir, const char* name, char* out, size_t cap) {
  const char* base = dir_path(dir);
  int n = strcmp(name, ".") == 0 ? snprintf(out, cap, "%s", base)
                                 : snprintf(out, cap, "%s/%s", base, name);
  return n < 0 || static_cast<size_t>(n) >= cap ? ENAMETOOLONG : 0;
}

HANDLE open_entry(const char* path, DWORD share) {
  return CreateFileA(path, 0, share, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

int host_open_dir(const char* path, int* dir) {
  *dir = -1;
  HANDLE h = open_entry(*path ? path : ".",
                        FILE_SHARE_READ | FILE_SHARE_WRITE |
                            (pin_folders ? 0 : FILE_SHARE_DELETE));
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    if (e == ERROR_DIRECTORY) return ENOTDIR;
    return errno_of(e);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(h);
    return ENOTDIR;
  }
  HeldDir* slot = nullptr;
  for (HeldDir& k : held_dirs)
    if (k.fd < 0) {
      slot = &k;
      break;
    }
  if (slot == nullptr) {
    CloseHandle(h);
    return EMFILE;
  }
  int err = final_path(h, slot->path, sizeof slot->path);
  if (err != 0) {
    // Where the system gives no final path, the full path it was opened by.
    if (_fullpath(slot->path, *path ? path : ".", sizeof slot->path) == nullptr) {
      CloseHandle(h);
      return ENAMETOOLONG;
    }
    for (char* q = slot->path; *q; ++q)
      if (*q == '\\') *q = '/';
  }
  slot->id.kind = HostKind::FOLDER;
  slot->id.device = info.dwVolumeSerialNumber;
  slot->id.index =
      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  if (pin_folders) {
    slot->pin = h;
  } else {
    CloseHandle(h);
  }
  slot->fd = FIRST_DIR + static_cast<int>(slot - held_dirs);
  *dir = slot->fd;
  return 0;
}

int host_open_dir_at(int dir, const char* name, bool, int* sub) {
  char path[MAX_PATH + 1];
  int err = compose(dir, name, path, sizeof path);
  return err != 0 ? err : host_open_dir(path, sub);
}

void host_close_dir(int dir) {
  for (HeldDir& h : held_dirs)
    if (h.fd == dir && dir >= 0) {
      if (h.pin != INVALID_HANDLE_VALUE) CloseHandle(h.pin);
      h = HeldDir();
    }
}

int host_stat_at(int dir, const char* name, HostStat* st) {
  *st = HostStat();
  char path[MAX_PATH + 1];
  int err = compose(dir, name, path, sizeof path);
  if (err != 0) return err;
  DWORD attr = GetFileAttributesA(path);
  if (attr == INVALID_FILE_ATTRIBUTES) {
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ||
        e == ERROR_INVALID_NAME || e == ERROR_BAD_PATHNAME)
      return 0;
    return errno_of(e);
  }
  if (attr & FILE_ATTRIBUTE_REPARSE_POINT) {
    st->kind = HostKind::LINK;
    return 0;
  }
  st->kind = (attr & FILE_ATTRIBUTE_DIRECTORY) ? HostKind::FOLDER : HostKind::FILE;
  HANDLE h = open_entry(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (h == INVALID_HANDLE_VALUE) return 0;  // its kind is what counts here
  // A link that shows as what it leads to is a link all the same: the
  // walk reads where it leads (host_read_link_at) and follows it only on
  // its drive, as it does a reparse point.
  if (hidden_link(h, path)) {
    CloseHandle(h);
    *st = HostStat();
    st->kind = HostKind::LINK;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(h, &info)) {
    st->device = info.dwVolumeSerialNumber;
    st->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  CloseHandle(h);
  return 0;
}

int host_stat_fd(int fd, HostStat* st) {
  *st = HostStat();
  for (const HeldDir& d : held_dirs)
    if (d.fd == fd && fd >= FIRST_DIR) {
      *st = d.id;
      return 0;
    }
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  BY_HANDLE_FILE_INFORMATION info;
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info))
    return EBADF;
  st->kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? HostKind::FOLDER
                                                               : HostKind::FILE;
  st->device = info.dwVolumeSerialNumber;
  st->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  st->links = info.nNumberOfLinks;
  return 0;
}

// Where the reparse point leads: the final path of what it opens as.
int host_read_link_at(int dir, const char* name, char* out, size_t cap) {
  char path[MAX_PATH + 1];
  int err = compose(dir, name, path, sizeof path);
  if (err != 0) return err;
  HANDLE h = open_entry(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (h == INVALID_HANDLE_VALUE) return fail_win32();
  err = final_path(h, out, cap);
  CloseHandle(h);
  return err;
}

int host_dir_path(int dir, char* out, size_t cap) {
  const char* p = dir_path(dir);
  if (strlen(p) >= cap) return ENAMETOOLONG;
  strcpy(out, p);
  return 0;
}

int host_open_at(int dir, const char* name, HostOpenMode mode, bool, int* fd) {
  *fd = -1;
  char path[MAX_PATH + 1];
  int err = compose(dir, name, path, sizeof path);
  return err != 0 ? err : host_open(path, mode, fd);
}

int host_unlink_at(int dir, const char* name) {
  char path[MAX_PATH + 1];
  int err = compose(dir, name, path, sizeof path);
  return err != 0 ? err : host_unlink(path);
}

int host_rename_at(int from_dir, const char* from, int to_dir, const char* to) {
  char a[MAX_PATH + 1], b[MAX_PATH + 1];
  int err = compose(from_dir, from, a, sizeof a);
  if (err == 0) err = compose(to_dir, to, b, sizeof b);
  return err != 0 ? err : host_rename(a, b);
}

int host_rename_new_at(int from_dir, const char* from, int to_dir,
                       const char* to) {
  char a[MAX_PATH + 1], b[MAX_PATH + 1];
  int err = compose(from_dir, from, a, sizeof a);
  if (err == 0) err = compose(to_dir, to, b, sizeof b);
  return err != 0 ? err : host_rename_new(a, b);
}

int host_link_at(int from_dir, const char* from, int to_dir, const char* to) {
  char a[MAX_PATH + 1], b[MAX_PATH + 1];
  int err = compose(from_dir, from, a, sizeof a);
  if (err == 0) err = compose(to_dir, to, b, sizeof b);
  return err != 0 ? err : host_link(a, b);
}

// A rename with MOVEFILE_WRITE_THROUGH is durable by itself.
int host_sync_dir(int) { return 0; }

int host_lock_dir(int dir, const char* lock_file, int* lock) {
  return host_lock_folder(dir_path(dir), lock_file, lock);
}

int host_find_case_at(int dir, const char* name, char* found, bool* hit) {
  return host_find_case(dir_path(dir), name, found, hit);
}

void host_dir_made(int, const char*) {}

void host_paths_fixed() {
  pin_folders = true;
  forget_removed();
}
