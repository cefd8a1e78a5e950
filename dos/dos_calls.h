/* The DOS calls (INT 21h) the DOS edition makes, each returning 0 or the
   project's status (status.h), as every edition prints them. C89 for bcc,
   8086 tiny model: code, data and stack in one 64 KB segment, int 16
   bits. */
#ifndef KIVRO_DOS_CALLS_H
#define KIVRO_DOS_CALLS_H

#include "system/system.h"

/* sys_write, sys_close and sys_unlink of the system interface
   are DOS calls as they stand, made here too. */

#define OPEN_READ 0   /* an existing file, read only */
#define OPEN_UPDATE 2 /* an existing file, read and write */
#define ATTR_READ_ONLY 0x01
#define ATTR_FOLDER 0x10

/* First thing: a drive that is not ready fails the call, never asks, and
   Ctrl-Break is only noted; the DOS version is asked. */
void dos_start(void);
/* Whether Ctrl-Break (or Ctrl-C) was pressed since the start. */
int k_break_seen(void);
/* Opens an existing file; a device (CON, NUL, ...) is refused:
   KIVRO_EINVAL. */
int k_open(const char *path, int mode, int *fd);
/* Creates `path`, only when nothing is there: KIVRO_EEXIST otherwise. */
int k_create_excl(const char *path, int *fd);
int k_read(int fd, void *buf, unsigned n, unsigned *got);
int k_seek(int fd, long offset, int whence, long *at);
/* Ends the file at its current position. */
int k_truncate_here(int fd);
/* Writes the file's buffers to the disk (DOS 3.30 and later). */
int k_commit(int fd);
int k_rename(const char *from, const char *to);
int k_attributes(const char *path, unsigned *attr);
/* The true name of `path` (drive, full path, SUBST and JOIN undone) into
   `out`, 128 bytes. */
int k_true_name(const char *path, char *out);
/* The current drive and its current folder, "X:\\FOLDER", into `out`,
   CURRENT_FOLDER_SIZE bytes. */
#define CURRENT_FOLDER_SIZE 68
int k_current_folder(char *out);
/* Whether drive `letter` is there and ready: KIVRO_ENOENT when not. */
int k_drive_ready(char letter);
/* The command line's words as DOS keeps them for the program (its
   command tail), into `out` (capacity `cap`), NUL-ended. */
void k_command_tail(char *out, unsigned cap);
/* Writes every buffer DOS holds to its disk. */
void k_disk_reset(void);

#endif
