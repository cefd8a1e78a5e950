/* The system interface: every call the core (the rules, the formats, the
   messages, the files it reads and makes, and both commands) makes into
   the system it runs on, and nothing else. Each edition implements it
   once: the hosts in src/platform (POSIX and Win32), DOS in dos/. It only
   moves bytes and names: every rule (DOS text, end marks, files in the
   making, the install order) is the core's (src/files), and what a
   drive's file system cannot do its capabilities say (sys_caps). The
   interface is a table of calls (struct sys_table, below): one per drive
   on the hosts, one on DOS.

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
   sys_read; files in the making by sys_unlink and sys_create_new,
   sys_write, sys_flush, sys_close; the install by sys_link (or a copy),
   sys_rename, sys_unlink and sys_flush_folder, as the capabilities allow;
   then sys_console_write of what is left to say, and sys_end. Between them
   sys_interrupted tells whether the user asked the run to stop.

   C89, for every edition's compiler (compiler.h). */
#ifndef KIVRO_SYSTEM_H
#define KIVRO_SYSTEM_H

#include "system/compiler.h"

#include "system/status.h"

/* The status of a folder lock another run holds (sys_lock_folder), one
   number whatever the system calls it: the number each host prints for
   it. */
#if defined(_WIN32)
#define SYS_LOCK_HELD KIVRO_EBUSY
#else
#define SYS_LOCK_HELD KIVRO_EAGAIN
#endif

/* ---- What the edition's users expect of its command line. ---- */

/* SYS_MANUAL: where the edition's manual is, for the usage text.
   SYS_SLASH_HELP: whether "/?" asks for help, as on DOS and Windows (on a
   POSIX host it is a path like any other).
   SYS_DRIVE_SETTINGS: whether the drives are folders that the settings
   KIVRO_ROOT and KIVRO_DRIVE_X name, as on the hosts (DOS's drives are
   its own).
   SYS_CONSOLE_CR: whether the core puts a CR before each line end it
   writes to standard output, as DOS's console wants CR LF and nothing
   below the core adds it (Windows' runtime turns the line ends of
   standard output into CR LF itself). */
#if defined(__BCC__)
#define SYS_MANUAL "README.TXT, beside KIVRO.COM"
#define SYS_SLASH_HELP 1
#define SYS_DRIVE_SETTINGS 0
#define SYS_CONSOLE_CR 1
#elif defined(_WIN32)
#define SYS_MANUAL "kivro.txt, beside kivro.exe"
#define SYS_SLASH_HELP 1
#define SYS_DRIVE_SETTINGS 1
#define SYS_CONSOLE_CR 0
#else
#define SYS_MANUAL "man kivro, or README.md"
#define SYS_SLASH_HELP 0
#define SYS_DRIVE_SETTINGS 1
#define SYS_CONSOLE_CR 0
#endif


/* ---- What the system can do, for the files of one drive. ---- */

#define SYS_RENAME_REPLACES 1 /* a rename replaces the file at its new name */
#define SYS_HARD_LINKS 2      /* a file may have a second name */
#define SYS_FOLDER_FLUSH 4    /* a folder's changes can be written out */
#define SYS_SHARED_LENGTH 8   /* another handle reads what one has written,
                                 before it is written out */
#define SYS_UNLINK_OPEN 16    /* an open file can be removed */
#define SYS_OTHER_PROGRAMS 32 /* other programs run meanwhile, and may
                                 change a file or name a run holds */

/* What DOS can do, on every drive: a rename replaces nothing, a file has
   one name, another handle sees a file's new length only once it is
   committed, an open file must not be removed, and no other program runs
   meanwhile; its folders are written out with the disk. */
#define SYS_DOS_CAPS SYS_FOLDER_FLUSH

/* What the DOS edition can do is known when it is built: the core leaves
   out the code its capabilities rule out, as the whole program must fit
   64 KB. */
#if defined(__BCC__)
#define SYS_CAPS_KNOWN SYS_DOS_CAPS
#endif

/* OTHER_PROGRAMS: the core keeps its looks for other programs' changes
   (files replaced, names taken meanwhile) only where the edition may run
   beside them; where it is known when the edition is built that none runs
   (DOS), they are left out. */
#if !defined(SYS_CAPS_KNOWN) || (SYS_CAPS_KNOWN & SYS_OTHER_PROGRAMS)
#define OTHER_PROGRAMS 1
#endif

/* ---- The table: the calls of one drive, and what it can do. ----

   Each call is made as sys_<name>(...): sys_open(dos, &fd) is the open of
   the table of the drive `dos` is on. On the hosts that table is found at
   each call (sys_drive); on DOS there is one table, whose calls are the
   DOS edition's functions of those names, made directly. */
struct sys_table {
  /* -- The run's own, the same on every drive. -- */

  /* Called once, first thing: failures of the system become calls that
     fail (a drive not ready, a closed pipe), never a prompt or a signal
     that ends the run; from then on a request to stop is only noted
     (sys_interrupted). */
  void (*start)(void);
  /* Whether the user asked the run to stop (DOS's Ctrl-Break or Ctrl-C;
     on POSIX hosts SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
     SIGALRM, SIGVTALRM, SIGPROF or SIGPOLL, on Windows Ctrl-C, Ctrl-Break
     or the console closing), noted where the system would have ended it
     at once: the run stops at its next safe point, having removed what it
     made, or after finishing its install. A wait for a lock ends then
     too, with KIVRO_EINTR. */
  int (*interrupted)(void);
  /* What asked it, as the message of the stop names it: "Ctrl-Break",
     "SIGINT", "Ctrl-C", ... */
  const char *(*break_name)(void);
  /* Called last, every message written out. After a run that stopped
     because the user asked (`stopped`), ends the process as the system
     ends a program stopped so: a POSIX host raises the signal again,
     Windows ends with STATUS_CONTROL_C_EXIT. Returns otherwise, and on
     DOS, where the status (KIVRO_EINTR) tells it. */
  void (*end)(int stopped);
  /* Standard output: `n` bytes as the core put them (its line ends as
     SYS_CONSOLE_CR says; Windows' runtime makes CR LF of a "\n" there).
     The core buffers; this writes all of them or fails. */
  int (*console_write)(const char *s, unsigned n);

  /* -- Plain files, by handle (a handle's calls are any drive's). -- */

  /* Opens the regular file `dos` to read (a folder may open, its reads
     then fail; a device never does: KIVRO_EINVAL). */
  int (*open)(const char *dos, int *fd);
  /* Opens the existing regular file `dos` to read and write it, as
     sys_open refuses what is no file. */
  int (*open_update)(const char *dos, int *fd);
  /* Creates `dos` new, to read and write it, only when nothing stands at
     the name: KIVRO_EEXIST otherwise. */
  int (*create_new)(const char *dos, int *fd);
  /* Reads up to `n` bytes: `*got` fewer than `n` only at the end of the
     file, where the caller need not read again to find nothing more. */
  int (*read)(int fd, void *buf, unsigned n, unsigned *got);
  /* Writes all `n` bytes, resuming after short writes; KIVRO_ENOSPC (or the
     system's error) when the disk takes no more. */
  int (*write)(int fd, const void *buf, unsigned n);
  /* Moves to `offset` from the start. */
  int (*seek)(int fd, unsigned long offset);
  /* Moves to the end: `*size` the file's size. */
  int (*seek_end)(int fd, unsigned long *size);
  /* Cuts the file at `length`. */
  int (*truncate)(int fd, unsigned long length);
  /* Writes what was written through the handle to the disk. */
  int (*flush)(int fd);
  /* Closes the handle; it is gone whatever the result. */
  int (*close)(int fd);
  /* Gives the open file `fd` the permission bits of the open regular file
     `from`, where the system keeps any. */
  int (*copy_mode)(int from, int fd);
  /* What the open handle `fd` is: `*file` whether a regular file (else a
     folder), `*names` how many names it has (0 once removed; 1 where the
     system keeps no count). */
  int (*stat_fd)(int fd, int *file, unsigned long *names);

  /* -- Names. -- */

  /* Removes the file `dos` (a link itself, not what it leads to). */
  int (*unlink)(const char *dos);
  /* Gives the file `from` the name `to`: whatever file held `to` is
     replaced where the capabilities say SYS_RENAME_REPLACES, else `to`
     must be free. */
  int (*rename)(const char *from, const char *to);
  /* Gives the file `from` the name `to` only where no file holds `to`:
     KIVRO_EEXIST where one does. In one step where the file system can refuse
     so; DOS renames over no file (its sys_rename_new is its sys_rename). */
  int (*rename_new)(const char *from, const char *to);
  /* Makes `to` a second name of the file `from`. KIVRO_ENOSYS where the file
     system has none, or where `from` is no file of its own (a link): the
     caller copies it then. */
  int (*link)(const char *from, const char *to);
  /* Writes the changes to the folder that holds `dos` (new names,
     renames) to the disk. */
  int (*flush_folder)(const char *dos);
  /* `*there`: whether anything stands at `dos`. */
  int (*exists)(const char *dos, int *there);
  /* `*folder`: whether `dos` is a folder itself. */
  int (*is_folder)(const char *dos, int *folder);
  /* `*same`: whether `a` and `b` lead to one file or folder; not when
     either is absent. */
  int (*same_file)(const char *a, const char *b, int *same);
  /* `*same`: whether the open file `fd` is still the file at `dos`
     (another run may have removed it, or put another in its place). */
  int (*same_name)(int fd, const char *dos, int *same);
  /* Where nothing stands at `dos`, nor at a folder on its way (a name
     that cannot be looked at is not known absent): the system's name of
     it as an absolute path, so that a message can name it (the real path
     of the nearest folder above it that is there, then the names below
     that as given; a drive's root is the drive's folder); 0 otherwise.
     The text is the system's. Only where the drives are folders
     (SYS_DRIVE_SETTINGS): DOS has no such call. */
  const char *(*absent_path)(const char *dos);
  /* The current folder, where a name without a folder is looked for, as
     the system names it (an absolute path), so that a message can name
     it; 0 when the system cannot tell. The text is the system's. */
  const char *(*current_folder)(void);

  /* -- Locks: a run holds what it changes for itself alone. -- */

  /* Takes the folder `dos` for this run without waiting: KIVRO_ENOENT (or
     KIVRO_ENOTDIR) when it is not there, SYS_LOCK_HELD when another run
     holds it. A system that locks no folder itself holds the file
     `lock_file` in it instead (a name without a folder), made for the lock
     and gone with it. `*lock` is the lock's handle, -1 for none. */
  int (*lock_folder)(const char *dos, const char *lock_file, int *lock);
  void (*unlock_folder)(int lock);
  /* Waits for a shared (or `exclusive`) lock on the whole open file `fd`;
     it goes when the handle closes. */
  int (*lock_file)(int fd, int exclusive);

  /* What the drive can do (SYS_RENAME_REPLACES, ...): sys_caps(dos). */
  unsigned caps;
};

#if defined(__BCC__)

/* DOS: the one table's calls, each the function of its name. */
void sys_start(void);
int sys_interrupted(void);
const char *sys_break_name(void);
void sys_end(int stopped);
int sys_console_write(const char *s, unsigned n);
int sys_open(const char *dos, int *fd);
int sys_open_update(const char *dos, int *fd);
int sys_create_new(const char *dos, int *fd);
int sys_read(int fd, void *buf, unsigned n, unsigned *got);
int sys_write(int fd, const void *buf, unsigned n);
int sys_seek(int fd, unsigned long offset);
int sys_seek_end(int fd, unsigned long *size);
int sys_truncate(int fd, unsigned long length);
int sys_flush(int fd);
int sys_close(int fd);
int sys_copy_mode(int from, int fd);
int sys_stat_fd(int fd, int *file, unsigned long *names);
int sys_unlink(const char *dos);
int sys_rename(const char *from, const char *to);
#define sys_rename_new sys_rename
int sys_link(const char *from, const char *to);
int sys_flush_folder(const char *dos);
int sys_exists(const char *dos, int *there);
int sys_is_folder(const char *dos, int *folder);
int sys_same_file(const char *a, const char *b, int *same);
int sys_same_name(int fd, const char *dos, int *same);
const char *sys_current_folder(void);
int sys_lock_folder(const char *dos, const char *lock_file, int *lock);
void sys_unlock_folder(int lock);
int sys_lock_file(int fd, int exclusive);
#define sys_caps(dos) SYS_CAPS_KNOWN

#else

/* The hosts: the table of the drive that the DOS path `dos` is on (its
   letter; for a path without one, the current folder's), or, for 0, the
   run's table, whose calls on handles, locks and the console serve every
   drive. The hosts' (system-host.cc) gives one table per drive, its
   capabilities found from the drive's folder; a test may put its own in
   its place that passes each call on to the one it replaced (the failing
   system layer). */
extern const struct sys_table *(*sys_drive)(const char *dos);

#define sys_start() (sys_drive(0)->start())
#define sys_interrupted() (sys_drive(0)->interrupted())
#define sys_break_name() (sys_drive(0)->break_name())
#define sys_end(stopped) (sys_drive(0)->end(stopped))
#define sys_console_write(s, n) (sys_drive(0)->console_write((s), (n)))
#define sys_open(dos, fd) (sys_drive(dos)->open((dos), (fd)))
#define sys_open_update(dos, fd) (sys_drive(dos)->open_update((dos), (fd)))
#define sys_create_new(dos, fd) (sys_drive(dos)->create_new((dos), (fd)))
#define sys_read(fd, buf, n, got) \
  (sys_drive(0)->read((fd), (buf), (n), (got)))
#define sys_write(fd, buf, n) (sys_drive(0)->write((fd), (buf), (n)))
#define sys_seek(fd, offset) (sys_drive(0)->seek((fd), (offset)))
#define sys_seek_end(fd, size) (sys_drive(0)->seek_end((fd), (size)))
#define sys_truncate(fd, length) (sys_drive(0)->truncate((fd), (length)))
#define sys_flush(fd) (sys_drive(0)->flush(fd))
#define sys_close(fd) (sys_drive(0)->close(fd))
#define sys_copy_mode(from, fd) (sys_drive(0)->copy_mode((from), (fd)))
#define sys_stat_fd(fd, file, names) \
  (sys_drive(0)->stat_fd((fd), (file), (names)))
#define sys_unlink(dos) (sys_drive(dos)->unlink(dos))
#define sys_rename(from, to) (sys_drive(from)->rename((from), (to)))
#define sys_rename_new(from, to) (sys_drive(from)->rename_new((from), (to)))
#define sys_link(from, to) (sys_drive(from)->link((from), (to)))
#define sys_flush_folder(dos) (sys_drive(dos)->flush_folder(dos))
#define sys_exists(dos, there) (sys_drive(dos)->exists((dos), (there)))
#define sys_is_folder(dos, folder) \
  (sys_drive(dos)->is_folder((dos), (folder)))
#define sys_same_file(a, b, same) \
  (sys_drive(a)->same_file((a), (b), (same)))
#define sys_same_name(fd, dos, same) \
  (sys_drive(dos)->same_name((fd), (dos), (same)))
#define sys_absent_path(dos) (sys_drive(dos)->absent_path(dos))
#define sys_current_folder() (sys_drive(0)->current_folder())
#define sys_lock_folder(dos, lock_file, lock) \
  (sys_drive(dos)->lock_folder((dos), (lock_file), (lock)))
#define sys_unlock_folder(lock) (sys_drive(0)->unlock_folder(lock))
#define sys_lock_file(fd, exclusive) \
  (sys_drive(0)->lock_file((fd), (exclusive)))
#define sys_caps(dos) (sys_drive(dos)->caps)

#endif

#endif
