// POSIX side of the host file system calls, but for the case-blind
// lookups (case_listing-posix.cc). A path is named through the *at calls,
// AT_FDCWD where it is the process's own, never through their older twins
// as well: each C library function kivro names is one more symbol the
// dynamic loader looks up at every start of the packaged build.
#include "platform/host_fs.h"

#include "platform/host_fs-posix.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#endif
#include <unistd.h>

#include <climits>
#include <cstdint>

int failed() { return errno != 0 ? errno : EIO; }

int host_read(int fd, void* buf, size_t n, size_t* done) {
  *done = 0;
  ssize_t got;
  do {
    got = read(fd, buf, n);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return failed();
  *done = static_cast<size_t>(got);
  return 0;
}

int host_write(int fd, const void* buf, size_t n, size_t* done) {
  *done = 0;
  ssize_t put;
  do {
    put = write(fd, buf, n);
  } while (put < 0 && errno == EINTR);
  if (put < 0) return failed();
  *done = static_cast<size_t>(put);
  return 0;
}

int host_seek(int fd, int64_t offset, int whence, int64_t* at) {
  off_t now = lseek(fd, static_cast<off_t>(offset), whence);
  if (now < 0) return failed();
  if (at != nullptr) *at = static_cast<int64_t>(now);
  return 0;
}

int host_close(int fd) { return close(fd) < 0 ? failed() : 0; }

int host_fsync(int fd) { return fsync(fd) < 0 ? failed() : 0; }

int host_truncate(int fd, int64_t length) {
  return ftruncate(fd, static_cast<off_t>(length)) < 0 ? failed() : 0;
}

bool host_fill_standard_handles() {
  bool out_closed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest number free is this one, those below it being open.
    int null = openat(AT_FDCWD, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      (void)dup2(null, fd);
      (void)close(null);
    }
    if (fd == 1) out_closed = true;
  }
  return out_closed;
}

void host_start() {
  // A write to a closed pipe, or past the file size limit, fails with
  // EPIPE or EFBIG and is reported as any failed write, instead of ending
  // the run unseen, its files left behind. (By sigaction, as the signals
  // that stop a run are set: one call fewer for the packaged build to
  // bind at its start.)
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  (void)sigaction(SIGPIPE, &ignore, nullptr);
  (void)sigaction(SIGXFSZ, &ignore, nullptr);
}

void host_unlock_folder(int lock) {
  (void)close(lock);  // closing lets the lock go; nothing was written
}

bool host_busy(int err) { return err == EWOULDBLOCK || err == EAGAIN; }

int host_lock_file(int fd, bool exclusive) {
  return flock(fd, exclusive ? LOCK_EX : LOCK_SH) < 0 ? failed() : 0;
}

int host_exists(const char* path, bool* exists) {
  *exists = false;
  struct stat st;
  if (fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    *exists = true;
    return 0;
  }
  return errno == ENOENT || errno == ENOTDIR ? 0 : failed();
}

int host_real_path(const char* path, char* out, size_t cap) {
  char real[PATH_MAX];
  if (realpath(path, real) == nullptr) return failed();
  size_t n = strlen(real);
  if (n >= cap) return ENAMETOOLONG;
  memcpy(out, real, n + 1);
  return 0;
}

bool host_link_unsupported(int err) {
  return err == EPERM || err == EXDEV || err == ENOTSUP || err == EOPNOTSUPP ||
         err == EMLINK || err == ENOSYS;
}

void host_display_path(char*) {}

int host_getenv(const char* name, char* out, size_t cap) {
  const char* value = getenv(name);
  if (value == nullptr) value = "";
  size_t n = strlen(value);
  if (n >= cap) return ENAMETOOLONG;
  memcpy(out, value, n + 1);
  return 0;
}

// ---- Held folders ----

namespace {

int kind_of(const struct stat& st, HostStat* out) {
  out->device = static_cast<uint64_t>(st.st_dev);
  out->index = static_cast<uint64_t>(st.st_ino);
  out->links = static_cast<uint64_t>(st.st_nlink);
  if (S_ISREG(st.st_mode))
    out->kind = HostKind::FILE;
  else if (S_ISDIR(st.st_mode))
    out->kind = HostKind::FOLDER;
  else if (S_ISLNK(st.st_mode))
    out->kind = HostKind::LINK;
  else
    out->kind = HostKind::OTHER;
  return 0;
}

}  // namespace

int host_open_dir(const char* path, int* dir) {
  *dir = openat(AT_FDCWD, *path ? path : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return *dir < 0 ? failed() : 0;
}

int host_open_dir_at(int dir, const char* name, bool follow, int* sub) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  *sub = openat(dir, name, flags);
  return *sub < 0 ? failed() : 0;
}

void host_close_dir(int dir) {
  if (dir >= 0) (void)close(dir);  // only read through
}

int host_stat_at(int dir, const char* name, HostStat* st) {
  *st = HostStat();
  struct stat s;
  if (fstatat(dir, name, &s, AT_SYMLINK_NOFOLLOW) < 0)
    return errno == ENOENT ? 0 : failed();
  return kind_of(s, st);
}

int host_stat_fd(int fd, HostStat* st) {
  *st = HostStat();
  struct stat s;
  if (fstat(fd, &s) < 0) return failed();
  return kind_of(s, st);
}

int host_read_link_at(int dir, const char* name, char* out, size_t cap) {
  ssize_t n = readlinkat(dir, name, out, cap);
  if (n < 0) return failed();
  if (static_cast<size_t>(n) >= cap) return ENAMETOOLONG;
  out[n] = '\0';
  return 0;
}

int host_dir_path(int dir, char* out, size_t cap) {
  // The kernel's own name of the folder the handle holds, where it gives
  // one; else the folder found again from its handle's parents.
  char proc[64];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", dir);
  ssize_t n = readlinkat(AT_FDCWD, proc, out, cap);
  if (n > 0 && static_cast<size_t>(n) < cap && out[0] == '/') {
    out[n] = '\0';
    return 0;
  }
  int back = -1;
  int err = host_open_dir_at(dir, ".", true, &back);
  if (err != 0) return err;
  char saved[PATH_MAX];
  if (getcwd(saved, sizeof saved) == nullptr) {
    err = failed();
  } else if (fchdir(back) < 0) {
    err = failed();
  } else {
    if (getcwd(out, cap) == nullptr) err = failed();
    if (chdir(saved) < 0 && err == 0) err = failed();
  }
  (void)close(back);
  return err;
}

int host_open_at(int dir, const char* name, HostOpenMode mode, bool follow,
                 int* fd) {
  *fd = -1;
  int flags = O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  switch (mode) {
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    case OPEN_READ_FILE: flags |= O_RDONLY | O_NONBLOCK; break;
    case OPEN_APPEND: flags |= O_RDWR | O_APPEND | O_NONBLOCK; break;
    case OPEN_APPEND_NEW:
      flags |= O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
  }
  if (mode == OPEN_READ_FILE || mode == OPEN_APPEND) {
    // A device is refused before it is opened, as opening one may act on
    // it; what the open then gives is looked at again below.
    struct stat pre;
    if (fstatat(dir, name, &pre, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISCHR(pre.st_mode) || S_ISBLK(pre.st_mode)))
      return EINVAL;
  }
  int opened;
  do {
    opened = openat(dir, name, flags, 0666);
  } while (opened < 0 && errno == EINTR);
  if (mode == OPEN_APPEND_NEW && opened >= 0) forget_removed();
  if (opened < 0) {
    int err = failed();
    // A link met at the last name is no file here (it was followed before
    // where it may be); a socket refuses to be opened (ENXIO) and is no
    // file, as a FIFO is not.
    if (err == ELOOP && !follow) return ENOENT;
    struct stat sock;
    if (err == ENXIO && fstatat(dir, name, &sock, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISSOCK(sock.st_mode))
      err = EINVAL;
    return err;
  }
  if (mode == OPEN_READ_FILE || mode == OPEN_APPEND) {
    struct stat st;
    int err = 0;
    if (fstat(opened, &st) < 0)
      err = failed();
    else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
      err = EINVAL;
    if (err != 0) {
      (void)close(opened);  // refused before any use
      return err;
    }
  }
  *fd = opened;
  return 0;
}

int host_unlink_at(int dir, const char* name) {
  if (unlinkat(dir, name, 0) < 0) return failed();
  note_removed(dir, name);
  return 0;
}

int host_rename_at(int from_dir, const char* from, int to_dir, const char* to) {
  return renameat(from_dir, from, to_dir, to) < 0 ? failed() : 0;
}

int host_rename_new_at(int from_dir, const char* from, int to_dir,
                       const char* to) {
  if (renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0)
    return 0;
  // A kernel or file system (FUSE, some network ones) without it.
  return errno == EINVAL || errno == ENOSYS ? ENOSYS : failed();
}

int host_link_at(int from_dir, const char* from, int to_dir, const char* to) {
  return linkat(from_dir, from, to_dir, to, 0) < 0 ? failed() : 0;
}

int host_sync_dir(int dir) { return fsync(dir) < 0 ? failed() : 0; }

int host_lock_dir(int dir, const char*, int* lock) {
  // A handle of its own on the same folder: the lock goes when it closes,
  // and the folder's handle the run works through stays open.
  int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failed();
  if (flock(fd, LOCK_EX | LOCK_NB) < 0) {
    int err = failed();
    (void)close(fd);  // never locked
    return err;
  }
  *lock = fd;
  return 0;
}

namespace {

// Whether a failed fchmod says that the file system keeps no permission
// bits (FAT, some network mounts, FAT through FUSE), so the file keeps
// the mode it was made with.
bool keeps_no_modes(int err) {
  return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP ||
         err == EINVAL || err == ENOSYS;
}

}  // namespace

int host_copy_mode_fd(int from, int fd) {
  struct stat st;
  if (fstat(from, &st) < 0) return failed();
  if (fchmod(fd, st.st_mode & 07777) == 0) return 0;
  int err = failed();
  return keeps_no_modes(err) ? 0 : err;
}

bool host_folders_flush() { return true; }

bool host_removes_open_files() { return true; }

#if defined(__linux__)
namespace {

// The file systems that give a file one name, by the type the mount table
// says: the kernel's FAT and exFAT, and theirs in user space (FUSE).
bool one_name(const char* type) {
  static const char* const TYPES[] = {"vfat",        "msdos",     "exfat",
                                      "fuse.fusefat", "fuse.exfat"};
  for (const char* t : TYPES)
    if (strcmp(type, t) == 0) return true;
  return false;
}

// Where `s[0..n)` holds the text `what`: its place there, or null.
const char* find_in(const char* s, size_t n, const char* what) {
  const size_t k = strlen(what);
  for (size_t i = 0; i + k <= n; ++i)
    if (memcmp(s + i, what, k) == 0) return s + i;
  return nullptr;
}

// Whether the mount table's line `line[0..n)` is the mount of the device
// `want` (" major:minor "); `*one` then whether its type, after " - ", is
// one of those.
bool mount_line(const char* line, size_t n, const char* want, bool* one) {
  const char* dev = find_in(line, n, want);
  const char* rest = find_in(line, n, " - ");
  if (dev == nullptr || rest == nullptr || dev > rest) return false;
  const char* type = rest + 3;
  const char* end = type;
  while (end < line + n && *end != ' ') ++end;
  char name[64];
  const size_t len = static_cast<size_t>(end - type);
  *one = false;
  if (len < sizeof name) {
    memcpy(name, type, len);
    name[len] = '\0';
    *one = one_name(name);
  }
  return true;
}

// Whether the FUSE mount that holds `path` is of one of those, by its
// line in the mount table: the mount's device, then after " - " its type,
// "fuse." and the driver's name. The table is read with the calls the
// rest of this file makes (no stdio, whose functions the packaged build
// would bind at every start), a block at a time; a line longer than the
// block is passed over.
bool fuse_one_name(const char* path) {
  struct stat st;
  if (fstatat(AT_FDCWD, path, &st, 0) != 0) return false;
  const int fd =
      openat(AT_FDCWD, "/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char want[32], block[4096];
  snprintf(want, sizeof want, " %u:%u ", major(st.st_dev), minor(st.st_dev));
  size_t len = 0;
  bool one = false, found = false, passing = false;
  while (!found) {
    const ssize_t got = read(fd, block + len, sizeof block - len);
    if (got <= 0) break;
    len += static_cast<size_t>(got);
    size_t start = 0;
    const char* end;
    while (!found && (end = static_cast<const char*>(memchr(
                          block + start, '\n', len - start))) != nullptr) {
      const size_t at = static_cast<size_t>(end - block);
      if (!passing) found = mount_line(block + start, at - start, want, &one);
      passing = false;
      start = at + 1;
    }
    memmove(block, block + start, len - start);
    len -= start;
    if (len == sizeof block) {
      len = 0;
      passing = true;
    }
  }
  (void)close(fd);  // only read
  return one;
}

}  // namespace
#endif

bool host_path_links(const char* path) {
#if defined(__linux__)
  struct statfs fs;
  if (statfs(path, &fs) != 0) return true;
  const unsigned long type = static_cast<unsigned long>(fs.f_type);
  if (type == 0x4d44UL /* MSDOS_SUPER_MAGIC */ ||
      type == 0x2011bab0UL /* EXFAT_SUPER_MAGIC */)
    return false;
  if (type == 0x65735546UL /* FUSE_SUPER_MAGIC */) return !fuse_one_name(path);
#else
  (void)path;
#endif
  return true;
}
