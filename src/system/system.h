/* The system interface: every call the core (the rules, the formats, the
   messages and both commands) makes into the system it runs on, and
   nothing else. Each edition implements it once: the hosts in
   src/platform (POSIX and Win32), DOS in dos/. Paths are DOS paths
   (C:\_DAT\APPMGR.DAT, A:\APNAME.LST, icons\a.icn); where they lead is
   the edition's affair. Every call that can fail returns 0 or the error
   number (errno.h's names, the numbers the edition prints), and gives
   what it found through its last arguments.

   What is the system's and not the core's: how a path reaches a file,
   the order of the system calls that put a file in place, what is
   flushed to the disk and when, locks, links and permission bits. What
   is the core's: every rule, every byte written, every message, and the
   order of each command's steps. C89, for every edition's compiler;
   bcc, the DOS edition's, takes no prototypes, so that every argument
   must have its parameter's own type already (an unsigned long offset
   passed as one, never as a constant int). */
#ifndef KIVRO_SYSTEM_H
#define KIVRO_SYSTEM_H

#include <errno.h>

#include "system/compiler.h"

/* ---- What the edition's users expect of its command line. ---- */

/* SYS_MANUAL: where the edition's manual is, for the usage text.
   SYS_SLASH_HELP: whether "/?" asks for help, as on DOS and Windows (on a
   POSIX host it is a path like any other). */
#if defined(__BCC__)
#define SYS_MANUAL "README.TXT, beside KIVRO.COM"
#define SYS_SLASH_HELP 1
#elif defined(_WIN32)
#define SYS_MANUAL "kivro.txt, beside kivro.exe"
#define SYS_SLASH_HELP 1
#else
#define SYS_MANUAL "man kivro, or README.md"
#define SYS_SLASH_HELP 0
#endif

/* Called once, first thing: failures of the system become calls that
   fail (a drive not ready, a closed pipe), never a prompt or a signal
   that ends the run. */
void sys_start(void);

/* Whether the user asked the run to stop (DOS's Ctrl-Break), noted where
   the system would have ended it at once: the run stops at its next safe
   point, having removed what it made, or after finishing its install. */
int sys_interrupted(void);

/* Standard output: `n` bytes, each "\n" a line end as the system writes
   it. The core buffers; this writes all of them or fails. */
int sys_console_write(const char *s, unsigned n);

/* The text the edition prints after an error number. */
const char *sys_error_text(int err);

/* ---- Plain files, by handle. ---- */

/* Opens the regular file `dos` to read (a folder may open, its reads then
   fail; a device never does: EINVAL). */
int sys_open(const char *dos, int *fd);
/* Creates `dos` new, to write: whatever file or link stood at the name
   goes first; a folder there is an error. */
int sys_create(const char *dos, int *fd);
/* Reads up to `n` bytes, resuming until all have come, the file ends or
   a read fails: `*got` fewer than `n` only at the end of the file. */
int sys_read(int fd, void *buf, unsigned n, unsigned *got);
/* Writes all `n` bytes, resuming after short writes; ENOSPC (or the
   system's error) when the disk takes no more. */
int sys_write(int fd, const void *buf, unsigned n);
/* Moves to `offset` from the start. */
int sys_seek(int fd, unsigned long offset);
/* Closes the handle; it is gone whatever the result. */
int sys_close(int fd);

/* ---- Names. ---- */

/* Removes the file `dos` (a link itself, not what it leads to). */
int sys_unlink(const char *dos);
/* `*there`: whether anything stands at `dos`. */
int sys_exists(const char *dos, int *there);
/* `*folder`: whether `dos` is a folder itself. */
int sys_is_folder(const char *dos, int *folder);
/* `*same`: whether `a` and `b` lead to one file or folder; not when either
   is absent. */
int sys_same_file(const char *a, const char *b, int *same);
/* After a failure on the folder `dos` or in it: the system's name, as an
   absolute path, of the folder that is known not to exist, so that the
   message can name it: the folder of its drive (`*drive` set: a mistyped
   setting), else, on a drive that is there, `dos` itself; 0 when neither
   is known absent, or where a drive is no folder. The text is the
   system's. */
const char *sys_missing_folder(const char *dos, int *drive);

/* ---- Locks: a run holds what it changes for itself alone. ---- */

/* Takes the folder `dos` for this run without waiting: ENOENT (or
   ENOTDIR) when it is not there, an error that sys_busy() tells when
   another run holds it. `*lock` is the lock's handle, -1 for none. */
int sys_lock_folder(const char *dos, int *lock);
void sys_unlock_folder(int lock);
int sys_busy(int err);

/* ---- Files in the making: written under a temporary name beside their
   own, put in place at the end or taken away again. A handle names one;
   the system finds both names when it is named, so that nothing is
   looked up once files are being put in place. ---- */

#define SYS_KEEP_MODE 1 /* the new file takes the mode of the one it replaces */

/* Names a file in the making: `tmp` while made, `final` once in place. */
int sys_temp_name(int *t, const char *tmp, const char *final);
/* Creates it new (whatever file stood at `tmp` goes) and opens it to
   write: `*fd` its handle, which the temp file keeps. */
int sys_temp_create(int t, int flags, int *fd);
/* Ends its writing: from then on what was written to it can be read by
   its temporary name, and it is finished (or rolled back) next. The
   edition may write it out and close it for that (DOS tells other
   handles a file's new length only once it is committed); `*step` says
   what failed, as for sys_temp_finish. */
int sys_temp_show(int t, const char **step);
/* Writes it to the disk and closes it; `*step` says what failed
   ("write" or "close"). */
int sys_temp_finish(int t, const char **step);
/* Puts it in place of its own name, whatever file held it. */
int sys_temp_commit(int t);
/* Leaves it where it is, whatever comes. */
void sys_temp_keep(int t);
/* Closes it and removes it, unless it was committed or kept; best
   effort, after a failure told already. Lets the handle go. */
void sys_temp_rollback(int t);

/* The steps of putting a new data file in place, for the message of the
   one that failed. */
#define SYS_STEP_KEEP 0    /* keeping the data file as the backup */
#define SYS_STEP_READ 1    /* reading the data file, to copy it */
#define SYS_STEP_CREATE 2  /* creating the backup's copy */
#define SYS_STEP_WRITE 3   /* writing the backup's copy */
#define SYS_STEP_CLOSE 4   /* closing the backup's copy */
#define SYS_STEP_REPLACE 5 /* replacing the previous backup */
#define SYS_STEP_FLUSH 6   /* flushing the data file's folder */
#define SYS_STEP_RENAME 7  /* putting the new data file in place */
/* Puts the finished file in the making `data` in place of its own name,
   keeping the file it replaces (when `there`) as `backup`'s own name,
   replacing the previous backup; the way is the system's, so that at
   every moment a whole data file stands at one of the names. A failure
   leaves the file in place the data file (`*step` says at what); a
   failure once the new file is in place is no failure of this call. */
int sys_install(int data, int backup, int there, int *step);
/* Writes the changes to the folder that holds the final name of the
   file in the making `t` to the disk. */
int sys_flush_folder(int t);

/* ---- DOS text files: CR LF on disk is "\n" in memory, a lone LF a line
   end too, a lone CR a character, and a Ctrl-Z byte ends the file. ---- */

/* Opens `dos`, a regular file, to read its text: `*t` the stream. */
int sys_text_open(const char *dos, int *t);
/* Reads, from its start, the text of the file `out` appends to: `*t`
   a stream of its own over the same file. */
int sys_text_reread(int out, int *t);
/* Waits for a shared lock on the whole file (writers wait in turn). */
int sys_text_lock_shared(int t);
/* True when the stream, not yet read from, begins with the `n` bytes
   `prefix`; `skip` passes over them. */
int sys_text_begins_with(int t, const char *prefix, unsigned n, int skip);
/* The next line: its characters, the line end not included, in `*line`
   and `*length`, and in `*line_end` whether a line end closed it (else the
   end of the file did). A line that lies whole in the stream's buffer is
   given where it lies; any other is gathered into `kept`, its first `cap`
   characters. Returns 0 when the file ends (or a read fails) first. */
int sys_text_line(int t, unsigned char *kept, unsigned cap,
                  const unsigned char **line, unsigned *length,
                  int *line_end);
/* Passes over whole lines ahead that the reader need not look at
   (LINE_NEEDS_LOOK, config_layout.h), as many as the system can see at
   once; returns how many. */
unsigned long sys_text_pass_lines(int t);
/* The next character, -1 at the end or after a failed read. */
int sys_text_getc(int t);
/* The error number of a failed read (EIO when the file was cut short
   while read), else 0. */
int sys_text_error(int t);
/* Once the stream has ended: 1 when a Ctrl-Z ended it, with that byte's
   offset in the file in `*at`; 0 when the file itself ended. */
int sys_text_end_mark(int t, unsigned long *at);
/* Closes the stream; a reread one leaves its file open. */
int sys_text_close(int t);

/* Opens `dos` to append its text, creating it when absent: `*created`
   says whether this call did. */
int sys_text_append(const char *dos, int *t, int *created);
/* Waits for the file to be this stream's alone. */
int sys_text_lock_alone(int t);
/* Writes the text of the file in the making's handle `fd`, which its
   owner closes. */
int sys_text_write_to(int fd, int *t);
/* Before the first append: cuts the file at `cut_at`, its end mark
   (SYS_NO_MARK for none), keeping what it cuts for sys_text_cut_back, so
   that what comes is not hidden behind it; then ends a last line that has
   no line end. */
#define SYS_NO_MARK 0xFFFFFFFFUL
int sys_text_prepare_append(int t, unsigned long cut_at);
/* Undoes the appends: the file as sys_text_prepare_append found it. */
int sys_text_cut_back(int t);
/* Writes `n` bytes, "\n" as CR LF; the first error sticks. */
int sys_text_write(int t, const char *s, unsigned n);
/* Writes out what is buffered. */
int sys_text_flush(int t);
/* Drops what is buffered and closes the stream, writing nothing. */
void sys_text_discard(int t);
/* Writes out and closes the stream (a borrowed handle stays open). */
int sys_text_finish(int t);

#endif
