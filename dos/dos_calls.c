/* The DOS calls (INT 21h) the DOS edition makes, and the one table that
   turns a DOS error code into the error number its messages show. */
#include <bios.h>
#include <dos.h>
#include <errno.h>

#include "dos_calls.h"

/* The library has these without a prototype. */
int int86x(int intno, union REGS *in, union REGS *out, struct SREGS *seg);
void segread(struct SREGS *seg);

/* DOS error codes to the error numbers every edition prints; anything
   else is an input/output error. */
static const unsigned char ERRORS[][2] = {
    {1, ENOSYS},   /* function not supported */
    {2, ENOENT},   /* file not found */
    {3, ENOENT},   /* path not found */
    {4, EMFILE},   /* too many open files */
    {5, EACCES},   /* access denied (read only, a folder) */
    {6, EBADF},    /* invalid handle */
    {8, ENOMEM},   /* not enough memory */
    {15, ENOENT},  /* invalid drive */
    {16, EACCES},  /* the current directory cannot be removed */
    {17, EXDEV},   /* not the same device */
    {18, ENOENT},  /* no more files */
    {19, EACCES},  /* write protected */
    {21, ENOENT},  /* drive not ready: no card in the slot */
    {32, EACCES},  /* sharing violation */
    {33, EACCES},  /* lock violation */
    {80, EEXIST},  /* file exists */
};

static int error_of(unsigned dos_code) {
  unsigned i;
  for (i = 0; i < sizeof ERRORS / sizeof ERRORS[0]; ++i)
    if (ERRORS[i][0] == dos_code) return ERRORS[i][1];
  return EIO;
}

/* A drive that is not ready (a card slot without a card) would stop the
   run at DOS's "Abort, Retry, Fail?" and wait for the keyboard: the
   critical-error handler fails the call instead (DOS 3.0 or later), and
   the call returns its error. DOS puts the handler of the shell back when
   the program ends. */
extern void crit_error();
#asm
  .text
_crit_error:
  mov al,#3
  iret
#endasm

/* Ctrl-Break and Ctrl-C would end the program at DOS's next call,
   wherever it stands, its files in the making left behind: the handler
   only notes the break (in the code segment, which is where it can reach
   with no register of its own), and the program stops at its next safe
   point. An IRET from INT 23h lets the interrupted call go on. */
extern void break_handler();
extern int k_break_seen();
#asm
  .text
_break_handler:
  seg cs
  mov byte [break_flag],#1
  iret
break_flag:
  .byte 0
  .globl _k_break_seen
_k_break_seen:
  seg cs
  mov al,[break_flag]
  xor ah,ah
  ret
#endasm

void dos_start(void) {
  __setvect(0x24, ((long)__get_cs() << 16) | (unsigned)crit_error);
  __setvect(0x23, ((long)__get_cs() << 16) | (unsigned)break_handler);
}

/* The error of a call the critical-error handler failed (83): the
   extended error tells what it met. */
static unsigned extended_error(unsigned code) {
  union REGS r;
  if (code != 83) return code;
  r.x.ax = 0x5900;
  r.x.bx = 0;
  int86(0x21, &r, &r);
  __set_es(__get_ds());
  return r.x.ax;
}

/* INT 21h with `r`; 0 or the error number when DOS sets carry. The
   library's call may leave ES elsewhere; the string and block copies of
   the compiled code need it to be the data segment again. */
static int dos(union REGS *r) {
  int86(0x21, r, r);
  __set_es(__get_ds());
  return r->x.cflag ? error_of(extended_error(r->x.ax)) : 0;
}

int dos_version_at_least(int major, int minor) {
  union REGS r;
  r.x.ax = 0x3000;
  int86(0x21, &r, &r);
  __set_es(__get_ds());
  return r.h.al > major || (r.h.al == major && r.h.ah >= minor);
}

/* A handle that is a device (CON, NUL, AUX, PRN, COMn, LPTn, CLOCK$) is no
   file: CON would wait for the keyboard. */
static int refuse_device(int fd) {
  union REGS r;
  r.x.ax = 0x4400;
  r.x.bx = fd;
  if (dos(&r) == 0 && (r.x.dx & 0x80) == 0) return 0;
  (void)sys_close(fd);
  return EINVAL;
}

/* Makes the open or create call in `r` and gives its handle, a device
   refused. */
static int open_call(union REGS *r, int *fd) {
  int err = dos(r);
  if (err != 0) return err;
  err = refuse_device(r->x.ax);
  if (err == 0) *fd = r->x.ax;
  return err;
}

int k_open(const char *path, int mode, int *fd) {
  union REGS r;
  *fd = -1;
  r.x.ax = 0x3D00 | mode;
  r.x.dx = (unsigned)path;
  return open_call(&r, fd);
}

int sys_create(const char *path, int *fd) {
  union REGS r;
  unsigned attr;
  int err;
  *fd = -1;
  /* A folder at the name is refused as DOS refuses to remove it, whatever
     the DOS (some say "path not found" to the create). */
  if (k_attributes(path, &attr) == 0 && (attr & ATTR_FOLDER)) return EACCES;
  err = sys_unlink(path);
  if (err != 0 && err != ENOENT) return err;
  r.x.ax = 0x5B00; /* create new: fails when the name is taken */
  r.x.cx = 0;
  r.x.dx = (unsigned)path;
  return open_call(&r, fd);
}

int k_create_excl(const char *path, int *fd) {
  union REGS r;
  *fd = -1;
  r.x.ax = 0x5B00; /* create new: fails when the name is taken */
  r.x.cx = 0;
  r.x.dx = (unsigned)path;
  return open_call(&r, fd);
}

int k_read(int fd, void *buf, unsigned n, unsigned *got) {
  union REGS r;
  int err;
  r.x.ax = 0x3F00;
  r.x.bx = fd;
  r.x.cx = n;
  r.x.dx = (unsigned)buf;
  err = dos(&r);
  *got = err == 0 ? r.x.ax : 0;
  return err;
}

/* The handles written since their last commit. A close alone may leave
   a file's new length on the disk before its bytes (a write-behind cache
   writes the sectors in its own order): such a handle is committed first.
   The console's handles (0 to 4) are never committed. */
#define HANDLES 32
static unsigned char unsaved[HANDLES];

static void mark_written(int fd) {
  if (fd > 4 && fd < HANDLES) unsaved[fd] = 1;
}

int sys_write(int fd, const void *buf, unsigned n) {
  union REGS r;
  int err;
  if (n == 0) return 0;
  mark_written(fd);
  r.x.ax = 0x4000;
  r.x.bx = fd;
  r.x.cx = n;
  r.x.dx = (unsigned)buf;
  err = dos(&r);
  if (err != 0) return err;
  /* DOS shortens a write to a full disk without a word. */
  return r.x.ax == n ? 0 : ENOSPC;
}

int k_seek(int fd, long offset, int whence, long *at) {
  union REGS r;
  int err;
  r.x.ax = 0x4200 | whence;
  r.x.bx = fd;
  r.x.cx = (unsigned)(offset >> 16);
  r.x.dx = (unsigned)(offset & 0xFFFF);
  err = dos(&r);
  if (err == 0 && at != 0) *at = ((long)r.x.dx << 16) | r.x.ax;
  return err;
}

int k_truncate_here(int fd) {
  union REGS r;
  mark_written(fd);
  r.x.ax = 0x4000; /* a write of no bytes ends the file here */
  r.x.bx = fd;
  r.x.cx = 0;
  r.x.dx = 0;
  return dos(&r);
}

int k_commit(int fd) {
  union REGS r;
  /* DOS before 3.30 has no commit: the close writes the file out. */
  if (fd >= 0 && fd < HANDLES) unsaved[fd] = 0;
  if (!dos_version_at_least(3, 30)) return 0;
  r.x.ax = 0x6800;
  r.x.bx = fd;
  return dos(&r);
}

int sys_close(int fd) {
  union REGS r;
  int err = 0, close_err;
  if (fd >= 0 && fd < HANDLES && unsaved[fd]) err = k_commit(fd);
  r.x.ax = 0x3E00;
  r.x.bx = fd;
  close_err = dos(&r);
  return err != 0 ? err : close_err;
}

int sys_unlink(const char *path) {
  union REGS r;
  r.x.ax = 0x4100;
  r.x.dx = (unsigned)path;
  return dos(&r);
}

/* INT 21h with `r` for a call that takes ES:DI: ES is the data segment,
   where every string lies. */
static int dos_es_di(union REGS *r) {
  struct SREGS s;
  segread(&s);
  s.ds = s.es = __get_ds();
  int86x(0x21, r, r, &s);
  __set_es(__get_ds());
  return r->x.cflag ? error_of(extended_error(r->x.ax)) : 0;
}

int k_rename(const char *from, const char *to) {
  union REGS r;
  r.x.ax = 0x5600;
  r.x.dx = (unsigned)from;
  r.x.di = (unsigned)to;
  return dos_es_di(&r);
}

int k_attributes(const char *path, unsigned *attr) {
  union REGS r;
  int err;
  r.x.ax = 0x4300;
  r.x.dx = (unsigned)path;
  err = dos(&r);
  *attr = err == 0 ? r.x.cx : 0;
  return err;
}

int k_true_name(const char *path, char *out) {
  union REGS r;
  r.x.ax = 0x6000;
  r.x.si = (unsigned)path;
  r.x.di = (unsigned)out;
  return dos_es_di(&r);
}

int k_drive_ready(char letter) {
  union REGS r;
  r.x.ax = 0x3600; /* free space: FFFFh in AX for a drive not there */
  r.h.dl = (unsigned char)((letter | 0x20) - 'a' + 1);
  int86(0x21, &r, &r);
  __set_es(__get_ds());
  return r.x.ax == 0xFFFF ? ENOENT : 0;
}

void k_disk_reset(void) {
  union REGS r;
  r.x.ax = 0x0D00;
  int86(0x21, &r, &r);
  __set_es(__get_ds());
}

void k_command_tail(char *out, unsigned cap) {
  union REGS r;
  unsigned n, i;
  r.x.ax = 0x6200; /* the program segment prefix's segment, in BX */
  int86(0x21, &r, &r);
  __set_es(r.x.bx);
  n = (unsigned)__peek_es(0x80) & 0xFF;
  for (i = 0; i < n && i + 1 < cap; ++i) {
    out[i] = (char)__peek_es(0x81 + i);
    if (out[i] == '\r') break;
  }
  __set_es(__get_ds());
  out[i] = '\0';
}
