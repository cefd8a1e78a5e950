/* The header, the records, the unused slots and the icon blocks of the
   new data file, written in order, each write with its message. */
#include <string.h>

#include "messages/messages.h"
#include "set/set_run.h"
#include "system/system.h"

int set_header(REGISTER struct set_run *run) {
  int err;
  /* The header, the records and the zeros after them lie in one piece,
     and go in one write. */
  err = sys_write(run->data_fd, run->header, ICON_AREA_OFFSET);
  if (err != 0)
    return report_failure(err, "set_header: could not write APPMGR.TMP, ");
  return 0;
}

void keep_ebuff(REGISTER struct set_run *run, int slot) {
  encode_entry(&run->ebuff, run->entries + slot * ENTRY_SIZE);
}

void read_kept_ebuff(REGISTER struct set_run *run, int slot) {
  decode_entry(run->entries + slot * ENTRY_SIZE, &run->ebuff);
}

int write_icon_area(REGISTER struct set_run *run) {
  int k, err = 0;
  /* The comparison read the icons of a data file kept: their files are
     read again only for the messages of one it could not read. */
  if (run->same_menu && !run->icon_unread) return 0;
  for (k = 0; err == 0 && k < ICON_MAX; ++k)
    if (run->rules.icon_table[k][0] != '\0')
      err = set_icon(run, run->rules.icon_table[k]);
  return err;
}

void note_shortfall(REGISTER struct set_run *run, int err) {
  if (run->shortfall == 0) run->shortfall = err;
}

int set_icon(REGISTER struct set_run *run, const char *name) {
  unsigned got = 0;
  int fd = -1, err;
  memset(run->icon_buf, 0, ICON_SIZE);
  err = sys_open(name, &fd);
  if (err != 0) {
    note_shortfall(run, report_failure(err, "iconfile (%s) open fail, ",
                                       name));
  } else {
    err = sys_read(fd, run->icon_buf, ICON_SIZE, &got);
    if (err != 0 || got < ICON_SIZE) {
      /* A file that merely ends early sets no error number: it is an
         input that could not be read whole. */
      note_shortfall(run, report_failure(err != 0 ? err : KIVRO_EIO,
                                         "set_icon: could not read ICON, "
                                         "%ldbytes read, ",
                                         err != 0 ? -1L : (long)got));
      memset(run->icon_buf, 0, ICON_SIZE);
    }
    /* The image is in memory; a failed close of a file only read loses
       nothing, so it is reported and the copy goes on. */
    err = sys_close(fd);
    if (err != 0)
      note_shortfall(run, report_failure(err, "set_icon: could not close "
                                              "iconfile(%s), ",
                                         name));
  }
  /* Nothing is written while the menu is compared, nor for one kept. */
  if (run->data_fd < 0) return 0;
  err = sys_write(run->data_fd, run->icon_buf, ICON_SIZE);
  if (err != 0)
    return report_failure(err, "set_icon: could not write ICON, %ldbytes "
                               "wrote, ",
                          -1L);
  return 0;
}
