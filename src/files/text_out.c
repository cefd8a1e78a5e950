/* Writing DOS text: the few streams a run writes, buffered, each "\n" a
   CR LF on the disk; appends that can be undone. An append is held in
   memory whole and goes to the disk in one final write, so that a run
   that fails before it has changed nothing, and a file it must make is
   made only then. The streams lie in slots of the process
   (file_slots.h), all free again as each run starts (files_reset, called
   by kivro_main). */
#include "files/text_out.h"

#include <string.h>

#include "files/file_lock.h"
#include "files/file_slots.h"

struct text_out {
  int fd, borrowed;
  const char *dos; /* the name it appends to; 0 for a borrowed handle */
  unsigned char *buf;
  unsigned cap, len;
  int error;       /* the first error met; later writes fail with it */
  int made;        /* this stream made its file, at its first write */
  int touched;     /* the file has begun to change */
  int cut_done;    /* it was cut at `cut_at` */
  long size;       /* the file's size before the appends, -1: unchanged */
  long cut_at;     /* where the appends begin, -1 at its end */
  unsigned kept;   /* bytes cut there, kept in `tail` */
};

static struct text_out outs[TEXTS_OUT];
/* The streams' memory: an append's whole block, or the buffers of the
   other streams and the spare (text_spare), never both at once. */
#define WRITERS (TEXTS_OUT - 1) /* streams besides the append stream */
#define WRITERS_SIZE (WRITERS * TEXT_OUT_BLOCK + TEXT_SPARE)
#define AREA_SIZE (APPEND_BLOCK > WRITERS_SIZE ? APPEND_BLOCK : WRITERS_SIZE)
static unsigned char area[AREA_SIZE];
/* What the one append cuts at its end mark, to put back. */
static unsigned char tail[TAIL_KEPT];

/* The append stream has the last slot, the others the ones before it. */
#define APPEND_SLOT (SLOTS_OUT + WRITERS)

unsigned char *text_spare(unsigned *size) {
  *size = TEXT_SPARE;
  return area + WRITERS * TEXT_OUT_BLOCK;
}

unsigned char *text_idle(unsigned *size) {
  *size = WRITERS * TEXT_OUT_BLOCK;
  return area;
}

/* The stream in the slot `k` taken for it (-1: none was free), over
   `fd`. */
static int take(int k, int fd, int borrowed, const char *dos, int *t) {
  REGISTER struct text_out *out;
  *t = k;
  if (k < 0) return KIVRO_EMFILE;
  out = &outs[k];
  memset(out, 0, sizeof *out);
  out->fd = fd;
  out->borrowed = borrowed;
  out->dos = dos;
  out->buf = dos != 0 ? area : area + k * TEXT_OUT_BLOCK;
  out->cap = dos != 0 ? APPEND_BLOCK : TEXT_OUT_BLOCK;
  out->size = -1;
  out->cut_at = -1;
  return 0;
}

int text_append(const char *dos, int *t, int *created) {
  int fd = -1, err, k;
  *t = -1;
  /* One at a time, alone: an append takes the memory the others share. */
  for (k = 0; k < TEXTS_OUT; ++k)
    if (slot_used[SLOTS_OUT + k]) return KIVRO_EMFILE;
  /* Nothing at the name: the file is made at the final write. */
  err = file_open_update(dos, &fd, created);
  if (err != 0) return err;
  slot_used[APPEND_SLOT] = 1;
  return take(WRITERS, fd, 0, dos, t);
}

/* Removed by the run that made it, or replaced: what stands at the name
   now is appended to, or made. */
int text_lock_alone(int t, int *created) {
  return file_lock(&outs[t].fd, outs[t].dos, 1, created);
}

int text_out_fd(int t) { return outs[t].fd; }

int text_write_to(int fd, int *t) {
  /* None while an append is open. */
  return take(slot_used[APPEND_SLOT] ? -1 : slot_take(SLOTS_OUT, WRITERS), fd,
              1, 0, t);
}

/* The final write of an append: the file made, or cut at its end mark,
   then the block. */
static int put_block(REGISTER struct text_out *out) {
  int err = 0;
  if (out->fd < 0) {
    /* One create that fails when a file has taken the name since the run
       looked; held alone at once, so that a SET never reads half a
       block. */
    err = sys_create_new(out->dos, &out->fd);
    if (err != 0) return err;
    out->made = 1;
    err = sys_lock_file(out->fd, 1);
    if (err != 0) return err;
  }
  out->touched = 1;
  if (out->cut_at >= 0 && !out->cut_done) {
    err = sys_truncate(out->fd, (unsigned long)out->cut_at);
    if (err != 0) return err;
    out->cut_done = 1;
  }
  return sys_write(out->fd, out->buf, out->len);
}

int text_flush(int t) {
  REGISTER struct text_out *out = &outs[t];
  if (out->error == 0 && out->len > 0)
    out->error = out->dos != 0 ? put_block(out)
                               : sys_write(out->fd, out->buf, out->len);
  out->len = 0;
  return out->error;
}

int text_write(int t, const char *s, unsigned n) {
  REGISTER struct text_out *out = &outs[t];
  unsigned i, room, plain;
  const char *lf;
  for (i = 0; i < n && out->error == 0;) {
    /* Room for a CR LF pair at all times; an append is held whole. */
    if (out->len + 2 > out->cap) {
      if (out->dos != 0) out->error = KIVRO_EFBIG;
      if (text_flush(t) != 0) break;
    }
    /* The characters up to the next line end go over as they are. */
    room = out->cap - out->len - 1;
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
  if (err == 0 && got != n) err = KIVRO_EIO;
  return err;
}

int text_prepare_append(int t, unsigned long cut_at) {
  REGISTER struct text_out *out = &outs[t];
  unsigned char last = '\n';
  unsigned long size = 0, end;
  int err;
  if (out->fd < 0) return 0; /* a file to make holds nothing */
  err = sys_seek_end(out->fd, &size);
  if (err != 0) return err;
  end = size;
  if (cut_at != TEXT_NO_MARK && cut_at < size) {
    if (size - cut_at > TAIL_KEPT) return KIVRO_EFBIG;
    out->kept = (unsigned)(size - cut_at);
    err = read_at(out->fd, cut_at, tail, out->kept);
    if (err != 0) return err;
    out->cut_at = (long)cut_at;
    end = cut_at;
  }
  out->size = (long)size;
  /* The last line gets its line end, so that the appends begin a line. */
  if (end > 0) err = read_at(out->fd, end - 1UL, &last, 1);
  if (err == 0 && last != '\n') err = text_write(t, "\n", 1);
  return err;
}

int text_cut_back(int t) {
  REGISTER struct text_out *out = &outs[t];
  unsigned long keep, now = 0;
  int err;
  out->len = 0;
  if (!out->touched || out->size < 0) return 0; /* nothing changed */
  /* The length it had once cut at its mark (or before the appends); a
     file that has it already is not cut again, as some FAT drivers
     refuse a cut to the length a file has. */
  keep = (unsigned long)(out->cut_done ? out->cut_at : out->size);
  err = sys_seek_end(out->fd, &now);
  if (err == 0 && now != keep) err = sys_truncate(out->fd, keep);
  if (err == 0) err = sys_seek(out->fd, keep);
  if (err == 0 && out->cut_done && out->kept > 0)
    err = sys_write(out->fd, tail, out->kept);
  if (err == 0) out->touched = out->cut_done = 0;
  return err;
}

void text_discard(int t) {
  REGISTER struct text_out *out = &outs[t];
  /* Nothing is written; a close that fails loses nothing meant to stay. */
  if (!out->borrowed && out->fd >= 0) (void)sys_close(out->fd);
  out->fd = -1;
  out->len = 0;
  slot_used[SLOTS_OUT + t] = 0;
}

int text_made(int t) { return outs[t].made; }

int text_remove(int t, const char *aside, int *left) {
  REGISTER struct text_out *out = &outs[t];
  const char *dos = out->dos;
  int same = 1, err;
  *left = 0;
  if (!out->made) {
    text_discard(t); /* nothing was made */
    return 0;
  }
  /* Where an open file cannot be moved, it is let go first: the system
     let nobody put a file at its name while it was held, and with no
     handle left the file moved aside is not looked at again (a file saved
     at the name between the two calls would go with it). */
  if (!(sys_caps(dos) & SYS_UNLINK_OPEN)) {
    (void)sys_close(out->fd); /* nothing of it is to stay */
    out->fd = -1;
  }
  /* The name is moved to one of the run's own before the file there is
     looked at, so that a file another program put at the name since is
     never the one removed; and never over a file already at that name,
     which is no file of the run's either. */
  err = sys_rename_new(dos, aside);
  if (err != 0) {
    *left = TEXT_LEFT_AT_NAME;
    text_discard(t);
    return err;
  }
#ifdef OTHER_PROGRAMS
  if (out->fd >= 0 && (sys_caps(dos) & SYS_OTHER_PROGRAMS))
    err = sys_same_name(out->fd, aside, &same);
  if (err != 0 || !same) {
    /* Another's file: back to its name, never over a newer one. */
    *left = TEXT_LEFT_OTHER;
    err = sys_link(aside, dos);
    if (err == 0) err = sys_unlink(aside);
    else if (err == KIVRO_ENOSYS)
      err = sys_rename(aside, dos);
    text_discard(t);
    return err;
  }
#else
  (void)same; /* no other program moves a file meanwhile */
#endif
  err = sys_unlink(aside);
  text_discard(t);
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
  slot_used[SLOTS_OUT + t] = 0;
  return err;
}
