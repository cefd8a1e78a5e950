/* The system interface on DOS: the console, plain files and names
   through INT 21h (dos_calls.c): the one table of system.h, its calls
   made directly, and what DOS can do the same on every drive
   (SYS_DOS_CAPS). DOS runs one program at a time: there is nothing to
   lock. */
#include <string.h>

#include "dos_calls.h"
#include "system/system.h"

void sys_start(void) { dos_start(); }

int sys_interrupted(void) { return k_break_seen(); }

const char *sys_break_name(void) { return "Ctrl-Break"; }

/* A stopped run's status, KIVRO_EINTR, is all DOS tells of it. */
void sys_end(int stopped) { (void)stopped; }

/* The core has put the console's CR LF (SYS_CONSOLE_CR). */
int sys_console_write(const char *s, unsigned n) { return sys_write(1, s, n); }

int sys_open(const char *dos, int *fd) { return k_open(dos, OPEN_READ, fd); }

int sys_open_update(const char *dos, int *fd) {
  return k_open(dos, OPEN_UPDATE, fd);
}

int sys_create_new(const char *dos, int *fd) { return k_create_excl(dos, fd); }

/* DOS reads a file short only at its end: one call, and none after it
   to find nothing more. */
int sys_read(int fd, void *buf, unsigned n, unsigned *got) {
  return k_read(fd, buf, n, got);
}

int sys_seek(int fd, unsigned long offset) {
  return k_seek(fd, (long)offset, 0, 0);
}

int sys_seek_end(int fd, unsigned long *size) {
  long at = 0;
  int err = k_seek(fd, 0L, 2, &at);
  *size = (unsigned long)at;
  return err;
}

int sys_truncate(int fd, unsigned long length) {
  int err = k_seek(fd, (long)length, 0, 0);
  return err != 0 ? err : k_truncate_here(fd);
}

int sys_flush(int fd) { return k_commit(fd); }

int sys_copy_mode(int from, int fd) {
  (void)from; /* DOS keeps no permission bits */
  (void)fd;
  return 0;
}

int sys_stat_fd(int fd, int *file, unsigned long *names) {
  (void)fd; /* DOS opens files alone, and a FAT file has one name */
  *file = 1;
  *names = 1;
  return 0;
}

int sys_rename(const char *from, const char *to) { return k_rename(from, to); }

int sys_link(const char *from, const char *to) {
  (void)from; /* a FAT file has one name */
  (void)to;
  return KIVRO_ENOSYS;
}

int sys_flush_folder(const char *dos) {
  (void)dos; /* every buffer DOS holds goes to its disk */
  k_disk_reset();
  return 0;
}

int sys_exists(const char *dos, int *there) {
  unsigned attr = 0;
  int err = k_attributes(dos, &attr);
  *there = err == 0;
  return err == KIVRO_ENOENT ? 0 : err;
}

int sys_is_folder(const char *dos, int *folder) {
  unsigned attr = 0;
  int err = k_attributes(dos, &attr);
  *folder = err == 0 && (attr & ATTR_FOLDER) != 0;
  return err == KIVRO_ENOENT ? 0 : err;
}

int sys_same_file(const char *a, const char *b, int *same) {
  char ta[128], tb[128];
  int err = k_true_name(a, ta);
  *same = 0;
  if (err == 0) err = k_true_name(b, tb);
  /* A path that has no true name (a drive not there) is no file. */
  if (err == KIVRO_ENOENT) return 0;
  if (err == 0) *same = strcmp(ta, tb) == 0;
  return err;
}

int sys_same_name(int fd, const char *dos, int *same) {
  (void)fd; /* no other program removes it meanwhile */
  (void)dos;
  *same = 1;
  return 0;
}

const char *sys_current_folder(void) {
  static char shown[CURRENT_FOLDER_SIZE];
  return k_current_folder(shown) == 0 ? shown : 0;
}

/* A drive's root, "X:\": DOS keeps no attributes for it. */
static int is_drive_root(const char *dos) {
  return dos[0] != '\0' && dos[1] == ':' &&
         (dos[2] == '\\' || dos[2] == '/') && dos[3] == '\0';
}

int sys_lock_folder(const char *dos, const char *lock_file, int *lock) {
  unsigned attr = 0;
  int err;
  (void)lock_file; /* one program at a time: no file to hold */
  *lock = -1;
  if (is_drive_root(dos)) return k_drive_ready(dos[0]);
  err = k_attributes(dos, &attr);
  if (err == 0 && !(attr & ATTR_FOLDER)) err = KIVRO_ENOTDIR;
  return err;
}

void sys_unlock_folder(int lock) { (void)lock; }

int sys_lock_file(int fd, int exclusive) {
  (void)fd; /* one program at a time */
  (void)exclusive;
  return 0;
}
