/* DOS text files on DOS: the sys_text_ calls of the system interface.
   CR LF on disk is one "\n" in memory, a lone LF is a line end too, a
   lone CR stays a character, and a Ctrl-Z ends the file. Read and written
   through small buffers of the run's few streams. */
#include <string.h>

#include "dos_calls.h"
#include "formats/config_layout.h"
#include "system/system.h"

#define TEXT_BUF 2048
#define TEXTS_IN 2
#define TEXTS_OUT 3

struct text_in {
  int used, fd, borrowed;
  unsigned pos, len;
  int drained, error;
  long base; /* file offset of buf[0] */
  long mark; /* file offset of the Ctrl-Z that ended it, -1 for none */
  unsigned char buf[TEXT_BUF];
};

/* What a failed GET puts back behind the end mark it cut at: the padding
   of old transfers and editors is less. */
#define TAIL_KEPT 512

struct text_out {
  int used, fd, borrowed;
  unsigned len;
  int error;
  long size;   /* the file's size before the appends, -1 unknown */
  long cut_at; /* where the appends began, -1 at its end */
  unsigned kept;
  unsigned char tail[TAIL_KEPT]; /* the bytes cut there */
  unsigned char buf[512];
};

static struct text_in ins[TEXTS_IN];
static struct text_out outs[TEXTS_OUT];

static int take_in(int fd, int borrowed, int *t) {
  int k;
  for (k = 0; k < TEXTS_IN; ++k) {
    REGISTER struct text_in *in = &ins[k];
    if (in->used) continue;
    in->used = 1;
    in->fd = fd;
    in->borrowed = borrowed;
    in->pos = in->len = 0;
    in->drained = in->error = 0;
    in->base = 0;
    in->mark = -1;
    *t = k;
    return 0;
  }
  *t = -1;
  return EMFILE;
}

static int take_out(int fd, int borrowed, int *t) {
  int k;
  for (k = 0; k < TEXTS_OUT; ++k) {
    REGISTER struct text_out *out = &outs[k];
    if (out->used) continue;
    out->used = 1;
    out->fd = fd;
    out->borrowed = borrowed;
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

int sys_text_open(const char *dos, int *t) {
  int fd = -1;
  int err = k_open(dos, OPEN_READ, &fd);
  *t = -1;
  if (err != 0) return err;
  err = take_in(fd, 0, t);
  if (err != 0) (void)sys_close(fd);
  return err;
}

int sys_text_reread(int out, int *t) {
  int err = k_seek(outs[out].fd, 0L, 0, 0);
  if (err != 0) return err;
  return take_in(outs[out].fd, 1, t);
}

int sys_text_lock_shared(int t) {
  (void)t; /* one program at a time */
  return 0;
}

static int refill(REGISTER struct text_in *in) {
  in->base += in->len;
  in->pos = 0;
  in->error = k_read(in->fd, in->buf, TEXT_BUF, &in->len);
  if (in->error != 0) in->len = 0;
  if (in->len == 0) in->drained = 1;
  return in->len > 0;
}

static int next_byte(REGISTER struct text_in *in) {
  if (in->drained || in->error != 0) return -1;
  if (in->pos >= in->len && !refill(in)) return -1;
  return in->buf[in->pos];
}

int sys_text_begins_with(int t, const char *prefix, unsigned n, int skip) {
  REGISTER struct text_in *in = &ins[t];
  if (in->pos != 0 || in->drained) return 0;
  if (in->len == 0 && !refill(in)) return 0;
  if (in->len < n || memcmp(in->buf, prefix, n) != 0) return 0;
  if (skip) in->pos = n;
  return 1;
}

int sys_text_getc(int t) {
  REGISTER struct text_in *in = &ins[t];
  int c = next_byte(in);
  if (c < 0) return -1;
  if (c == CTRL_Z) {
    in->drained = 1;
    in->mark = in->base + in->pos;
    return -1;
  }
  ++in->pos;
  if (c != '\r') return c;
  if (next_byte(in) == '\n') {
    ++in->pos;
    return '\n';
  }
  return '\r';
}

int sys_text_line(int t, unsigned char *kept, unsigned cap,
                  const unsigned char **line, unsigned *length,
                  int *line_end) {
  int c;
  unsigned n = 0;
  *line_end = 1;
  while ((c = sys_text_getc(t)) != '\n' && c >= 0)
    if (n < cap) kept[n++] = (unsigned char)c;
  if (c < 0) {
    if (n == 0) return 0;
    *line_end = 0;
  }
  *line = kept;
  *length = n;
  return 1;
}

unsigned long sys_text_pass_lines(int t) {
  (void)t; /* every line is read as it comes */
  return 0;
}

int sys_text_error(int t) { return ins[t].error; }

int sys_text_end_mark(int t, unsigned long *at) {
  if (ins[t].mark < 0) return 0;
  *at = (unsigned long)ins[t].mark;
  return 1;
}

int sys_text_close(int t) {
  REGISTER struct text_in *in = &ins[t];
  int err = in->borrowed ? 0 : sys_close(in->fd);
  in->used = 0;
  return err;
}

int sys_text_append(const char *dos, int *t, int *created) {
  int fd = -1;
  int err = k_open(dos, OPEN_UPDATE, &fd);
  *created = 0;
  *t = -1;
  /* Made only when nothing is there: an open that failed for another
     reason DOS tells as "not found" (a drive not ready) must never take
     the place of the file. */
  if (err == ENOENT) {
    err = k_create_excl(dos, &fd);
    *created = err == 0;
  }
  if (err != 0) return err;
  err = take_out(fd, 0, t);
  if (err != 0) (void)sys_close(fd);
  return err;
}

int sys_text_lock_alone(int t, int *created) {
  (void)t; /* one program at a time */
  (void)created;
  return 0;
}

int sys_text_remove(int t, const char *dos) {
  sys_text_discard(t);
  return sys_unlink(dos);
}

int sys_text_write_to(int fd, int *t) { return take_out(fd, 1, t); }

int sys_text_flush(int t) {
  REGISTER struct text_out *out = &outs[t];
  if (out->error == 0 && out->len > 0)
    out->error = sys_write(out->fd, out->buf, out->len);
  out->len = 0;
  return out->error;
}

int sys_text_write(int t, const char *s, unsigned n) {
  REGISTER struct text_out *out = &outs[t];
  unsigned i;
  for (i = 0; i < n && out->error == 0; ++i) {
    if (out->len + 2 > sizeof out->buf) (void)sys_text_flush(t);
    if (s[i] == '\n') out->buf[out->len++] = '\r';
    out->buf[out->len++] = s[i];
  }
  return out->error;
}

int sys_text_prepare_append(int t, unsigned long cut_at) {
  REGISTER struct text_out *out = &outs[t];
  unsigned char last = '\n';
  unsigned got = 0;
  long size = 0, end;
  int err = k_seek(out->fd, 0L, 2, &size);
  if (err != 0) return err;
  end = size;
  if (cut_at != SYS_NO_MARK && (long)cut_at < size) {
    if (size - (long)cut_at > TAIL_KEPT) return EFBIG;
    out->kept = (unsigned)(size - (long)cut_at);
    err = k_seek(out->fd, (long)cut_at, 0, 0);
    if (err == 0) err = k_read(out->fd, out->tail, out->kept, &got);
    if (err == 0 && got != out->kept) err = EIO;
    if (err != 0) return err;
    err = k_seek(out->fd, (long)cut_at, 0, 0);
    if (err == 0) err = k_truncate_here(out->fd);
    if (err != 0) return err;
    out->cut_at = (long)cut_at;
    end = (long)cut_at;
  }
  out->size = size;
  /* The last line gets its line end, so that the appends begin a line. */
  if (end > 0) {
    err = k_seek(out->fd, end - 1L, 0, 0);
    if (err == 0) err = k_read(out->fd, &last, 1, &got);
    if (err == 0 && got != 1) err = EIO;
  }
  if (err == 0) err = k_seek(out->fd, 0L, 2, 0);
  if (err == 0 && last != '\n') err = sys_text_write(t, "\n", 1);
  return err;
}

int sys_text_cut_back(int t) {
  REGISTER struct text_out *out = &outs[t];
  int err;
  out->len = 0;
  if (out->size < 0) return 0; /* never changed */
  err = k_seek(out->fd, out->cut_at >= 0 ? out->cut_at : out->size, 0, 0);
  if (err == 0) err = k_truncate_here(out->fd);
  if (err == 0 && out->cut_at >= 0) err = sys_write(out->fd, out->tail, out->kept);
  return err;
}

void sys_text_discard(int t) {
  REGISTER struct text_out *out = &outs[t];
  if (!out->borrowed) (void)sys_close(out->fd);
  out->len = 0;
  out->used = 0;
}

int sys_text_finish(int t) {
  REGISTER struct text_out *out = &outs[t];
  int err = sys_text_flush(t), close_err;
  if (!out->borrowed) {
    close_err = sys_close(out->fd);
    if (err == 0) err = close_err;
  }
  out->used = 0;
  return err;
}
