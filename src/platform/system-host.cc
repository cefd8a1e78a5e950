// The system interface on the hosts (POSIX and Win32): DOS paths mapped
// onto the host's folders (dos_path.h), DOS text through the mapped
// reader and its line scanner (dos_text.h), files in the making as
// TempFile objects, locks, links and the flushes of files and folders
// (host_fs.h). The core's handles index small tables of these objects,
// one run's worth.
#include "system/system.h"

#include <cstring>

#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/dos_text.h"
#include "platform/host_fs.h"
#include "platform/temp_file.h"

namespace {

// One run opens at most: SET the configuration, two lists and their text,
// the data file and its backup in the making; GET the configuration twice
// (appended to, and read from its start).
constexpr int TEMP_FILES = 4;
constexpr int TEXTS_IN = 2;
constexpr int TEXTS_OUT = 3;

struct TempSlot {
  bool used = false;
  TempFile file;
};

struct OutSlot {
  bool used = false;
  TextOut out;
  AppendUndo undo;  // what the appends changed
};

struct InSlot {
  bool used = false;
  TextIn in;
};

TempSlot temps[TEMP_FILES];
OutSlot outs[TEXTS_OUT];
InSlot ins[TEXTS_IN];

// A free slot of `slots`, marked used; each open below sets every field
// its object keeps.
template <typename Slot, int N>
int take(Slot (&slots)[N], int* handle) {
  for (int k = 0; k < N; ++k) {
    if (!slots[k].used) {
      slots[k].used = true;
      *handle = k;
      return 0;
    }
  }
  *handle = -1;
  return EMFILE;
}

TempFile& temp(int t) { return temps[t].file; }
TextOut& out(int t) { return outs[t].out; }
TextIn& in(int t) { return ins[t].in; }

}  // namespace

void sys_start(void) {
  host_start();
  dos_paths_fixed();
}

// A signal ends the run on the hosts, as it always has: nothing is noted.
int sys_interrupted(void) { return 0; }

int sys_console_write(const char* s, unsigned n) {
  return write_exact(1, s, n);
}

const char* sys_error_text(int err) { return strerror(err); }

int sys_open(const char* dos, int* fd) {
  return dos_open(dos, OPEN_READ_FILE, fd);
}

int sys_create(const char* dos, int* fd) {
  return dos_open(dos, OPEN_CREATE_NEW, fd);
}

int sys_read(int fd, void* buf, unsigned n, unsigned* got) {
  size_t done = 0;
  int err = bin_read(fd, buf, n, &done);
  *got = static_cast<unsigned>(done);
  return err;
}

int sys_write(int fd, const void* buf, unsigned n) {
  return write_exact(fd, buf, n);
}

int sys_seek(int fd, unsigned long offset) {
  return bin_seek(fd, static_cast<int64_t>(offset));
}

int sys_close(int fd) { return bin_close(fd); }

int sys_unlink(const char* dos) { return dos_unlink(dos); }

int sys_exists(const char* dos, int* there) {
  char path[HOST_PATH_MAX];
  bool found = false;
  *there = 0;
  int err = dos_to_host(dos, path, sizeof path, LinkAtEnd::REPLACED);
  if (err == 0) err = host_exists(path, &found);
  *there = found;
  return err;
}

int sys_is_folder(const char* dos, int* folder) {
  bool is = false;
  int err = dos_is_folder(dos, &is);
  *folder = is;
  return err;
}

int sys_same_file(const char* a, const char* b, int* same) {
  char pa[HOST_PATH_MAX], pb[HOST_PATH_MAX];
  bool is = false;
  *same = 0;
  int err = dos_to_host(a, pa, sizeof pa, LinkAtEnd::FOLLOWED);
  if (err == 0) err = dos_to_host(b, pb, sizeof pb, LinkAtEnd::FOLLOWED);
  if (err == 0) err = host_same_file(pa, pb, &is);
  *same = is;
  return err;
}

namespace {

// `path`, a folder that does not exist, as an absolute path into `out`:
// the real path of the nearest folder above it that exists, then the
// names below that as given. False when no folder above it can be found.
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
    if (cut == 1 || (cut == 3 && path[1] == ':')) n = cut;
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
    if (n == cut || cut == 0) return false;  // a root or "." not there
    end = n;
  }
}

}  // namespace

const char* sys_missing_folder(const char* dos, int* drive) {
  static char shown[HOST_PATH_MAX];
  char folder[HOST_PATH_MAX];
  *drive = 0;
  if (dos_drive_folder(dos, folder, sizeof folder) != 0 || folder[0] == '\0')
    return nullptr;
  // Only a folder known to be absent is named; one that cannot be looked
  // at is left to the failure line itself.
  bool exists = true;
  if (host_exists(folder, &exists) != 0) return nullptr;
  if (exists) {
    if (dos_to_host(dos, folder, sizeof folder, LinkAtEnd::FOLLOWED) != 0 ||
        host_exists(folder, &exists) != 0 || exists)
      return nullptr;
  } else {
    *drive = 1;
  }
  if (!absolute_missing(folder, shown, sizeof shown)) return nullptr;
  host_display_path(shown);
  return shown;
}

int sys_lock_folder(const char* dos, int* lock) {
  *lock = -1;
  return dos_lock_folder(dos, lock);
}

void sys_unlock_folder(int lock) { host_unlock_folder(lock); }

int sys_busy(int err) { return host_busy(err); }

int sys_temp_name(int* t, const char* tmp, const char* final) {
  int err = take(temps, t);
  if (err != 0) return err;
  TempFile& file = temp(*t);
  file.fd = -1;
  file.state = TempFile::State::NONE;
  return temp_file_name(file, tmp, final);
}

int sys_temp_create(int t, int flags, int* fd) {
  TempFile& file = temp(t);
  int err = temp_file_create(file);
  if (err == 0 && (flags & SYS_KEEP_MODE))
    err = host_copy_mode(file.final, file.fd);
  *fd = file.fd;
  return err;
}

int sys_temp_finish(int t, const char** step) {
  return temp_file_finish(temp(t), step);
}

int sys_temp_show(int t, const char** step) {
  (void)t;  // what is written through a handle is read by any other
  *step = "write";
  return 0;
}

int sys_temp_commit(int t) { return temp_file_commit(temp(t)); }

void sys_temp_keep(int t) { temp_file_keep(temp(t)); }

void sys_temp_rollback(int t) {
  temp_file_rollback(temp(t));
  temps[t].used = false;
}

int sys_flush_folder(int t) { return host_sync_parent_dir(temp(t).final); }

namespace {

// Copies the data file `dat` to the backup in the making, with its
// permission bits, and flushes it, for file systems without links.
int copy_flushed(const char* dat, TempFile& backup, int* step) {
  int in_fd = -1;
  *step = SYS_STEP_READ;
  int err = host_open(dat, OPEN_READ_FILE, &in_fd);
  if (err != 0) return err;
  *step = SYS_STEP_CREATE;
  err = temp_file_create(backup);
  if (err == 0) err = host_copy_mode(dat, backup.fd);
  unsigned char block[8192];
  while (err == 0) {
    size_t got = 0;
    *step = SYS_STEP_READ;
    err = bin_read(in_fd, block, sizeof block, &got);
    if (err != 0 || got == 0) break;
    *step = SYS_STEP_WRITE;
    err = write_exact(backup.fd, block, got);
  }
  (void)bin_close(in_fd);  // only read
  if (err != 0) return err;
  const char* what = nullptr;
  err = temp_file_finish(backup, &what);
  *step = strcmp(what, "close") == 0 ? SYS_STEP_CLOSE : SYS_STEP_WRITE;
  return err;
}

// Keeps the data file in place as APPMGR.BAK: a hard link (or a flushed
// copy where the file system has none) under APPMGR.BKT, which one rename
// puts over APPMGR.BAK; the folder is flushed, so that the backup's name
// is on disk before the data file changes.
int keep_backup(const char* dat, TempFile& backup, int* step) {
  *step = SYS_STEP_KEEP;
  int err = host_unlink(backup.tmp);
  if (err != 0 && err != ENOENT) return err;
  err = host_link(dat, backup.tmp);
  if (err == 0) {
    temp_file_made(backup);
  } else {
    if (!host_link_unsupported(err)) return err;
    err = copy_flushed(dat, backup, step);
    if (err != 0) return err;
  }
  *step = SYS_STEP_REPLACE;
  err = temp_file_commit(backup);
  if (err != 0) return err;
  // After a failed install APPMGR.BAK may be the data file itself: a
  // rename of one of its names over another does nothing, and APPMGR.BKT
  // stays.
  err = host_unlink(backup.tmp);
  if (err != 0 && err != ENOENT) return err;
  *step = SYS_STEP_FLUSH;
  return host_sync_parent_dir(backup.final);
}

}  // namespace

int sys_install(int data, int backup, int there, int* step) {
  TempFile& file = temp(data);
  if (there) {
    int err = keep_backup(file.final, temp(backup), step);
    if (err != 0) return err;
  }
  // A replacing rename: at every moment APPMGR.DAT is the old file or the
  // new one.
  *step = SYS_STEP_RENAME;
  return temp_file_commit(file);
}

int sys_text_open(const char* dos, int* t) {
  int err = take(ins, t);
  if (err == 0) err = text_open_read(in(*t), dos);
  if (err != 0 && *t >= 0) {
    (void)sys_text_close(*t);
    *t = -1;
  }
  return err;
}

int sys_text_reread(int o, int* t) {
  int err = take(ins, t);
  if (err == 0) err = text_read_from(in(*t), out(o).fd);
  return err;
}

int sys_text_lock_shared(int t) { return text_lock_shared(in(t)); }

int sys_text_begins_with(int t, const char* prefix, unsigned n, int skip) {
  return skip ? text_skip_prefix(in(t), prefix, n)
              : text_begins_with(in(t), prefix, n);
}

int sys_text_line(int t, unsigned char* kept, unsigned cap,
                  const unsigned char** line, unsigned* length,
                  int* line_end) {
  size_t n = 0;
  bool end = false;
  bool got = text_read_line(in(t), kept, cap, line, &n, &end);
  *length = static_cast<unsigned>(n);
  *line_end = end;
  return got;
}

unsigned long sys_text_pass_lines(int t) {
  return static_cast<unsigned long>(text_pass_lines(in(t)));
}

int sys_text_getc(int t) {
  int c = text_getc(in(t));
  return c == EOF ? -1 : c;
}

int sys_text_error(int t) { return text_read_error(in(t)); }

int sys_text_end_mark(int t, unsigned long* at) {
  if (in(t).end_mark < 0) return 0;
  *at = static_cast<unsigned long>(in(t).end_mark);
  return 1;
}

int sys_text_close(int t) {
  int err = text_close(in(t));
  ins[t].used = false;
  return err;
}

int sys_text_append(const char* dos, int* t, int* created) {
  bool made = false;
  *created = 0;
  int err = take(outs, t);
  if (err == 0) outs[*t].undo.size = -1;
  if (err == 0) err = text_open_append(out(*t), dos, &made);
  *created = made;
  if (err != 0 && *t >= 0) {
    sys_text_discard(*t);
    *t = -1;
  }
  return err;
}

int sys_text_lock_alone(int t) { return text_lock_exclusive(out(t)); }

int sys_text_write_to(int fd, int* t) {
  int err = take(outs, t);
  if (err == 0) text_write_to(out(*t), fd);
  return err;
}

int sys_text_prepare_append(int t, unsigned long cut_at) {
  return text_prepare_append(
      out(t), cut_at == SYS_NO_MARK ? -1 : static_cast<int64_t>(cut_at),
      outs[t].undo);
}

int sys_text_cut_back(int t) { return text_cut_back(out(t), outs[t].undo); }

int sys_text_write(int t, const char* s, unsigned n) {
  return text_write(out(t), s, n);
}

int sys_text_flush(int t) { return text_flush(out(t)); }

void sys_text_discard(int t) {
  text_discard(out(t));
  outs[t].used = false;
}

int sys_text_finish(int t) {
  int err = text_close(out(t));
  outs[t].used = false;
  return err;
}
