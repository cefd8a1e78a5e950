/* Whether the menu SET builds is the one in place: the data file and the
   name lists compared with what the run would write before anything is
   made, so that a SET of an unchanged menu writes nothing (no wear on the
   handheld's flash), and a list that is the one in place is not made
   again. The files in place are read through the streams' buffers, idle
   until the files in the making are opened, and the icon files as the
   new data file would take them, nothing told. */
#include <string.h>

#include "files/text_out.h"
#include "formats/file_names.h"
#include "messages/messages.h"
#include "set/set_run.h"
#include "system/system.h"

/* The file in place being compared, read in blocks of `in_size` bytes
   into `in_buf`, of which `in_len` came and `in_at` are compared;
   `in_ended` once a read was short, where the file ends. Set anew for
   each file compared. */
static int in_fd, in_ended;
static unsigned char *in_buf;
static unsigned in_size, in_len, in_at;
/* What ready() counts fits its int: the idle buffers are at most all the
   streams' writing blocks. */
KIVRO_CHECK(compared_block, TEXTS_OUT * TEXT_OUT_BLOCK <= 32767U);

/* The bytes of the file in place ready to compare, read when none is: 0
   at its end, -1 where a read fails (a difference either way). */
static int ready(void) {
  if (in_at == in_len) {
    if (in_ended) return 0;
    in_at = 0;
    if (sys_read(in_fd, in_buf, in_size, &in_len) != 0) {
      in_len = 0;
      return -1;
    }
    /* A short read is the file's end: no read after it. */
    in_ended = in_len < in_size;
  }
  return (int)(in_len - in_at);
}

/* 1 when the file's next `n` bytes are `bytes`: compared a block at a
   time, as the 8086 compares a run of bytes far faster than one by
   one. */
static int same_next(const void *bytes, REGISTER unsigned n) {
  const unsigned char *at = (const unsigned char *)bytes;
  REGISTER unsigned k;
  int r;
  while (n > 0) {
    r = ready();
    if (r <= 0) return 0;
    k = (unsigned)r < n ? (unsigned)r : n;
    if (memcmp(in_buf + in_at, at, k) != 0) return 0;
    in_at += k;
    at += k;
    n -= k;
  }
  return 1;
}

/* Starts the comparison with the open file `fd`: 0 when there is none. */
static int compare_with(int fd) {
  in_fd = fd;
  in_len = in_at = in_ended = 0;
  return fd >= 0;
}

/* Whether the data file `fd` holds the header and records, then each
   registered icon's image as set_icon reads it, and no more. */
static int same_data_file(REGISTER struct set_run *run, int fd) {
  int k;
  if (!compare_with(fd) || !same_next(run->header, ICON_AREA_OFFSET))
    return 0;
  for (k = 0; k < ICON_MAX; ++k)
    if (run->rules.icon_table[k][0] != '\0') {
      (void)set_icon(run, run->rules.icon_table[k]); /* writes nothing */
      if (!same_next(run->icon_buf, ICON_SIZE)) return 0;
    }
  return ready() == 0;
}

/* How the name list `k` in place compares with the one this run would
   write: the lines of the records due in it, each line's "\n" a CR LF in
   the file, as text_write writes it. */
static int list_moves(REGISTER struct set_run *run, int k) {
  char line[LIST_LINE_SIZE];
  int fd = -1, slot;
  int err = sys_open(run->lists[k].names->final, &fd);
  if (err != 0) return err == KIVRO_ENOENT ? LIST_NEW : LIST_CHANGED;
  err = LIST_KEPT;
  (void)compare_with(fd);
  for (slot = 0; err == LIST_KEPT && slot < ENTRY_MAX; ++slot)
    if (run->list_drive_of[slot] != 0 && LIST_OF(run, slot) == k &&
        !(same_next(line, list_line(run, slot, line, sizeof line) - 1) &&
          same_next("\r\n", 2)))
      err = LIST_CHANGED;
  if (err == LIST_KEPT && ready() != 0) err = LIST_CHANGED;
  (void)sys_close(fd); /* only read */
  return err;
}

void compare_menu(REGISTER struct set_run *run) {
  int shortfall = run->shortfall;
  in_buf = text_idle(&in_size);
  run->lists[LIST_C].moves = list_moves(run, LIST_C);
  if (run->list_count == LISTS)
    run->lists[LIST_A].moves = list_moves(run, LIST_A);
  /* What an icon file that cannot be read meets is told where the run
     goes on: by the copy of the icons, or where the menu is kept, by a
     read again. */
  run->shortfall = 0;
  report_quiet = 1;
  run->same_menu = same_data_file(run, data_file_mode(run));
  report_quiet = 0;
  run->icon_unread = run->shortfall != 0;
  run->shortfall = shortfall;
}
