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
  (void)bin_close(fd);  // only looked at
  return err;
}

}  // namespace

int sys_exists(const char* dos, int* there) {
  HostName name;
  HostStat st;
  *there = 0;
  int err = dos_locate(dos, LinkAtEnd::REPLACED, &name);
  if (err == ENOENT || err == ENOTDIR) return 0;  // no folder to hold it
  if (err == 0) err = host_stat_at(name.dir, name.name, &st);
  *there = err == 0 && st.kind != HostKind::NONE;
  return err;
}

int sys_is_folder(const char* dos, int* folder) {
  bool is = false;
  int err = dos_is_folder(dos, &is);
  *folder = is;
  return err;
}

int sys_same_file(const char* a, const char* b, int* same) {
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
  return err;
}

const char* sys_missing_drive_folder(const char* dos) {
  static char folder[HOST_PATH_MAX];
  if (dos_drive_folder(dos, folder, sizeof folder) != 0 || folder[0] == '\0')
    return nullptr;
  // Only a folder known to be absent is named; one that cannot be looked
  // at is left to the failure line itself.
  bool exists = true;
  if (host_exists(folder, &exists) != 0 || exists) return nullptr;
  host_display_path(folder);
  return folder;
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
  file.dos_final[0] = '\0';
  if (strlen(final) < sizeof file.dos_final) strcpy(file.dos_final, final);
  return temp_file_name(file, tmp, final);
}

int sys_temp_create(int t, int flags, int* fd) {
  TempFile& file = temp(t);
  int err = temp_file_create(file);
  if (err == 0 && (flags & SYS_KEEP_MODE)) {
    // The mode of the file it replaces; a link there, or nothing, gives
    // none.
    int from = -1;
    err = host_open_at(file.final.dir, file.final.name, OPEN_READ_FILE, false,
                       &from);
    if (err == 0) {
      err = host_copy_mode_fd(from, file.fd);
      (void)bin_close(from);  // only looked at
    } else if (err == ENOENT || err == EINVAL) {
      err = 0;
    }
  }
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

int sys_flush_folder(int t) { return host_sync_dir(temp(t).final.dir); }

namespace {

// Copies the data file, open as `in_fd`, to the backup in the making,
// with its permission bits, and flushes it: for file systems without
// links, and for a data file that is a link itself.
int copy_flushed(int in_fd, TempFile& backup, int* step) {
  *step = SYS_STEP_CREATE;
  int err = temp_file_create(backup);
  if (err == 0) err = host_copy_mode_fd(in_fd, backup.fd);
  unsigned char block[8192];
  while (err == 0) {
    size_t got = 0;
    *step = SYS_STEP_READ;
    err = bin_read(in_fd, block, sizeof block, &got);
    if (err != 0 || got == 0) break;
    *step = SYS_STEP_WRITE;
    err = write_exact(backup.fd, block, got);
  }
  if (err != 0) return err;
  const char* what = nullptr;
  err = temp_file_finish(backup, &what);
  *step = strcmp(what, "close") == 0 ? SYS_STEP_CLOSE : SYS_STEP_WRITE;
  return err;
}

// Opens what the data file's name leads to, for its copy: a link at the
// name is followed only while it stays on the drive. ENOENT when it leads
// nowhere on the drive.
int open_data_file(const TempFile& data, int* fd) {
  HostName target;
  int err = dos_locate(data.dos_final, LinkAtEnd::FOLLOWED, &target);
  if (err == 0) err = host_open_at(target.dir, target.name, OPEN_READ_FILE,
                                   false, fd);
  return err;
}

// A second name for the data file under APPMGR.BKT. The data file stood
// there as a file when it was looked at; should it have become a link
// since, the name made is no backup, and goes again (ELOOP).
int link_data_file(const TempFile& data, TempFile& backup) {
  int err = host_link_at(data.final.dir, data.final.name, backup.tmp.dir,
                         backup.tmp.name);
  if (err != 0) return err;
  temp_file_made(backup);
  HostStat st;
  err = host_stat_at(backup.tmp.dir, backup.tmp.name, &st);
  if (err == 0 && st.kind != HostKind::FILE) err = ELOOP;
  if (err != 0) {
    (void)host_unlink_at(backup.tmp.dir, backup.tmp.name);
    backup.state = TempFile::State::NONE;
  }
  return err;
}

// Keeps the data file in place as APPMGR.BAK: a hard link (or a flushed
// copy where the file system has none, or where the data file is a link
// on the drive) under APPMGR.BKT, which one rename puts over APPMGR.BAK;
// the folder is flushed, so that the backup's name is on disk before the
// data file changes. A data file that reads as absent (a link that leads
// off the drive or nowhere, or no file at all) is no menu to keep: the
// backup in place stays, and `*kept` is false.
int keep_backup(const TempFile& data, TempFile& backup, int* step,
                bool* kept) {
  *kept = false;
  *step = SYS_STEP_KEEP;
  HostStat st;
  int err = host_stat_at(data.final.dir, data.final.name, &st);
  if (err != 0) return err;
  if (st.kind != HostKind::FILE && st.kind != HostKind::LINK) return 0;
  err = host_unlink_at(backup.tmp.dir, backup.tmp.name);
  if (err != 0 && err != ENOENT) return err;
  err = st.kind == HostKind::FILE ? link_data_file(data, backup) : ELOOP;
  if (err != 0) {
    if (err != ELOOP && !host_link_unsupported(err)) return err;
    int in_fd = -1;
    *step = SYS_STEP_READ;
    err = open_data_file(data, &in_fd);
    if (err == ENOENT || err == EINVAL) return 0;  // nothing to keep
    if (err != 0) return err;
    err = copy_flushed(in_fd, backup, step);
    (void)bin_close(in_fd);  // only read
    if (err != 0) return err;
  }
  *step = SYS_STEP_REPLACE;
  err = temp_file_commit(backup);
  if (err != 0) return err;
  // After a failed install APPMGR.BAK may be the data file itself: a
  // rename of one of its names over another does nothing, and APPMGR.BKT
  // stays.
  err = host_unlink_at(backup.tmp.dir, backup.tmp.name);
  if (err != 0 && err != ENOENT) return err;
  *kept = true;
  *step = SYS_STEP_FLUSH;
  return host_sync_dir(backup.final.dir);
}

}  // namespace

int sys_install(int data, int backup, int there, int* step) {
  TempFile& file = temp(data);
  if (there) {
    bool kept = false;
    int err = keep_backup(file, temp(backup), step, &kept);
    if (err != 0) return err;
  }
  // A replacing rename: at every moment APPMGR.DAT is the old file or the
  // new one. A link at the name is replaced itself.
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

int sys_text_lock_alone(int t, int* created) {
  bool made = *created != 0;
  int err = text_lock_exclusive(out(t), &made);
  if (made != (*created != 0)) *created = made;
  return err;
}

int sys_text_remove(int t, const char* dos) {
  (void)dos;  // the stream holds its name
  int err = text_remove(out(t));
  outs[t].used = false;
  return err;
}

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
