/* The DOS calls (INT 21h) the DOS edition makes, and the one table that
   turns a DOS error code into the project's status (status.h). */
#include "dos_calls.h"

/* The library's ways to reach another segment: the program segment
   prefix's, where DOS leaves the command line. */
unsigned __get_ds();
void __set_es();
int __peek_es();

/* The registers of one INT 21h call, as int21 loads them and gives them
   back; `carry` 1 when DOS set the carry flag (a failed call). */
struct regs {
  unsigned ax, bx, cx, dx, si, di, carry;
};

/* INT 21h with the registers of `r`, ES the data segment (where every name
   and buffer lies), and every register DOS gives back into `r`. Returns
   the carry. DS is kept across the call: the extended error (59h) may
   lose it. */
extern int int21();
#asm
  .text
  .globl _int21
_int21:
  push bp
  mov bp,sp
  push si
  push di
  mov bx,4[bp]
  mov ax,[bx]
  mov cx,4[bx]
  mov dx,6[bx]
  mov si,8[bx]
  mov di,10[bx]
  mov bx,2[bx]
  push ds
  push ds
  pop es
  int 0x21
  pop ds
  pushf
  push bx
  mov bx,4[bp]
  mov [bx],ax
  pop ax
  mov 2[bx],ax
  mov 4[bx],cx
  mov 6[bx],dx
  mov 8[bx],si
  mov 10[bx],di
  pop ax
  and ax,#1
  mov 12[bx],ax
  push ds
  pop es
  pop di
  pop si
  pop bp
  ret
#endasm

/* DOS error codes to the statuses every edition prints; anything else is
   an input/output error. */
static const unsigned char ERRORS[][2] = {
    {1, KIVRO_ENOSYS},     /* function not supported */
    {2, KIVRO_ENOENT},     /* file not found */
    {3, KIVRO_ENOENT},     /* path not found */
    {4, KIVRO_EMFILE},     /* too many open files */
    {5, KIVRO_EACCES},     /* access denied (read only, a folder) */
    {6, KIVRO_EBADF},      /* invalid handle */
    {8, KIVRO_ENOMEM},     /* not enough memory */
    {15, KIVRO_ENOENT},    /* invalid drive */
    {16, KIVRO_EACCES},    /* the current directory cannot be removed */
    {17, KIVRO_EXDEV},     /* not the same device */
    {18, KIVRO_ENOENT},    /* no more files */
    {19, KIVRO_EACCES},    /* write protected */
    {21, KIVRO_ENOENT},    /* drive not ready: no card in the slot */
    {32, KIVRO_EACCES},    /* sharing violation */
    {33, KIVRO_EACCES},    /* lock violation */
    {80, KIVRO_EEXIST},    /* file exists */
};

static int error_of(unsigned dos_code) {
  unsigned i;
  for (i = 0; i < sizeof ERRORS / sizeof ERRORS[0]; ++i)
    if (ERRORS[i][0] == dos_code) return ERRORS[i][1];
  return KIVRO_EIO;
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

/* Both handlers in place (INT 21h 25h takes DS:DX, here the code
   segment), and the DOS version asked. */
extern void set_handlers();
#asm
  .text
_set_handlers:
  push ds
  push cs
  pop ds
  mov dx,#_crit_error
  mov ax,#0x2524
  int 0x21
  mov dx,#_break_handler
  mov ax,#0x2523
  int 0x21
  pop ds
  ret
#endasm

/* Whether DOS commits a file (3.30 and later; before, the close writes
   it out): asked once a run, at the start. */
static unsigned char has_commit;

void dos_start(void) {
  struct regs r;
  set_handlers();
  r.ax = 0x3000; /* AL the major version, AH the minor */
  (void)int21(&r);
  has_commit = (r.ax & 0xFF) > 3 || ((r.ax & 0xFF) == 3 && (r.ax >> 8) >= 30);
}

/* The error of a call the critical-error handler failed (83): the
   extended error tells what it met. */
static unsigned extended_error(unsigned code) {
  struct regs r;
  if (code != 83) return code;
  r.ax = 0x5900;
  r.bx = 0;
  (void)int21(&r);
  return r.ax;
}

/* Whether DOS has written every buffer out (a disk reset) since the last
   file call: a second reset would write nothing. */
static unsigned char all_written;

/* INT 21h with `r`; 0 or the error number when DOS sets carry. */
static int dos(struct regs *r) {
  all_written = 0;
  return int21(r) ? error_of(extended_error(r->ax)) : 0;
}

/* A handle that is a device (CON, NUL, AUX, PRN, COMn, LPTn, CLOCK$) is no
   file: CON would wait for the keyboard. */
static int refuse_device(int fd) {
  struct regs r;
  r.ax = 0x4400;
  r.bx = fd;
  if (dos(&r) == 0 && (r.dx & 0x80) == 0) return 0;
  (void)sys_close(fd);
  return KIVRO_EINVAL;
}

/* Makes the open or create call in `r` and gives its handle, a device
   refused. */
static int open_call(struct regs *r, int *fd) {
  int err = dos(r);
  if (err != 0) return err;
  err = refuse_device(r->ax);
  if (err == 0) *fd = r->ax;
  return err;
}

int k_open(const char *path, int mode, int *fd) {
  struct regs r;
  unsigned attr;
  int err;
  *fd = -1;
  r.ax = 0x3D00 | mode;
  r.dx = (unsigned)path;
  err = open_call(&r, fd);
  /* DOS refuses to open a folder ("access denied"): the status is the one
     the hosts give a folder read as a file. */
  if (err == KIVRO_EACCES && k_attributes(path, &attr) == 0 &&
      (attr & ATTR_FOLDER))
    err = KIVRO_EISDIR;
  return err;
}

int k_create_excl(const char *path, int *fd) {
  struct regs r;
  *fd = -1;
  r.ax = 0x5B00; /* create new: fails when the name is taken */
  r.cx = 0;
  r.dx = (unsigned)path;
  return open_call(&r, fd);
}

int k_read(int fd, void *buf, unsigned n, unsigned *got) {
  struct regs r;
  int err;
  r.ax = 0x3F00;
  r.bx = fd;
  r.cx = n;
  r.dx = (unsigned)buf;
  err = dos(&r);
  *got = err == 0 ? r.ax : 0;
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
  struct regs r;
  int err;
  if (n == 0) return 0;
  mark_written(fd);
  r.ax = 0x4000;
  r.bx = fd;
  r.cx = n;
  r.dx = (unsigned)buf;
  err = dos(&r);
  if (err != 0) return err;
  /* DOS shortens a write to a full disk without a word. */
  return r.ax == n ? 0 : KIVRO_ENOSPC;
}

int k_seek(int fd, long offset, int whence, long *at) {
  struct regs r;
  int err;
  r.ax = 0x4200 | whence;
  r.bx = fd;
  r.cx = (unsigned)(offset >> 16);
  r.dx = (unsigned)(offset & 0xFFFF);
  err = dos(&r);
  if (err == 0 && at != 0) *at = ((long)r.dx << 16) | r.ax;
  return err;
}

int k_truncate_here(int fd) {
  struct regs r;
  mark_written(fd);
  r.ax = 0x4000; /* a write of no bytes ends the file here */
  r.bx = fd;
  r.cx = 0;
  r.dx = 0;
  return dos(&r);
}

int k_commit(int fd) {
  struct regs r;
  /* DOS before 3.30 has no commit: the close writes the file out. */
  if (fd >= 0 && fd < HANDLES) unsaved[fd] = 0;
  if (!has_commit) return 0;
  r.ax = 0x6800;
  r.bx = fd;
  return dos(&r);
}

int sys_close(int fd) {
  struct regs r;
  int err = 0, close_err;
  if (fd >= 0 && fd < HANDLES && unsaved[fd]) err = k_commit(fd);
  r.ax = 0x3E00;
  r.bx = fd;
  close_err = dos(&r);
  return err != 0 ? err : close_err;
}

int sys_unlink(const char *path) {
  struct regs r;
  r.ax = 0x4100;
  r.dx = (unsigned)path;
  return dos(&r);
}

int k_rename(const char *from, const char *to) {
  struct regs r;
  r.ax = 0x5600;
  r.dx = (unsigned)from;
  r.di = (unsigned)to;
  return dos(&r);
}

int k_attributes(const char *path, unsigned *attr) {
  struct regs r;
  int err;
  r.ax = 0x4300;
  r.dx = (unsigned)path;
  err = dos(&r);
  *attr = err == 0 ? r.cx : 0;
  return err;
}

int k_true_name(const char *path, char *out) {
  struct regs r;
  r.ax = 0x6000;
  r.si = (unsigned)path;
  r.di = (unsigned)out;
  return dos(&r);
}

int k_drive_ready(char letter) {
  struct regs r;
  r.ax = 0x3600; /* free space: FFFFh in AX for a drive not there */
  r.dx = (unsigned)((letter | 0x20) - 'a' + 1);
  (void)int21(&r);
  return r.ax == 0xFFFF ? KIVRO_ENOENT : 0;
}

int k_current_folder(char *out) {
  struct regs r;
  r.ax = 0x1900; /* the current drive, 0 for A:, in AL */
  (void)int21(&r);
  out[0] = (char)('A' + (r.ax & 0xFF));
  out[1] = ':';
  out[2] = '\\';
  r.ax = 0x4700; /* its folder, without drive or first backslash */
  r.dx = 0;      /* the current drive */
  r.si = (unsigned)(out + 3);
  return dos(&r);
}

void k_disk_reset(void) {
  struct regs r;
  if (all_written) return;
  r.ax = 0x0D00;
  (void)int21(&r);
  all_written = 1;
}

void k_command_tail(char *out, unsigned cap) {
  struct regs r;
  unsigned n, i;
  r.ax = 0x6200; /* the program segment prefix's segment, in BX */
  (void)int21(&r);
  __set_es(r.bx);
  n = (unsigned)__peek_es(0x80) & 0xFF;
  for (i = 0; i < n && i + 1 < cap; ++i) {
    out[i] = (char)__peek_es(0x81 + i);
    if (out[i] == '\r') break;
  }
  __set_es(__get_ds());
  out[i] = '\0';
}
