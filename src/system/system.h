/* The system interface: every call the core (the rules, the formats, the
   messages, the files it reads and makes, and both commands) makes into
   the system it runs on, and nothing else. Each edition implements it
   once: the hosts in src/platform (POSIX and Win32), DOS in dos/. It only
   moves bytes and names: every rule (DOS text, end marks, files in the
   making, the install order) is the core's (src/files), and what a system
   cannot do its capabilities say (sys_caps).

   Words:
   - a DOS path: C:\_DAT\APPMGR.DAT, A:\APNAME.LST, icons\a.icn; where it
     leads is the edition's affair (on the hosts, a folder the run holds:
     each folder a run names is the same folder for the rest of the run);
   - a handle: an int the edition gives for an open file, -1 for none;
   - a status: 0, or the error number, one of the project's own
     (status.h): each edition turns its system's codes into them here;
     what a call found comes through its last arguments;
   - a lock: held by the run until it lets it go or ends.

   A run, in the order of its calls: sys_start; the command's opens and
   locks (sys_open, sys_lock_file, sys_lock_folder); reads through
   sys_read; files in the making by sys_create, sys_write,
   sys_flush, sys_close; the install by sys_link (or a copy), sys_rename,
   sys_unlink and sys_flush_folder, as the capabilities allow; then
   sys_console_write of what is left to say, and sys_end. Between them
   sys_interrupted tells whether the user asked the run to stop.

   C89, for every edition's compiler (compiler.h). */
#ifndef KIVRO_SYSTEM_H
#define KIVRO_SYSTEM_H

#include "system/compiler.h"
#include "system/status.h"

/* ---- What the edition's users expect of its command line. ---- */

/* SYS_MANUAL: where the edition's manual is, for the usage text.
   SYS_SLASH_HELP: whether "/?" asks for help, as on DOS and Windows (on a
   POSIX host it is a path like any other).
   SYS_DRIVE_SETTINGS: whether the drives are folders that the settings
   KIVRO_ROOT and KIVRO_DRIVE_X name, as on the hosts (DOS's drives are
   its own). */
#if defined(__BCC__)
#define SYS_MANUAL "README.TXT, beside KIVRO.COM"
#define SYS_SLASH_HELP 1
#define SYS_DRIVE_SETTINGS 0
#elif defined(_WIN32)
#define SYS_MANUAL "kivro.txt, beside kivro.exe"
#define SYS_SLASH_HELP 1
#define SYS_DRIVE_SETTINGS 1
#else
#define SYS_MANUAL "man kivro, or README.md"
#define SYS_SLASH_HELP 0
#define SYS_DRIVE_SETTINGS 1
#endif


/* Called once, first thing: failures of the system become calls that
   fail (a drive not ready, a closed pipe), never a prompt or a signal
   that ends the run; from then on a request to stop is only noted
   (sys_interrupted). */
void sys_start(void);

/* Whether the user asked the run to stop (DOS's Ctrl-Break or Ctrl-C;
   on POSIX hosts SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
   SIGALRM, SIGVTALRM, SIGPROF or SIGPOLL, on Windows Ctrl-C, Ctrl-Break
   or the console closing), noted where the system would have ended it at
   once: the run stops at its next safe point, having removed what it
   made, or after finishing its install. A wait for a lock ends then too,
   with KIVRO_EINTR. */
int sys_interrupted(void);
/* What asked it, as the message of the stop names it: "Ctrl-Break",
   "SIGINT", "Ctrl-C", ... */
const char *sys_break_name(void);
/* Called last, every message written out. After a run that stopped
   because the user asked (`stopped`), ends the process as the system ends
   a program stopped so: a POSIX host raises the signal again, Windows
   ends with STATUS_CONTROL_C_EXIT. Returns otherwise, and on DOS, where
   the status (KIVRO_EINTR) tells it. */
void sys_end(int stopped);

/* Standard output: `n` bytes, each "\n" a line end as the system writes
   it. The core buffers; this writes all of them or fails. */
int sys_console_write(const char *s, unsigned n);

/* ---- Plain files, by handle. ---- */

/* Opens the regular file `dos` to read (a folder may open, its reads then
   fail; a device never does: KIVRO_EINVAL). */
int sys_open(const char *dos, int *fd);
/* Opens the existing regular file `dos` to read and write it, as
   sys_open refuses what is no file. */
int sys_open_update(const char *dos, int *fd);
/* Creates `dos` new, to write: whatever file or link stood at the name
   goes first; a folder there is an error. */
int sys_create(const char *dos, int *fd);
/* Creates `dos` new, to read and write it, only when nothing stands at
   the name: KIVRO_EEXIST otherwise. */
int sys_create_new(const char *dos, int *fd);
/* Reads up to `n` bytes: `*got` fewer than `n` only at the end of the
   file, where the caller need not read again to find nothing more. */
int sys_read(int fd, void *buf, unsigned n, unsigned *got);
/* Writes all `n` bytes, resuming after short writes; KIVRO_ENOSPC (or the
   system's error) when the disk takes no more. */
int sys_write(int fd, const void *buf, unsigned n);
/* Moves to `offset` from the start. */
int sys_seek(int fd, unsigned long offset);
/* Moves to the end: `*size` the file's size. */
int sys_seek_end(int fd, unsigned long *size);
/* Cuts the file at `length`. */
int sys_truncate(int fd, unsigned long length);
/* Writes what was written through the handle to the disk. */
int sys_flush(int fd);
/* Closes the handle; it is gone whatever the result. */
int sys_close(int fd);
/* Gives the open file `fd` the permission bits of the open regular file
   `from`, where the system keeps any. */
int sys_copy_mode(int from, int fd);
/* What the open handle `fd` is: `*file` whether a regular file (else a
   folder), `*names` how many names it has (0 once removed; 1 where the
   system keeps no count). */
int sys_stat_fd(int fd, int *file, unsigned long *names);

/* ---- Names. ---- */

/* Removes the file `dos` (a link itself, not what it leads to). */
int sys_unlink(const char *dos);
/* Gives the file `from` the name `to`: whatever file held `to` is replaced
   where the system's capabilities say SYS_RENAME_REPLACES, else `to` must
   be free. */
int sys_rename(const char *from, const char *to);
/* Gives the file `from` the name `to` only where no file holds `to`:
   KIVRO_EEXIST where one does. In one step where the file system can refuse so;
   DOS renames over no file. */
#if defined(__BCC__)
#define sys_rename_new sys_rename
#else
int sys_rename_new(const char *from, const char *to);
#endif
/* Makes `to` a second name of the file `from`. KIVRO_ENOSYS where the file
   system has none, or where `from` is no file of its own (a link): the
   caller copies it then. */
int sys_link(const char *from, const char *to);
/* Writes the changes to the folder that holds `dos` (new names, renames)
   to the disk. */
int sys_flush_folder(const char *dos);
/* `*there`: whether anything stands at `dos`. */
int sys_exists(const char *dos, int *there);
/* `*folder`: whether `dos` is a folder itself. */
int sys_is_folder(const char *dos, int *folder);
/* `*same`: whether `a` and `b` lead to one file or folder; not when either
   is absent. */
int sys_same_file(const char *a, const char *b, int *same);
/* `*same`: whether the open file `fd` is still the file at `dos` (another
   run may have removed it, or put another in its place). */
int sys_same_name(int fd, const char *dos, int *same);
/* After a failure on the folder `dos` or in it: the system's name, as an
   absolute path, of the folder that is known not to exist, so that the
   message can name it: the folder of its drive (`*drive` set: a mistyped
   setting), else, on a drive that is there, `dos` itself; 0 when neither
   is known absent, or where a drive is no folder. The text is the
   system's. */
const char *sys_missing_folder(const char *dos, int *drive);
/* The current folder, where a name without a folder is looked for, as
   the system names it (an absolute path), so that a message can name it;
   0 when the system cannot tell. The text is the system's. */
const char *sys_current_folder(void);

/* ---- Locks: a run holds what it changes for itself alone. ---- */

/* Takes the folder `dos` for this run without waiting: KIVRO_ENOENT (or
   KIVRO_ENOTDIR) when it is not there, an error that sys_busy() tells when
   another run holds it. `*lock` is the lock's handle, -1 for none. */
int sys_lock_folder(const char *dos, int *lock);
void sys_unlock_folder(int lock);
int sys_busy(int err);
/* Waits for a shared (or `exclusive`) lock on the whole open file `fd`;
   it goes when the handle closes. */
int sys_lock_file(int fd, int exclusive);

/* ---- What the system can do. ---- */

#define SYS_RENAME_REPLACES 1 /* a rename replaces the file at its new name */
#define SYS_HARD_LINKS 2      /* a file may have a second name */
#define SYS_FOLDER_FLUSH 4    /* a folder's changes can be written out */
#define SYS_SHARED_LENGTH 8   /* another handle reads what one has written,
                                 before it is written out */
#define SYS_UNLINK_OPEN 16    /* an open file can be removed */
#define SYS_OTHER_PROGRAMS 32 /* other programs run meanwhile, and may
                                 change a file or name a run holds */
unsigned sys_caps(void);

/* OTHER_PROGRAMS: the core keeps its looks for other programs' changes
   (files replaced, names taken meanwhile) only where the edition may run
   beside them; where it is known when the edition is built that none runs
   (DOS), they are left out. */
#if !defined(SYS_CAPS_KNOWN) || (SYS_CAPS_KNOWN & SYS_OTHER_PROGRAMS)
#define OTHER_PROGRAMS 1
#endif

#endif
