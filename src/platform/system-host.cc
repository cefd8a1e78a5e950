// The system interface on the hosts (POSIX and Win32), its calls in
// system.h's order: DOS paths mapped (dos_path.h) onto the folders the run
// holds (held_folders.h), and each call made there through the host's own
// (host_fs.h): plain files, locks, links and the flushes of files and
// folders; the signals that stop a run
// (host_break.h). sys_start resets the host's process-wide state
// (dos_paths_fixed, held_folders.h) and the drives' tables. Every rule of
// text and of files in the making is the core's; this only moves bytes
// and names.
//
// The calls, each defined under its name in system.h (in parentheses,
// where system.h's macro of that name would dispatch it), make one table
// (HOST_CALLS), of which each drive gets a copy with its own capabilities
// (drive_tables.cc).
#include "system/system.h"

#include <cstdio>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/drive_tables.h"
#include "platform/held_folders.h"
#include "platform/host_break.h"
#include "platform/host_fs.h"

namespace {

// Set once the process was started without standard output: whatever
// the messages say is lost, and the run ends as a failed write to it does.
bool console_lost = false;

// Opens `dos` as `mode` asks, where the name leads; `*fd` receives the
// handle.
int dos_open(const char* dos, HostOpenMode mode, int* fd) {
  *fd = -1;
  HostName name;
  int err = dos_locate(dos, LinkAtEnd::FOLLOWED, &name);
  if (err != 0) return err;
  err = host_open_at(name.dir, name.name, mode, name.follow, fd);
  if (err == 0 && mode == OPEN_APPEND_NEW) host_dir_made(name.dir, name.name);
  return err;
}

// Writes exactly `n` bytes, resuming after partial writes. Returns 0; the
// error number of a failed write; EIO when the system takes no more
// without saying why.
int write_exact(int fd, const void* buf, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(buf);
  size_t put = 0;
  int err = 0;
  while (put < n) {
    size_t done = 0;
    err = host_write(fd, p + put, n - put, &done);
    if (err != 0 || done == 0) break;
    put += done;
  }
  if (err != 0) return err;
  return put == n ? 0 : EIO;
}

}  // namespace

static void (sys_start)(void) {
  forget_drives();
  if (host_fill_standard_handles()) console_lost = true;
  host_start();
  break_start();
  dos_paths_fixed();
}

static int (sys_interrupted)(void) { return break_noted(); }

static const char* (sys_break_name)(void) { return break_name(); }

static void (sys_end)(int stopped) {
  if (stopped) break_end();
}

static int (sys_console_write)(const char* s, unsigned n) {
  if (console_lost) return KIVRO_EBADF;
  return host_status(write_exact(1, s, n));
}

static int (sys_open)(const char* dos, int* fd) {
  return host_status(dos_open(dos, OPEN_READ_FILE, fd));
}

static int (sys_open_update)(const char* dos, int* fd) {
  return host_status(dos_open(dos, OPEN_APPEND, fd));
}

static int (sys_create_new)(const char* dos, int* fd) {
  return host_status(dos_open(dos, OPEN_APPEND_NEW, fd));
}

static int (sys_read)(int fd, void* buf, unsigned n, unsigned* got) {
  size_t done = 0;
  int err = host_read(fd, buf, n, &done);
  *got = static_cast<unsigned>(done);
  return host_status(err);
}

static int (sys_write)(int fd, const void* buf, unsigned n) {
  return host_status(write_exact(fd, buf, n));
}

static int (sys_seek)(int fd, unsigned long offset) {
  return host_status(
      host_seek(fd, static_cast<int64_t>(offset), SEEK_SET, nullptr));
}

static int (sys_seek_end)(int fd, unsigned long* size) {
  int64_t at = 0;
  int err = host_seek(fd, 0, SEEK_END, &at);
  *size = static_cast<unsigned long>(at);
  return host_status(err);
}

static int (sys_truncate)(int fd, unsigned long length) {
  return host_status(host_truncate(fd, static_cast<int64_t>(length)));
}

static int (sys_flush)(int fd) { return host_status(host_fsync(fd)); }

static int (sys_close)(int fd) { return host_status(host_close(fd)); }

static int (sys_copy_mode)(int from, int fd) {
  // Only a regular file's bits: a folder's (its sticky bit) are no mode
  // for a data file.
  HostStat st;
  int err = host_stat_fd(from, &st);
  if (err != 0) return host_status(err);
  return host_status(st.kind == HostKind::FILE ? host_copy_mode_fd(from, fd)
                                               : EINVAL);
}

static int (sys_stat_fd)(int fd, int* file, unsigned long* names) {
  HostStat st;
  int err = host_stat_fd(fd, &st);
  *file = err == 0 && st.kind == HostKind::FILE;
  *names = err == 0 ? static_cast<unsigned long>(st.links) : 0;
  return host_status(err);
}

static int (sys_unlink)(const char* dos) {
  HostName name;
  int err = dos_locate(dos, LinkAtEnd::REPLACED, &name);
  return host_status(err != 0 ? err : host_unlink_at(name.dir, name.name));
}

static int (sys_rename)(const char* from, const char* to) {
  HostName a, b;
  int err = dos_locate(from, LinkAtEnd::REPLACED, &a);
  if (err == 0) err = dos_locate(to, LinkAtEnd::REPLACED, &b);
  return host_status(err != 0 ? err
                              : host_rename_at(a.dir, a.name, b.dir, b.name));
}

static int (sys_rename_new)(const char* from, const char* to) {
  HostName a, b;
  HostStat st;
  int err = dos_locate(from, LinkAtEnd::REPLACED, &a);
  if (err == 0) err = dos_locate(to, LinkAtEnd::REPLACED, &b);
  if (err == 0) err = host_rename_new_at(a.dir, a.name, b.dir, b.name);
  if (err != ENOSYS) return host_status(err);
  // Where the file system cannot refuse in one step (FAT through FUSE),
  // the name is looked at first: the one window left, against a name no
  // program but this one makes.
  err = host_stat_at(b.dir, b.name, &st);
  if (err != 0) return host_status(err);
  if (st.kind != HostKind::NONE) return host_status(EEXIST);
  return host_status(host_rename_at(a.dir, a.name, b.dir, b.name));
}

static int (sys_link)(const char* from, const char* to) {
  HostName a, b;
  HostStat st;
  int err = dos_locate(from, LinkAtEnd::REPLACED, &a);
  if (err == 0) err = dos_locate(to, LinkAtEnd::REPLACED, &b);
  if (err == 0) err = host_stat_at(a.dir, a.name, &st);
  if (err != 0) return host_status(err);
  if (st.kind == HostKind::NONE) return host_status(ENOENT);
  // A link is no file of its own: a second name would be a second link.
  if (st.kind != HostKind::FILE) return host_status(ENOSYS);
  err = host_link_at(a.dir, a.name, b.dir, b.name);
  if (err != 0) return host_status(host_link_unsupported(err) ? ENOSYS : err);
  // Should the name have become a link since it was looked at, the name
  // made is no second name of a file, and goes again.
  err = host_stat_at(b.dir, b.name, &st);
  if (err == 0 && st.kind == HostKind::FILE) return 0;
  (void)host_unlink_at(b.dir, b.name);
  return host_status(err != 0 ? err : ENOSYS);
}

static int (sys_flush_folder)(const char* dos) {
  HostName name;
  int err = dos_locate(dos, LinkAtEnd::REPLACED, &name);
  return host_status(err != 0 ? err : host_sync_dir(name.dir));
}

namespace {

// What `name` is; a link that the system follows there (a path on no
// drive) is looked at through, as it is opened.
int stat_name(const HostName& name, HostStat* st) {
  int err = host_stat_at(name.dir, name.name, st);
  if (err != 0 || st->kind != HostKind::LINK || !name.follow) return err;
  int fd = -1;
  err = host_open_at(name.dir, name.name, OPEN_READ_FILE, true, &fd);
  if (err == ENOENT) {
    *st = HostStat();
    return 0;
  }
  if (err != 0) return err;
  err = host_stat_fd(fd, st);
  (void)host_close(fd);  // only looked at
  return err;
}

}  // namespace

static int (sys_exists)(const char* dos, int* there) {
  HostName name;
  HostStat st;
  *there = 0;
  int err = dos_locate(dos, LinkAtEnd::REPLACED, &name);
  if (err == ENOENT || err == ENOTDIR) return 0;  // no folder to hold it
  if (err == 0) err = host_stat_at(name.dir, name.name, &st);
  *there = err == 0 && st.kind != HostKind::NONE;
  return host_status(err);
}

static int (sys_is_folder)(const char* dos, int* folder) {
  HostName name;
  HostStat st;
  *folder = 0;
  int err = dos_locate(dos, LinkAtEnd::REPLACED, &name);
  if (err == ENOENT || err == ENOTDIR) return 0;  // nothing there
  if (err == 0) err = host_stat_at(name.dir, name.name, &st);
  if (err == 0) *folder = st.kind == HostKind::FOLDER;
  return host_status(err);
}

static int (sys_same_file)(const char* a, const char* b, int* same) {
  HostName na, nb;
  HostStat sa, sb;
  *same = 0;
  int err = dos_locate(a, LinkAtEnd::FOLLOWED, &na);
  if (err == 0) err = dos_locate(b, LinkAtEnd::FOLLOWED, &nb);
  if (err == ENOENT || err == ENOTDIR) return 0;  // either is absent
  if (err == 0) err = stat_name(na, &sa);
  if (err == 0) err = stat_name(nb, &sb);
  *same = err == 0 && sa.kind != HostKind::NONE && sa.kind != HostKind::LINK &&
          sa.kind == sb.kind && sa.device == sb.device && sa.index == sb.index;
  return host_status(err);
}

static int (sys_same_name)(int fd, const char* dos, int* same) {
  HostName name;
  HostStat held, there;
  *same = 0;
  int err = dos_locate(dos, LinkAtEnd::FOLLOWED, &name);
  if (err == ENOENT || err == ENOTDIR) return 0;  // nothing at the name
  if (err == 0) err = host_stat_fd(fd, &held);
  if (err == 0) err = stat_name(name, &there);
  *same = err == 0 && there.kind == held.kind &&
          there.device == held.device && there.index == held.index;
  return host_status(err);
}

namespace {

// `path`, a folder that does not exist, as an absolute path into `out`:
// the real path of the nearest folder above it that exists, then the
// names below that as given; a root that is not there (a Windows drive
// letter no drive has) as it stands, for it is absolute already. False
// when no folder above it can be found.
bool absolute_missing(const char* path, char* out, size_t cap) {
  char head[HOST_PATH_MAX];
  size_t end = strlen(path);
  if (end >= sizeof head) return false;
  for (;;) {
    size_t cut = end;
    while (cut > 0 && path[cut - 1] != '/' && path[cut - 1] != '\\') --cut;
    // The folder above the name at `cut`: "." for none, a root ("/",
    // "X:/") with its separator.
    size_t n = cut == 0 ? 0 : cut - 1;
    const bool root = cut == 1 || (cut == 3 && path[1] == ':');
    if (root) n = cut;
    if (cut == 0) {
      strcpy(head, ".");
    } else {
      memcpy(head, path, n);
      head[n] = '\0';
    }
    if (host_real_path(head, out, cap) == 0) {
      size_t len = strlen(out);
      const bool sep = len > 0 && (out[len - 1] == '/' || out[len - 1] == '\\');
      if (len + 1 + strlen(path + cut) >= cap) return false;
      if (!sep) out[len++] = '/';
      strcpy(out + len, path + cut);
      return true;
    }
    if (root && strlen(path) < cap) {
      strcpy(out, path);
      return true;
    }
    if (cut == 0) return false;  // "." not there
    end = n;
  }
}

// Whether nothing stands at the DOS path `dos`, under any case of its
// names, nor at a folder on its way: found as every command finds a name
// (dos_locate), so that a folder spelled in another case is there. A
// name that cannot be looked at is not known to be absent.
bool absent(const char* dos) {
  HostName name;
  int err = dos_locate(dos, LinkAtEnd::REPLACED, &name);
  if (err == ENOENT) return true;
  HostStat st;
  if (err == 0) err = host_stat_at(name.dir, name.name, &st);
  return err == 0 && st.kind == HostKind::NONE;
}

}  // namespace

static const char* (sys_absent_path)(const char* dos) {
  static char shown[HOST_PATH_MAX];
  char folder[HOST_PATH_MAX], path[HOST_PATH_MAX];
  size_t fixed = 0;
  if (!absent(dos) || map_dos_path(dos, path, sizeof path, &fixed) != 0)
    return nullptr;
  // On a drive whose folder the run holds: that folder as the run found
  // it, whatever the case of its letter, then the names below it as
  // given; the path mapped begins with the drive's folder. Else (a drive
  // whose folder is absent too) the path mapped.
  const char root[4] = {dos[0], ':', '\\', '\0'};
  int dir = -1;
  char held[HOST_PATH_MAX];
  size_t n = 0, len = 0;
  const bool on_drive =
      run_drives().drive_folder(dos, folder, sizeof folder) == 0 &&
      (n = strlen(folder)) > 0 && strncmp(path, folder, n) == 0;
  const char* below = on_drive ? path + n : path;
  while (*below == '/') ++below;
  if (on_drive && dos_folder(root, &dir) == 0 &&
      host_dir_path(dir, held, sizeof held) == 0 &&
      host_real_path(held, shown, sizeof shown) == 0 &&
      (len = strlen(shown)) + 1 + strlen(below) < sizeof shown) {
    if (len > 0 && shown[len - 1] != '/' && shown[len - 1] != '\\')
      shown[len++] = '/';
    strcpy(shown + len, below);
  } else if (!absolute_missing(path, shown, sizeof shown)) {
    return nullptr;
  }
  host_display_path(shown);
  return shown;
}

static const char* (sys_current_folder)(void) {
  static char shown[HOST_PATH_MAX];
  if (host_real_path(".", shown, sizeof shown) != 0) return nullptr;
  host_display_path(shown);
  return shown;
}

static int (sys_lock_folder)(const char* dos, const char* lock_file,
                             int* lock) {
  *lock = -1;
  int dir = -1;
  int err = dos_folder(dos, &dir);
  if (err == 0) err = host_lock_dir(dir, lock_file, lock);
  return err != 0 && host_busy(err) ? SYS_LOCK_HELD : host_status(err);
}

static void (sys_unlock_folder)(int lock) { host_unlock_folder(lock); }


// Waits for the lock a turn at a time (host_lock_file), so that a run
// asked to stop stops waiting: EINTR then, which the run tells as its
// stop. (A signal that comes on a POSIX host between the look and the
// start of a turn ends no turn: the run then stops at its first safe
// point once it has the lock.)
static int (sys_lock_file)(int fd, int exclusive) {
  while (!break_noted()) {
    int err = host_lock_file(fd, exclusive != 0);
    if (err != EINTR) return host_status(err);
  }
  return host_status(EINTR);
}

// The calls, in system.h's order: the table of every drive, but for its
// capabilities (drive_tables.cc).
const sys_table HOST_CALLS = {
    sys_start,        sys_interrupted,   sys_break_name, sys_end,
    sys_console_write, sys_open,         sys_open_update,
    sys_create_new,   sys_read,          sys_write,
    sys_seek,         sys_seek_end,      sys_truncate,   sys_flush,
    sys_close,        sys_copy_mode,     sys_stat_fd,
    sys_unlink,       sys_rename,        sys_rename_new, sys_link,
    sys_flush_folder, sys_exists,        sys_is_folder,  sys_same_file,
    sys_same_name,    sys_absent_path,  sys_current_folder,
    sys_lock_folder,  sys_unlock_folder, sys_lock_file,
    0};
