// POSIX side of the host file system calls.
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
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

namespace {

// The error of the call that just failed.
int failed() { return errno != 0 ? errno : EIO; }

// Removes what stands at `path`, a link itself and not what it names.
// A folder is refused. Returns 0 (also when nothing is there) or the error
// number.
int remove_entry(const char* path) {
  struct stat st;
  if (lstat(path, &st) < 0) return errno == ENOENT ? 0 : failed();
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (unlink(path) < 0 && errno != ENOENT) return failed();
  return 0;
}

}  // namespace

int host_open(const char* path, HostOpenMode mode, int* fd) {
  *fd = -1;
  int flags = O_CLOEXEC;
  switch (mode) {
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    case OPEN_READ_FILE: flags |= O_RDONLY | O_NONBLOCK; break;
    case OPEN_APPEND: flags |= O_RDWR | O_APPEND | O_NONBLOCK; break;
    case OPEN_APPEND_NEW:
      flags |= O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
    case OPEN_CREATE_NEW: {
      flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
      int err = remove_entry(path);
      if (err != 0) return err;
      break;
    }
  }
  int opened;
  do {
    opened = open(path, flags, 0666);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    int err = failed();
    // A socket refuses to be opened (ENXIO): it is no file, as a FIFO is
    // not.
    struct stat sock;
    if (err == ENXIO && stat(path, &sock) == 0 && S_ISSOCK(sock.st_mode))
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

bool host_mappable(int fd, size_t* size) {
  struct stat st;
  if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<uint64_t>(st.st_size) > SIZE_MAX)
    return false;
  *size = static_cast<size_t>(st.st_size);
  return true;
}

namespace {

// The one mapping being read, for the fault handler: a file cut short under
// its mapping turns the pages past its new end into faults (SIGBUS). The
// handler alone needs this outside any call's arguments.
const unsigned char* volatile mapped_at = nullptr;
volatile size_t mapped_size = 0;
volatile size_t page_size = 4096;
volatile sig_atomic_t mapping_lost = 0;

// A fault inside the mapping: the pages from there to its end become zeros,
// so that the reader goes on to the window's end, where it learns that the
// file was lost (host_map_lost). Any other fault is not ours and kills as
// it would have.
void on_bus_error(int, siginfo_t* info, void*) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped_at);
  const uintptr_t end = start + mapped_size;
  if (start == 0 || at < start || at >= end) {
    signal(SIGBUS, SIG_DFL);
    return;
  }
  const uintptr_t from = at / page_size * page_size;
  void* p = mmap(reinterpret_cast<void*>(from), end - from, PROT_READ,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (p == MAP_FAILED) signal(SIGBUS, SIG_DFL);
  mapping_lost = 1;
}

}  // namespace

const unsigned char* host_map(int fd, size_t n) {
  static bool handler_set = false;
  if (!handler_set) {
    struct sigaction sa = {};
    sa.sa_sigaction = on_bus_error;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGBUS, &sa, nullptr) < 0) return nullptr;  // read instead
    page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    handler_set = true;
  }
  if (mapped_at != nullptr) return nullptr;  // one at a time
  void* p = mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return nullptr;
  // Only a hint to read ahead; nothing depends on it.
  (void)madvise(p, n, MADV_SEQUENTIAL);
  mapping_lost = 0;
  mapped_size = n;
  mapped_at = static_cast<const unsigned char*>(p);
  return static_cast<const unsigned char*>(p);
}

bool host_map_lost() { return mapping_lost != 0; }

void host_start() {
  // A write to a closed pipe, or past the file size limit, fails with
  // EPIPE or EFBIG and is reported as any failed write, instead of ending
  // the run unseen, its files left behind.
  (void)signal(SIGPIPE, SIG_IGN);
  (void)signal(SIGXFSZ, SIG_IGN);
}

void host_release(const unsigned char* p, size_t n) {
  // The pages stay in the page cache; this process only stops holding
  // them. A release that fails costs memory, not data.
  uintptr_t start = reinterpret_cast<uintptr_t>(p);
  uintptr_t page = static_cast<uintptr_t>(page_size);
  uintptr_t from = (start + page - 1) / page * page;
  uintptr_t to = (start + n) / page * page;
  if (to > from)
    (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

void host_unmap(const unsigned char* p, size_t n) {
  if (p == mapped_at) {
    mapped_at = nullptr;
    mapped_size = 0;
  }
  (void)munmap(const_cast<unsigned char*>(p), n);  // a mapping we made
}

int host_copy_mode(const char* from, int fd) {
  struct stat st;
  if (stat(from, &st) < 0) return errno == ENOENT ? 0 : failed();
  if (fchmod(fd, st.st_mode & 07777) == 0) return 0;
  // A file system that keeps no permission bits (FAT, some network
  // mounts, a FAT driver in user space that has no chmod at all) refuses
  // them so: the file keeps the mode it was made with.
  if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP ||
      errno == EINVAL || errno == ENOSYS)
    return 0;
  return failed();
}

int host_is_folder(const char* path, bool* folder) {
  *folder = false;
  struct stat st;
  if (lstat(path, &st) == 0) {
    *folder = S_ISDIR(st.st_mode);
    return 0;
  }
  return errno == ENOENT || errno == ENOTDIR ? 0 : failed();
}

// The folder itself is locked: nothing is created in it, and the lock goes
// with the process.
int host_lock_folder(const char* dir, int* lock) {
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failed();
  if (flock(fd, LOCK_EX | LOCK_NB) < 0) {
    int err = failed();
    (void)close(fd);  // never locked
    return err;
  }
  *lock = fd;
  return 0;
}

void host_unlock_folder(int lock) {
  (void)close(lock);  // closing lets the lock go; nothing was written
}

bool host_busy(int err) { return err == EWOULDBLOCK || err == EAGAIN; }

int host_lock_file(int fd, bool exclusive) {
  int rc;
  do {
    rc = flock(fd, exclusive ? LOCK_EX : LOCK_SH);
  } while (rc < 0 && errno == EINTR);
  return rc < 0 ? failed() : 0;
}

int host_unlink(const char* path) { return unlink(path) < 0 ? failed() : 0; }

int host_rename(const char* from, const char* to) {
  return rename(from, to) < 0 ? failed() : 0;
}

int host_link(const char* from, const char* to) {
  return link(from, to) < 0 ? failed() : 0;
}

int host_sync_parent_dir(const char* path) {
  char dir[PATH_MAX];
  size_t n = strlen(path);
  if (n >= sizeof dir) return ENAMETOOLONG;
  memcpy(dir, path, n + 1);
  char* slash = strrchr(dir, '/');
  if (slash == nullptr)
    strcpy(dir, ".");
  else if (slash == dir)
    dir[1] = '\0';
  else
    *slash = '\0';
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failed();
  int err = fsync(fd) < 0 ? failed() : 0;
  (void)close(fd);  // only flushed
  return err;
}

int host_exists(const char* path, bool* exists) {
  *exists = false;
  struct stat st;
  if (lstat(path, &st) == 0) {
    *exists = true;
    return 0;
  }
  return errno == ENOENT || errno == ENOTDIR ? 0 : failed();
}

int host_find_case(const char* dir, const char* name, char* found, bool* hit) {
  *hit = false;
  DIR* d = opendir(*dir ? dir : ".");
  if (d == nullptr) return errno == ENOENT || errno == ENOTDIR ? 0 : failed();
  for (;;) {
    errno = 0;
    struct dirent* e = readdir(d);
    if (e == nullptr) break;
    // Of several matches the smallest name wins, so the choice does not
    // depend on the order the directory happens to list them in.
    if (ascii_equal_ignoring_case(e->d_name, name) &&
        (!*hit || strcmp(e->d_name, found) < 0)) {
      strcpy(found, e->d_name);
      *hit = true;
    }
  }
  int err = errno;
  (void)closedir(d);  // only read
  return err;
}

int host_same_file(const char* a, const char* b, bool* same) {
  *same = false;
  struct stat sa, sb;
  if (stat(a, &sa) < 0 || stat(b, &sb) < 0)
    return errno == ENOENT || errno == ENOTDIR ? 0 : failed();
  *same = sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return 0;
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
