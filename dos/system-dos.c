/* The system interface on DOS: the console, plain files and names
   through INT 21h (dos_calls.c), files in the making, and the install in
   the order DOS needs, as its rename replaces nothing. DOS runs one
   program at a time: there is nothing to lock. */
#include <string.h>

#include "dos_calls.h"
#include "system/system.h"

void sys_start(void) { dos_start(); }

int sys_interrupted(void) { return k_break_seen(); }

int sys_console_write(const char *s, unsigned n) {
  char chunk[128];
  unsigned len = 0, i;
  int err = 0;
  for (i = 0; i < n && err == 0; ++i) {
    if (len + 2 > sizeof chunk) {
      err = sys_write(1, chunk, len);
      len = 0;
    }
    if (s[i] == '\n') chunk[len++] = '\r';
    chunk[len++] = s[i];
  }
  if (err == 0 && len > 0) err = sys_write(1, chunk, len);
  return err;
}

/* The texts the hosts print for the numbers this edition uses. */
static const struct {
  int err;
  const char *text;
} ERROR_TEXTS[] = {
    {0, "Success"},
    {ENOENT, "No such file or directory"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {EBADF, "Bad file descriptor"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EEXIST, "File exists"},
    {EXDEV, "Invalid cross-device link"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {EMFILE, "Too many open files"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {ENOSYS, "Function not implemented"},
};

const char *sys_error_text(int err) {
  unsigned k;
  for (k = 0; k < sizeof ERROR_TEXTS / sizeof ERROR_TEXTS[0]; ++k)
    if (ERROR_TEXTS[k].err == err) return ERROR_TEXTS[k].text;
  return "Unknown error";
}

int sys_open(const char *dos, int *fd) { return k_open(dos, OPEN_READ, fd); }

int sys_read(int fd, void *buf, unsigned n, unsigned *got) {
  unsigned done = 0, part = 0;
  int err = 0;
  while (done < n) {
    err = k_read(fd, (char *)buf + done, n - done, &part);
    if (err != 0 || part == 0) break;
    done += part;
  }
  *got = done;
  return err;
}

int sys_seek(int fd, unsigned long offset) {
  return k_seek(fd, (long)offset, 0, 0);
}

int sys_exists(const char *dos, int *there) {
  unsigned attr = 0;
  int err = k_attributes(dos, &attr);
  *there = err == 0;
  return err == ENOENT ? 0 : err;
}

int sys_is_folder(const char *dos, int *folder) {
  unsigned attr = 0;
  int err = k_attributes(dos, &attr);
  *folder = err == 0 && (attr & ATTR_FOLDER) != 0;
  return err == ENOENT ? 0 : err;
}

/* A drive's root, "X:\": DOS keeps no attributes for it. */
static int is_drive_root(const char *dos) {
  return dos[0] != '\0' && dos[1] == ':' &&
         (dos[2] == '\\' || dos[2] == '/') && dos[3] == '\0';
}

int sys_same_file(const char *a, const char *b, int *same) {
  char ta[128], tb[128];
  int err = k_true_name(a, ta);
  *same = 0;
  if (err == 0) err = k_true_name(b, tb);
  /* A path that has no true name (a drive not there) is no file. */
  if (err == ENOENT) return 0;
  if (err == 0) *same = strcmp(ta, tb) == 0;
  return err;
}

const char *sys_missing_folder(const char *dos, int *drive) {
  (void)dos; /* a DOS drive is no folder, and its paths are the user's */
  *drive = 0;
  return 0;
}

int sys_lock_folder(const char *dos, int *lock) {
  unsigned attr = 0;
  int err;
  *lock = -1;
  if (is_drive_root(dos)) return k_drive_ready(dos[0]);
  err = k_attributes(dos, &attr);
  if (err == 0 && !(attr & ATTR_FOLDER)) err = ENOTDIR;
  return err;
}

void sys_unlock_folder(int lock) { (void)lock; }

int sys_busy(int err) {
  (void)err;
  return 0;
}

/* Files in the making: their names are the core's, which stay. */
#define TEMP_FILES 4
#define TEMP_NONE 0
#define TEMP_MADE 1
#define TEMP_KEPT 2
#define TEMP_COMMITTED 3

struct temp_file {
  int used, fd, state;
  const char *tmp, *final;
};

static struct temp_file temps[TEMP_FILES];

int sys_temp_name(int *t, const char *tmp, const char *final) {
  int k;
  for (k = 0; k < TEMP_FILES; ++k) {
    if (temps[k].used) continue;
    temps[k].used = 1;
    temps[k].fd = -1;
    temps[k].state = TEMP_NONE;
    temps[k].tmp = tmp;
    temps[k].final = final;
    *t = k;
    return 0;
  }
  *t = -1;
  return EMFILE;
}

int sys_temp_create(int t, int flags, int *fd) {
  REGISTER struct temp_file *file = &temps[t];
  int err = sys_create(file->tmp, &file->fd);
  (void)flags; /* DOS keeps no permission bits */
  if (err == 0) file->state = TEMP_MADE;
  *fd = file->fd;
  return err;
}

int sys_temp_finish(int t, const char **step) {
  REGISTER struct temp_file *file = &temps[t];
  int err, close_err;
  *step = "write";
  if (file->fd < 0) return 0; /* shown: written out and closed already */
  err = k_commit(file->fd);
  close_err = sys_close(file->fd);
  file->fd = -1;
  if (err != 0) return err;
  *step = "close";
  return close_err;
}

/* A file DOS has committed and closed is read by a new handle as it was
   written; finishing it then has nothing left to do. */
int sys_temp_show(int t, const char **step) { return sys_temp_finish(t, step); }

/* DOS renames over no file: the old one goes just before the new one
   takes its name. */
int sys_temp_commit(int t) {
  REGISTER struct temp_file *file = &temps[t];
  int err = sys_unlink(file->final);
  if (err == ENOENT) err = 0;
  if (err == 0) err = k_rename(file->tmp, file->final);
  if (err == 0) file->state = TEMP_COMMITTED;
  return err;
}

void sys_temp_keep(int t) {
  if (temps[t].state == TEMP_MADE) temps[t].state = TEMP_KEPT;
}

void sys_temp_rollback(int t) {
  REGISTER struct temp_file *file = &temps[t];
  if (file->fd >= 0) (void)sys_close(file->fd); /* its data goes with it */
  file->fd = -1;
  if (file->state == TEMP_MADE) (void)sys_unlink(file->tmp);
  file->used = 0;
}

int sys_flush_folder(int t) {
  (void)t; /* DOS writes every buffer at once */
  k_disk_reset();
  return 0;
}

/* The data file in place becomes the backup, the new one takes its name.
   Between the two renames no file holds the name APPMGR.DAT: the backup
   holds the old menu, APPMGR.TMP the new one, whole. A failed second
   rename puts the data file back. */
int sys_install(int data, int backup, int there, int *step) {
  REGISTER struct temp_file *file = &temps[data];
  const char *bak = temps[backup].final;
  unsigned attr = 0;
  int err;
  if (there) {
    /* DOS removes no folder as a file: one at the backup's name is a
       backup that cannot be replaced. */
    *step = SYS_STEP_REPLACE;
    err = k_attributes(bak, &attr) == 0 && (attr & ATTR_FOLDER)
              ? EACCES
              : sys_unlink(bak);
    if (err != 0 && err != ENOENT) return err;
    *step = SYS_STEP_KEEP;
    err = k_rename(file->final, bak);
    if (err != 0) return err;
  }
  *step = SYS_STEP_RENAME;
  err = k_rename(file->tmp, file->final);
  if (err != 0) {
    if (there) (void)k_rename(bak, file->final);
    return err;
  }
  file->state = TEMP_COMMITTED;
  return 0;
}
