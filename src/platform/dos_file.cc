// Binary file access and directory operations on DOS paths.
#include "platform/dos_file.h"

#include <cerrno>
#include <cstdio>

#include "platform/dos_path.h"

int dos_open(const char* dos, HostOpenMode mode) {
  char path[HOST_PATH_MAX];
  // A new file replaces whatever stands at its name; any other open reads
  // what the name leads to.
  int err = dos_to_host(dos, path, sizeof path,
                        mode == OPEN_CREATE_NEW ? LinkAtEnd::REPLACED
                                                : LinkAtEnd::FOLLOWED);
  if (err != 0) {
    errno = err;
    return -1;
  }
  return host_open(path, mode);
}

long bin_read(int fd, void* buf, size_t n) {
  unsigned char* p = static_cast<unsigned char*>(buf);
  size_t done = 0;
  while (done < n) {
    long got = host_read(fd, p + done, n - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<long>(done);
}

long bin_write(int fd, const void* buf, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(buf);
  size_t done = 0;
  while (done < n) {
    long put = host_write(fd, p + done, n - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (put == 0) break;
    done += static_cast<size_t>(put);
  }
  return static_cast<long>(done);
}

int read_exact(int fd, void* buf, size_t n, long* count) {
  long got = bin_read(fd, buf, n);
  int err = got < 0 ? errno : 0;
  if (count != nullptr) *count = got;
  if (err != 0) return err;
  return got == static_cast<long>(n) ? 0 : EIO;
}

int write_exact(int fd, const void* buf, size_t n, long* count) {
  long put = bin_write(fd, buf, n);
  int err = put < 0 ? errno : 0;
  if (count != nullptr) *count = put;
  if (err != 0) return err;
  return put == static_cast<long>(n) ? 0 : EIO;
}

int bin_seek(int fd, int64_t offset) {
  return host_seek(fd, offset, SEEK_SET) < 0 ? -1 : 0;
}

int bin_sync(int fd) { return host_fsync(fd); }

int bin_close(int fd) { return host_close(fd); }

namespace {

// Maps `dos`; on failure sets errno and returns false.
bool to_host(const char* dos, char* path, LinkAtEnd at_end) {
  int err = dos_to_host(dos, path, HOST_PATH_MAX, at_end);
  if (err != 0) errno = err;
  return err == 0;
}

}  // namespace

int dos_unlink(const char* dos) {
  char path[HOST_PATH_MAX];
  if (!to_host(dos, path, LinkAtEnd::REPLACED)) return -1;
  return host_unlink(path);
}

int dos_is_folder(const char* dos) {
  char path[HOST_PATH_MAX];
  if (!to_host(dos, path, LinkAtEnd::REPLACED)) return -1;
  return host_is_folder(path);
}

int dos_copy_mode(const char* dos, int fd) {
  char path[HOST_PATH_MAX];
  if (!to_host(dos, path, LinkAtEnd::FOLLOWED)) return -1;
  return host_copy_mode(path, fd);
}

int dos_lock_folder(const char* dos, int* lock) {
  char path[HOST_PATH_MAX];
  int err = dos_to_host(dos, path, sizeof path, LinkAtEnd::FOLLOWED);
  if (err != 0) return err;
  return host_lock_folder(path, lock);
}
