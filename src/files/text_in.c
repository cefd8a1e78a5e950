/* Reading DOS text: the streams a run reads, each over one block its
   reads fill in turn; the rules of line ends, the Ctrl-Z and the edges of
   blocks are the same on every edition. The streams lie in slots of the
   process (file_slots.h), all free again as each run starts
   (files_reset, called by kivro_main). */
#include "files/text_in.h"

#include <string.h>

#include "files/file_lock.h"
#include "files/file_slots.h"
#include "files/note_scan.h"
#include "formats/config_layout.h"

struct text_in {
  int fd, borrowed;
  const char *dos;               /* its name, checked once locked; 0: reread */
  unsigned pos, len;             /* in `buf` */
  unsigned long block_at;        /* file offset of buf[0] */
  int last;                      /* a short read: the block ends the file */
  int drained;                   /* no more characters: an end, a Ctrl-Z */
  int eof;                       /* a read ran into the end */
  int error;                     /* the error number of a failed read */
  int marked;                    /* a Ctrl-Z ended it, at `mark` */
  unsigned long mark;
  unsigned long tail_at, tail_end; /* what is looked at after a mark */
  unsigned char buf[TEXT_BLOCK];
};

static struct text_in ins[TEXTS_IN];

static int take(int fd, int borrowed, const char *dos, int *t) {
  REGISTER struct text_in *in;
  if ((*t = slot_take(SLOTS_IN, TEXTS_IN)) < 0) return KIVRO_EMFILE;
  in = &ins[*t];
  /* Nothing read yet: every field before the block 0. */
  memset(in, 0, (unsigned)(in->buf - (unsigned char *)in));
  in->fd = fd;
  in->borrowed = borrowed;
  in->dos = dos;
  return 0;
}

int text_open(const char *dos, int *t) {
  int fd = -1;
  int err = sys_open(dos, &fd);
  *t = -1;
  if (err != 0) return err;
  err = take(fd, 0, dos, t);
  if (err != 0) (void)sys_close(fd); /* only opened */
  return err;
}

int text_reread(int fd, int *t) {
  int err = sys_seek(fd, 0UL);
  *t = -1;
  if (err != 0) return err;
  return take(fd, 1, 0, t);
}

/* Another file by now, and nothing read yet: the one at the name is
   read, as it stands. */
int text_lock_shared(int t) {
  return file_lock(&ins[t].fd, ins[t].dos, 0, 0);
}

/* Brings in the next block. Returns 1 when there is at least one byte at
   `pos`; otherwise `drained` or `error` tells why not. A read gives fewer
   bytes than asked only at the end of the file (sys_read): the block it
   filled is the last, and no read is made to learn that nothing follows. */
static int refill(REGISTER struct text_in *in) {
  unsigned got = 0;
  in->block_at += in->len;
  in->pos = in->len = 0;
  if (in->last) {
    in->drained = 1;
    return 0;
  }
  in->error = sys_read(in->fd, in->buf, TEXT_BLOCK, &got);
  if (in->error != 0) return 0;
  in->len = got;
  if (got < TEXT_BLOCK) in->last = 1;
  if (got == 0) in->drained = 1;
  return got > 0;
}

static int getc_in(REGISTER struct text_in *in) {
  unsigned char c;
  if (in->error != 0) return -1;
  if (in->drained) {
    in->eof = 1;
    return -1;
  }
  if (in->pos >= in->len && !refill(in)) {
    if (in->drained) in->eof = 1;
    return -1;
  }
  c = in->buf[in->pos];
  if (c == CTRL_Z) {
    in->drained = in->eof = 1;
    in->marked = 1;
    in->mark = in->block_at + in->pos;
    return -1;
  }
  ++in->pos;
  if (c != '\r') return c;
  /* A CR is a line end only when an LF follows it; the next byte may lie
     in the next block. If that block cannot be had, the CR stands alone
     and the next call meets the end or the error. */
  if (in->pos >= in->len && !refill(in)) return '\r';
  if (in->buf[in->pos] == '\n') {
    ++in->pos;
    return '\n';
  }
  return '\r';
}

int text_getc(int t) { return getc_in(&ins[t]); }

int text_begins_with(int t, const char *prefix, unsigned n, int skip) {
  REGISTER struct text_in *in = &ins[t];
  if (in->pos != 0 || in->drained || in->error != 0) return 0;
  if (in->len == 0 && !refill(in)) return 0;
  if (in->len < n || memcmp(in->buf, prefix, n) != 0) return 0;
  if (skip) in->pos = n;
  return 1;
}

int text_line(int t, unsigned char *kept, unsigned cap,
              const unsigned char **line, unsigned *length, int *line_end) {
  REGISTER struct text_in *in = &ins[t];
  const unsigned char *at = in->buf + in->pos;
  const unsigned char *lf;
  unsigned n = 0;
  int c;
  *line_end = 1;
  /* The common line lies whole in the block: given where it lies. */
  lf = in->pos < in->len
           ? (const unsigned char *)memchr(at, '\n', in->len - in->pos)
           : 0;
  if (lf != 0 && memchr(at, CTRL_Z, (unsigned)(lf - at)) == 0) {
    n = (unsigned)(lf - at);
    in->pos += n + 1;
    if (n > 0 && at[n - 1] == '\r') --n;
    *line = at;
    *length = n;
    return 1;
  }
  while ((c = getc_in(in)) != '\n' && c >= 0)
    if (n < cap) kept[n++] = (unsigned char)c;
  if (c < 0) {
    if (n == 0) return 0;
    *line_end = 0;
  }
  *line = kept;
  *length = n;
  return 1;
}

#if TEXT_SCAN
unsigned long text_pass_lines(int t) {
  REGISTER struct text_in *in = &ins[t];
  unsigned long lines = 0;
  if (in->pos < in->len)
    in->pos += (unsigned)pass_notes(in->buf + in->pos,
                                    (unsigned long)(in->len - in->pos), &lines);
  return lines;
}
#endif

int text_error(int t) { return ins[t].error; }

int text_end_mark(int t, unsigned long *at) {
  if (!ins[t].marked) return 0;
  *at = ins[t].mark;
  return 1;
}

int text_tail_size(int t, unsigned long *size) {
  REGISTER struct text_in *in = &ins[t];
  unsigned long end = 0, from = in->mark + 1UL;
  int err = sys_seek_end(in->fd, &end);
  *size = err == 0 && end > from ? end - from : 0UL;
  in->tail_at = from;
  in->tail_end = from + (*size < TAIL_LOOKED ? *size : TAIL_LOOKED);
  return err;
}

int text_tail_next(int t, const unsigned char **p, unsigned *n) {
  REGISTER struct text_in *in = &ins[t];
  unsigned long left = in->tail_end - in->tail_at;
  unsigned want = left < TEXT_BLOCK ? (unsigned)left : TEXT_BLOCK;
  int err = 0;
  *p = in->buf;
  *n = 0;
  if (want == 0) return 0;
  /* Through the stream's own handle: the file it read, whatever stands
     at its name by now. */
  err = sys_seek(in->fd, in->tail_at);
  if (err == 0) err = sys_read(in->fd, in->buf, want, n);
  if (err == 0) in->tail_at += *n;
  if (err != 0 || *n == 0) in->tail_end = in->tail_at;
  return err;
}

int text_close(int t) {
  REGISTER struct text_in *in = &ins[t];
  int err = 0;
  if (!in->borrowed && in->fd >= 0) err = sys_close(in->fd);
  in->fd = -1;
  slot_used[SLOTS_IN + t] = 0;
  return err;
}
