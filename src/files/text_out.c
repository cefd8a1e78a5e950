/* Writing DOS text: the few streams a run writes, buffered, each "\n" a
   CR LF on the disk; appends that can be undone. */
#include "files/text_out.h"

#include <string.h>

#define LOCK_ROUNDS 8
#ifdef ESTALE
#define REPLACED_WHILE_WAITING ESTALE
#else
#define REPLACED_WHILE_WAITING EAGAIN
#endif

struct text_out {
  int used, fd, borrowed;
  const char *dos; /* the name it appends to; 0 for a borrowed handle */
  unsigned len;
  int error;       /* the first error met; later writes fail with it */
  long size;       /* the file's size before the appends, -1: unchanged */
  long cut_at;     /* where the appends began, -1 at its end */
  unsigned kept;
  unsigned char tail[TAIL_KEPT]; /* the bytes cut there */
  unsigned char buf[TEXT_OUT_BLOCK];
};

static struct text_out outs[TEXTS_OUT];

static int take(int fd, int borrowed, const char *dos, int *t) {
  int k;
  for (k = 0; k < TEXTS_OUT; ++k) {
    REGISTER struct text_out *out = &outs[k];
    if (out->used) continue;
    out->used = 1;
    out->fd = fd;
    out->borrowed = borrowed;
    out->dos = dos;
    out->len = 0;
    out->error = 0;
    out->size = -1;
    out->cut_at = -1;
    out->kept = 0;
    *t = k;
    return 0;
  }
  *t = -1;
  return EMFILE;
}

/* Opens `dos` as it is, or makes it: only when nothing is there, as an
   open that failed for another reason (a drive not ready) must never
   make a file take its place; a file made by another run in between is
   opened as it is on the next round. */
static int open_or_make(const char *dos, int *fd, int *created) {
  int round, err;
  *created = 0;
  for (round = 0; round < LOCK_ROUNDS; ++round) {
    err = sys_open_update(dos, fd);
    if (err != ENOENT) return err;
    err = sys_create_new(dos, fd);
    if (err == 0) *created = 1;
    if (err != EEXIST) return err;
  }
  return EEXIST;
}

int text_append(const char *dos, int *t, int *created) {
  int fd = -1;
  int err = open_or_make(dos, &fd, created);
  *t = -1;
  if (err != 0) return err;
  err = take(fd, 0, dos, t);
  if (err != 0) (void)sys_close(fd); /* nothing written */
  return err;
}

int text_lock_alone(int t, int *created) {
  REGISTER struct text_out *out = &outs[t];
  int round, err, same;
  for (round = 0; round < LOCK_ROUNDS; ++round) {
    same = 1;
    err = sys_lock_file(out->fd, 1);
    if (err == 0) err = sys_same_name(out->fd, out->dos, &same);
    if (err != 0 || same) return err;
    /* Removed by the run that made it, or replaced: what stands at the
       name now is appended to, or made. */
    (void)sys_close(out->fd); /* nothing written yet */
    out->fd = -1;
    err = open_or_make(out->dos, &out->fd, created);
    if (err != 0) return err;
  }
  return REPLACED_WHILE_WAITING;
}

int text_out_fd(int t) { return outs[t].fd; }

int text_write_to(int fd, int *t) { return take(fd, 1, 0, t); }

int text_flush(int t) {
  REGISTER struct text_out *out = &outs[t];
  if (out->error == 0 && out->len > 0)
    out->error = sys_write(out->fd, out->buf, out->len);
  out->len = 0;
  return out->error;
}

int text_write(int t, const char *s, unsigned n) {
  REGISTER struct text_out *out = &outs[t];
  unsigned i, room, plain;
  const char *lf;
  for (i = 0; i < n && out->error == 0;) {
    /* Room for a CR LF pair at all times. */
    if (out->len + 2 > sizeof out->buf && text_flush(t) != 0) break;
    /* The characters up to the next line end go over as they are. */
    room = (unsigned)sizeof out->buf - out->len - 1;
    if (room > n - i) room = n - i;
    lf = (const char *)memchr(s + i, '\n', room);
    plain = lf != 0 ? (unsigned)(lf - (s + i)) : room;
    memcpy(out->buf + out->len, s + i, plain);
    out->len += plain;
    i += plain;
    if (lf != 0) {
      out->buf[out->len++] = '\r';
      out->buf[out->len++] = '\n';
      ++i;
    }
  }
  return out->error;
}

/* Reads exactly `n` bytes at `at`. */
static int read_at(int fd, unsigned long at, unsigned char *buf, unsigned n) {
  unsigned got = 0;
  int err = sys_seek(fd, at);
  if (err == 0) err = sys_read(fd, buf, n, &got);
  if (err == 0 && got != n) err = EIO;
  return err;
}

int text_prepare_append(int t, unsigned long cut_at) {
  REGISTER struct text_out *out = &outs[t];
  unsigned char last = '\n';
  unsigned long size = 0, end;
  int err = sys_seek_end(out->fd, &size);
  if (err != 0) return err;
  end = size;
  if (cut_at != TEXT_NO_MARK && cut_at < size) {
    if (size - cut_at > TAIL_KEPT) return EFBIG;
    out->kept = (unsigned)(size - cut_at);
    err = read_at(out->fd, cut_at, out->tail, out->kept);
    if (err == 0) err = sys_truncate(out->fd, cut_at);
    if (err != 0) return err;
    out->cut_at = (long)cut_at;
    end = cut_at;
  }
  out->size = (long)size;
  /* The last line gets its line end, so that the appends begin a line. */
  if (end > 0) err = read_at(out->fd, end - 1UL, &last, 1);
  if (err == 0) err = sys_seek_end(out->fd, &size);
  if (err == 0 && last != '\n') err = text_write(t, "\n", 1);
  return err;
}

int text_cut_back(int t) {
  REGISTER struct text_out *out = &outs[t];
  unsigned long keep;
  int err;
  out->len = 0;
  if (out->size < 0) return 0; /* nothing changed */
  keep = (unsigned long)(out->cut_at >= 0 ? out->cut_at : out->size);
  err = sys_truncate(out->fd, keep);
  if (err == 0) err = sys_seek(out->fd, keep);
  if (err == 0 && out->kept > 0) err = sys_write(out->fd, out->tail, out->kept);
  return err;
}

void text_discard(int t) {
  REGISTER struct text_out *out = &outs[t];
  /* Nothing is written; a close that fails loses nothing meant to stay. */
  if (!out->borrowed && out->fd >= 0) (void)sys_close(out->fd);
  out->fd = -1;
  out->len = 0;
  out->used = 0;
}

int text_remove(int t) {
  REGISTER struct text_out *out = &outs[t];
  const char *dos = out->dos;
  int same = 0, gone = 0;
  int err = sys_same_name(out->fd, dos, &same);
  if (err == 0 && same && (sys_caps() & SYS_UNLINK_OPEN)) {
    err = sys_unlink(dos);
    gone = err == 0;
  }
  text_discard(t);
  /* Where an open file cannot be removed, it goes once closed; another
     run that has it open then keeps it there. */
  if (err == 0 && same && !gone) err = sys_unlink(dos);
  return err;
}

int text_finish(int t) {
  REGISTER struct text_out *out = &outs[t];
  int err = text_flush(t), close_err;
  if (!out->borrowed && out->fd >= 0) {
    close_err = sys_close(out->fd);
    if (err == 0) err = close_err;
  }
  out->fd = -1;
  out->len = 0;
  out->used = 0;
  return err;
}
