// POSIX side of the host file system calls. A path is named through the
// *at calls, AT_FDCWD where it is the process's own, never through their
// older twins as well: each C library function kivro names is one more
// symbol the dynamic loader looks up at every start of the packaged build.
#include "platform/host_fs.h"

#include "platform/ascii_case.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

namespace {

// The error of the call that just failed.
int failed() { return errno != 0 ? errno : EIO; }

}  // namespace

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
  // the run unseen, its files left behind.
  (void)signal(SIGPIPE, SIG_IGN);
  (void)signal(SIGXFSZ, SIG_IGN);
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
    case OPEN_CREATE_NEW: {
      flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
      // Whatever stands at the name goes first, a link itself; a folder
      // stays and refuses.
      HostStat st;
      int err = host_stat_at(dir, name, &st);
      if (err != 0) return err;
      if (st.kind == HostKind::FOLDER) return EISDIR;
      if (st.kind != HostKind::NONE && unlinkat(dir, name, 0) < 0 &&
          errno != ENOENT)
        return failed();
      break;
    }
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
  return unlinkat(dir, name, 0) < 0 ? failed() : 0;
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

int host_lock_dir(int dir, int* lock) {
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

// ---- Case-blind lookups, one listing a folder a run ----

namespace {

// What a run keeps of a folder's listing: one bit for each signature of a
// name in it, so that a name none of whose case twins is there is told
// without reading the folder again; a bit that is set sends the lookup to
// the folder itself. The signature is the size of the name's entry in
// the kernel's listing (its length, to 8 bytes) and its first two
// characters with the case bit dropped: what the listing holds without a
// look at the rest of the name, as a folder of many thousand files costs
// a run a few instructions a name.
constexpr int KEPT_FOLDERS = 8;
constexpr unsigned SIGNATURE_BITS = 1u << 16;

// The names a run makes in a folder are kept whole beside the signatures:
// they are alike (icon00.icn, icon01.icn, ...) and would share one.
constexpr int MADE_NAMES = 32;
constexpr size_t MADE_NAME_MAX = 16;

struct KeptListing {
  bool used = false;
  uint64_t device = 0, index = 0;
  unsigned char seen[SIGNATURE_BITS] = {};  // a byte a signature: one store
  char made[MADE_NAMES][MADE_NAME_MAX] = {};
  unsigned char made_length[MADE_NAMES] = {};
  unsigned made_hash[MADE_NAMES] = {};  // of the name, case folded
  int made_count = 0;
};

KeptListing kept_listings[KEPT_FOLDERS];
bool listings_kept = false;  // only for a run, whose folders stay

// The size of the entry of a name of `length` bytes in the listing the
// kernel gives (a 19-byte head, the name and its end, to 8 bytes).
inline unsigned entry_size(size_t length) {
  return static_cast<unsigned>((19 + length + 1 + 7) & ~static_cast<size_t>(7));
}

// A name has at least one character and its end, so that name[1] is
// always there to read.
inline unsigned signature(unsigned size, const unsigned char* name) {
  return ((size << 7) & 0xFC00u) | (name[0] & 31u) << 5 | (name[1] & 31u);
}

inline void mark(KeptListing& kept, unsigned s) { kept.seen[s] = 1; }

// The whole name, case folded, hashed: a made name is compared with one
// looked for only when these agree.
unsigned folded_hash(const char* name, size_t n) {
  unsigned h = 2166136261u;
  for (size_t i = 0; i < n; ++i)
    h = (h ^ static_cast<unsigned char>(ascii_lower(name[i]))) * 16777619u;
  return h;
}

inline bool marked(const KeptListing& kept, unsigned s) {
  return kept.seen[s] != 0;
}

// Reads the listing of `dir` from its start; calls `seen(name, size)` for
// each entry, `size` as entry_size gives it. Returns 0 or the error
// number.
template <typename Seen>
int read_listing(int dir, Seen seen) {
  int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failed();
  int err = 0;
#if defined(__linux__) && defined(SYS_getdents64)
  // The kernel's own records, read straight: a large folder is a few
  // calls and a few instructions a name.
  alignas(8) static unsigned char block[64 * 1024];
  for (;;) {
    long got = syscall(SYS_getdents64, fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      err = failed();
      break;
    }
    if (got == 0) break;
    for (long at = 0; at < got;) {
      unsigned short size;
      memcpy(&size, block + at + 16, sizeof size);
      seen(block + at + 19, static_cast<unsigned>(size));
      at += size;
    }
  }
  (void)close(fd);  // only read
#else
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    err = failed();
    (void)close(fd);
    return err;
  }
  for (;;) {
    errno = 0;
    struct dirent* e = readdir(d);
    if (e == nullptr) {
      err = errno;
      break;
    }
    seen(reinterpret_cast<const unsigned char*>(e->d_name),
         entry_size(strlen(e->d_name)));
  }
  (void)closedir(d);  // only read
#endif
  return err;
}

KeptListing* kept_listing(int dir, int* err) {
  HostStat st;
  *err = host_stat_fd(dir, &st);
  if (*err != 0 || !listings_kept) return nullptr;
  int free_slot = -1;
  for (int k = 0; k < KEPT_FOLDERS; ++k) {
    if (kept_listings[k].used && kept_listings[k].device == st.device &&
        kept_listings[k].index == st.index)
      return &kept_listings[k];
    if (!kept_listings[k].used && free_slot < 0) free_slot = k;
  }
  if (free_slot < 0) return nullptr;  // looked up in the folder each time
  // A slot is taken once for the run and never let go: it is as the
  // program started, all zeros.
  KeptListing& kept = kept_listings[free_slot];
  *err = read_listing(dir, [&kept](const unsigned char* name, unsigned size) {
    mark(kept, signature(size, name));
  });
  if (*err != 0) return nullptr;
  kept.used = true;
  kept.device = st.device;
  kept.index = st.index;
  return &kept;
}

}  // namespace

int host_find_case_at(int dir, const char* name, char* found, bool* hit) {
  *hit = false;
  const size_t length = strlen(name);
  const unsigned sought =
      signature(entry_size(length), reinterpret_cast<const unsigned char*>(name));
  int err = 0;
  const KeptListing* kept = kept_listing(dir, &err);
  if (err != 0) return err;
  if (kept != nullptr) {
    const unsigned hash = kept->made_count > 0 ? folded_hash(name, length) : 0;
    for (int k = 0; k < kept->made_count; ++k)
      if (kept->made_hash[k] == hash && kept->made_length[k] == length &&
          ascii_equal_ignoring_case(kept->made[k], name)) {
        memcpy(found, kept->made[k], length + 1);
        *hit = true;
        return 0;
      }
    if (!marked(*kept, sought)) return 0;
  }
  // Of several matches the smallest name wins, so the choice does not
  // depend on the order the folder happens to list them in.
  return read_listing(dir, [&](const unsigned char* entry, unsigned size) {
    if (signature(size, entry) != sought) return;
    const char* e = reinterpret_cast<const char*>(entry);
    if (strlen(e) == length && ascii_equal_ignoring_case(e, name) &&
        (!*hit || strcmp(e, found) < 0)) {
      memcpy(found, e, length + 1);
      *hit = true;
    }
  });
}

void host_paths_fixed() {
  // What an earlier run of the process kept goes with its folders.
  for (KeptListing& kept : kept_listings) {
    if (!kept.used) continue;
    kept.used = false;
    memset(kept.seen, 0, sizeof kept.seen);
    kept.made_count = 0;
  }
  listings_kept = true;
}

void host_dir_made(int dir, const char* name) {
  HostStat st;
  if (host_stat_fd(dir, &st) != 0) return;
  for (KeptListing& kept : kept_listings)
    if (kept.used && kept.device == st.device && kept.index == st.index) {
      const size_t n = strlen(name);
      bool known = false;
      for (int k = 0; k < kept.made_count && !known; ++k)
        known = kept.made_length[k] == n && memcmp(kept.made[k], name, n) == 0;
      if (known) continue;
      if (kept.made_count < MADE_NAMES && n < MADE_NAME_MAX) {
        kept.made_length[kept.made_count] = static_cast<unsigned char>(n);
        kept.made_hash[kept.made_count] = folded_hash(name, n);
        memcpy(kept.made[kept.made_count++], name, n + 1);
      }
      else
        mark(kept, signature(entry_size(n),
                             reinterpret_cast<const unsigned char*>(name)));
    }
}

bool host_folders_flush() { return true; }

bool host_removes_open_files() { return true; }
