// Binary file access and directory operations on DOS paths.
#include "platform/dos_file.h"

#include <cerrno>
#include <cstdio>

#include "platform/held_folders.h"

// Finds the name first, through dos_locate, and then opens it relative to the folder handle that
// call yields; when the lookup fails, `*fd` stays -1.
int dos_open(const char* dos, HostOpenMode mode, int* fd) {
  *fd = -1;
  HostName name;
  // A new file replaces whatever stands at its name; any other open reads
  // what the name leads to.
  int err = dos_locate(dos,
                       mode == OPEN_CREATE_NEW ? LinkAtEnd::REPLACED
                                               : LinkAtEnd::FOLLOWED,
                       &name);
  if (err != 0) return err;
  return dos_open_at(name, mode, fd);
}

int dos_open_at(const HostName& name, HostOpenMode mode, int* fd) {
  int err = host_open_at(name.dir, name.name, mode, name.follow, fd);
  // Reached with success only, so a failed open never reports a name to host_dir_made.
  if (err == 0 && (mode == OPEN_CREATE_NEW || mode == OPEN_APPEND_NEW))
    host_dir_made(name.dir, name.name);
  return err;
}

int bin_read(int fd, void* buf, size_t n, size_t* got) {
  return host_read(fd, buf, n, got);
}

int write_exact(int fd, const void* buf, size_t n, long* count) {
  const unsigned char* p = static_cast<const unsigned char*>(buf);
  size_t put = 0;
  int err = 0;
  while (put < n) {
    size_t done = 0;
    err = host_write(fd, p + put, n - put, &done);
    // Stopping at a write of zero bytes keeps the loop from spinning. With `n` 512, 200 taken and
    // then 0, `*count` is 200 and the result EIO.
    if (err != 0 || done == 0) break;
    put += done;
  }
  if (count != nullptr) *count = err != 0 ? -1 : static_cast<long>(put);
  if (err != 0) return err;
  return put == n ? 0 : EIO;
}

int bin_seek(int fd, int64_t offset) {
  return host_seek(fd, offset, SEEK_SET, nullptr);
}

int bin_close(int fd) { return host_close(fd); }

int dos_unlink(const char* dos) {
  HostName name;
  int err = dos_locate(dos, LinkAtEnd::REPLACED, &name);
  return err != 0 ? err : host_unlink_at(name.dir, name.name);
}

int dos_is_folder(const char* dos, bool* folder) {
  *folder = false;
  HostName name;
  HostStat st;
  int err = dos_locate(dos, LinkAtEnd::REPLACED, &name);
  // Only a missing folder on the way ends here; a missing last name passes dos_locate and shows as
  // a kind other than FOLDER.
  if (err == ENOENT || err == ENOTDIR) return 0;  // nothing there
  if (err == 0) err = host_stat_at(name.dir, name.name, &st);
  if (err == 0) *folder = st.kind == HostKind::FOLDER;
  return err;
}

int dos_lock_folder(const char* dos, int* lock) {
  int dir = -1;
  // The handle belongs to the table of held folders, so it is not closed here.
  int err = dos_folder(dos, &dir);
  return err != 0 ? err : host_lock_dir(dir, lock);
}
