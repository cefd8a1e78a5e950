/* The SET command, kivro: KIVRO.CFG and the icon files it names to a new
   C:\_DAT\APPMGR.DAT, the old one kept as APPMGR.BAK, and the EXM name
   lists. The order of its steps: open and lock, create the files in the
   making, the header, the entries, the count, the icon area, finish
   them, install; on failure take away what the run made. */
#include "set/set_driver.h"

#include <string.h>

#include "formats/config_layout.h"
#include "formats/file_names.h"
#include "messages/messages.h"
#include "set/set_run.h"
#include "system/system.h"

/* A read error ends SET: taken for the end of the file it would install
   a menu cut short in place of the real one. */
static int check_cfg_read(REGISTER const struct set_run *run) {
  int err = sys_text_error(run->cfg_in);
  if (err == 0) return 0;
  return report_failure(err, "kivro: could not read KIVRO.CFG, ");
}

/* When SET read up to an end mark that text follows, says so: the text
   is no part of the menu. Reads what follows the mark to count it.
   Returns 0 or the error number (reported). */
static int tell_end_mark(REGISTER struct set_run *run) {
  unsigned char block[256];
  unsigned long at = 0, after = 0;
  unsigned got = 0, i;
  int fd = -1, text = 0, err;
  if (!run->read_to_end || !sys_text_end_mark(run->cfg_in, &at)) return 0;
  err = sys_open(CFG_FILE, &fd);
  if (err == 0) err = sys_seek(fd, at + 1);
  while (err == 0) {
    err = sys_read(fd, block, sizeof block, &got);
    if (err != 0 || got == 0) break;
    after += got;
    for (i = 0; i < got; ++i)
      if (!BLANK_AFTER_MARK(block[i])) text = 1;
  }
  if (fd >= 0) (void)sys_close(fd); /* only read */
  if (err != 0) return report_failure(err, "kivro: could not read KIVRO.CFG, ");
  /* The Ctrl-Z ended the last line read, or began a line of its own. */
  if (text)
    out_printf("kivro: KIVRO.CFG ends at the Ctrl-Z on line %02lu; the %lu "
               "bytes after it are not read\n",
               run->line_open ? run->line_no : run->line_no + 1, after);
  return 0;
}

/* Builds and writes a record for each entry line as it comes, at most 38;
   `*written` gets their number. Any character after the 38th entry line
   is reported, as the lines from there on are not read. */
static int write_entries(REGISTER struct set_run *run, int *written) {
  int list_err, err;
  *written = 0;
  for (;;) {
    if (*written == ENTRY_MAX) {
      if (sys_text_getc(run->cfg_in) >= 0)
        out_printf("CFG/line#%02lu, MAX number of entries already used: "
                   "ignore further entries\n",
                   run->line_no);
      break;
    }
    err = check_break();
    if (err != 0) return err;
    if (!set_ebuff(run, &list_err)) break;
    if (list_err != 0) return list_err;
    err = write_ebuff(run);
    if (err != 0) return err;
    ++*written;
  }
  return check_cfg_read(run);
}

/* Makes the temporary name list `tmp` that will replace `list`, its text
   written through `*out`. A folder at the list's own name is refused
   here, before anything is installed; a link there is replaced at the
   rename. Returns 0 or the error number (reported). */
static int create_list(int *file, int *out, const char *tmp,
                       const char *list) {
  int folder = 0, fd = -1;
  int err = sys_temp_name(file, tmp, list);
  if (err == 0) err = sys_is_folder(list, &folder);
  if (err == 0 && folder) err = EISDIR;
  if (err == 0) err = sys_temp_create(*file, 0, &fd);
  if (err == 0) err = sys_text_write_to(fd, out);
  if (err != 0) return report_failure(err, "kivro: could not create %s, ", list);
  return 0;
}

static int list_failure(int err, const char *drive) {
  return report_failure(err, "kivro: could not write APNAME.LST on %s-drive,",
                        drive);
}

/* Writes out a list's lines, readable at its temporary name from then on,
   to be compared with the list in place. Returns 0 or the error number
   (reported). */
static int write_out_list(int file, int *out, const char *drive) {
  const char *step = 0;
  int err = sys_text_finish(*out);
  *out = -1;
  if (err == 0) err = sys_temp_show(file, &step);
  return err != 0 ? list_failure(err, drive) : 0;
}

/* Flushes a list that will move to the disk and closes it. */
static int finish_list(int file, const char *drive) {
  const char *step = 0;
  int err = sys_temp_finish(file, &step);
  return err != 0 ? list_failure(err, drive) : 0;
}

/* The new data file, written in full: readable at APPMGR.TMP from then
   on. */
static int show_data_file(REGISTER struct set_run *run) {
  const char *step = 0;
  int err = sys_temp_show(run->data, &step);
  run->data_fd = -1;
  if (err != 0)
    return report_failure(err, "kivro: could not %s APPMGR.TMP, ", step);
  return 0;
}

/* Flushes the new data file to the disk and closes it. */
static int finish_data_file(REGISTER struct set_run *run) {
  const char *step = 0;
  int err = sys_temp_finish(run->data, &step);
  if (err != 0)
    return report_failure(err, "kivro: could not %s APPMGR.TMP, ", step);
  return 0;
}

/* A SET that builds what is in place (run twice, after an edit undone, or
   after an edit of the notes alone) keeps the backup of the menu before
   it; each file that is the one in place already stays as it is, and is
   neither flushed nor moved. */
static int finish_what_changed(REGISTER struct set_run *run) {
  int err = 0;
  run->same_menu = same_bytes(TMP_FILE, DAT_FILE);
  run->list_c_moves = !same_bytes(LIST_C_TMP, LIST_C_FILE);
  run->list_a_moves = run->with_list_a && !same_bytes(LIST_A_TMP, LIST_A_FILE);
  if (run->list_c_moves) err = finish_list(run->list_c, "C:");
  if (err == 0 && run->list_a_moves) err = finish_list(run->list_a, "A:");
  if (err == 0 && !run->same_menu) err = finish_data_file(run);
  return err;
}

/* Takes drive A:'s folder for this run alone too, as two runs on two C:
   folders may share one card; its list would be lost between them. A
   drive A: that is the C:\_DAT folder itself would have its list written
   over by C:\_DAT's. An absent drive A: is no error. */
static int lock_drive_a(REGISTER struct set_run *run) {
  int same = 0;
  int err = sys_same_file(DRIVE_A, DAT_FOLDER, &same);
  if (err != 0) return report_failure(err, "kivro: could not look for A:\\, ");
  if (same)
    return report_failure(EINVAL, "kivro: A:\\ is the folder of C:\\_DAT, ");
  err = sys_lock_folder(DRIVE_A, &run->a_lock);
  if (err == ENOENT || err == ENOTDIR) return 0;
  if (err != 0 && sys_busy(err))
    return report_failure(err, "kivro: A:\\ is in use by another kivro, ");
  if (err != 0) return report_failure(err, "kivro: could not lock A:\\, ");
  run->with_list_a = 1;
  return 0;
}

/* Opens and locks what SET works on: KIVRO.CFG shared (a GET appending to
   it finishes first), C:\_DAT and drive A: for this run alone (another
   SET there fails at once, before it changes anything). */
static int open_and_lock(REGISTER struct set_run *run) {
  int err = sys_text_open(CFG_FILE, &run->cfg_in);
  if (err != 0)
    return report_failure(err, "kivro: could not open current KIVRO.CFG "
                               "file, ");
  err = sys_text_lock_shared(run->cfg_in);
  if (err != 0) return report_failure(err, "kivro: could not lock KIVRO.CFG, ");
  /* A UTF-8 byte-order mark is no part of the first line's columns; a
     UTF-16 one makes the file no DOS text. */
  if (!sys_text_begins_with(run->cfg_in, BYTE_ORDER_MARK,
                            sizeof BYTE_ORDER_MARK - 1, 1) &&
      (sys_text_begins_with(run->cfg_in, UTF16_LE_MARK,
                            sizeof UTF16_LE_MARK - 1, 0) ||
       sys_text_begins_with(run->cfg_in, UTF16_BE_MARK,
                            sizeof UTF16_BE_MARK - 1, 0)))
    return report_failure(EINVAL, "kivro: KIVRO.CFG is UTF-16 text: save it "
                                  "as plain text, ");
  err = sys_lock_folder(DAT_FOLDER, &run->dat_lock);
  if (err != 0 && sys_busy(err))
    return report_failure(err, "kivro: C:\\_DAT is in use by another kivro, ");
  /* A missing folder is what creating APPMGR.TMP in it would meet. */
  if (err == ENOENT) {
    (void)report_failure(err, "kivro: could not create APPMGR.TMP, ");
    report_missing_drive(DAT_FOLDER);
    return err;
  }
  if (err != 0) return report_failure(err, "kivro: could not lock C:\\_DAT, ");
  return lock_drive_a(run);
}

/* Creates APPMGR.TMP, with the permission bits of the data file it will
   replace, and the temporary name lists (drive A:'s only when it is
   there), and names the backup in the making. */
static int create_files(REGISTER struct set_run *run) {
  int err = sys_temp_name(&run->data, TMP_FILE, DAT_FILE);
  if (err == 0) err = sys_temp_create(run->data, SYS_KEEP_MODE, &run->data_fd);
  if (err != 0) return report_failure(err, "kivro: could not create APPMGR.TMP, ");
  if (run->with_list_a) {
    err = create_list(&run->list_a, &run->list_a_out, LIST_A_TMP, LIST_A_FILE);
    if (err != 0) return err;
  }
  err = create_list(&run->list_c, &run->list_c_out, LIST_C_TMP, LIST_C_FILE);
  if (err != 0) return err;
  return name_backup(run);
}

/* Finds the first entry line before anything is made: a KIVRO.CFG that
   holds none (a wrong or empty file) would install an empty menu. */
static int check_first_entry(REGISTER struct set_run *run) {
  int err;
  if (find_first_entry(run)) return 0;
  err = check_cfg_read(run);
  if (err != 0) return err;
  return report_failure(EINVAL, "kivro: KIVRO.CFG holds no entry line, so the "
                                "menu would be empty: nothing installed, ");
}

static int build_and_install(REGISTER struct set_run *run) {
  int written = 0, rom, exm;
  int err = open_and_lock(run);
  /* Said before this run makes its own APPMGR.TMP in its place. */
  if (err == 0) report_interrupted_set();
  if (err == 0) err = check_first_entry(run);
  if (err == 0) err = create_files(run);
  if (err == 0) err = set_header(run);
  if (err == 0) err = write_entries(run, &written);
  if (err != 0) return err;

  rom = run->rules.rom_count;
  exm = run->rules.exm_count;
  out_printf("%d entries (ROM:%d+EXM:%d+DOS:%d) registered, ", written, rom,
             exm, written - rom - exm);
  err = write_icon_area(run, written);
  /* The count goes back into the header last, once the file is whole:
     nothing is appended after a write inside the file (fusefat, a FAT
     driver cards are often mounted with, refuses an append after a
     write within the file's last cluster). */
  if (err == 0) err = set_entry_count(run, written);
  if (err != 0) return err;
  out_printf("%d icons registered\n", run->rules.icon_count);
  err = tell_end_mark(run);
  if (err != 0) return err;

  err = write_out_list(run->list_c, &run->list_c_out, "C:");
  if (err == 0 && run->with_list_a)
    err = write_out_list(run->list_a, &run->list_a_out, "A:");
  if (err == 0) err = show_data_file(run);
  if (err == 0) err = finish_what_changed(run);
  /* The last point to stop at: from the install on, the run finishes. */
  if (err == 0) err = check_break();
  if (err != 0) return err;
  if (run->same_menu)
    out_printf("kivro: APPMGR.DAT already holds this menu: it and "
               "APPMGR.BAK are kept\n");
  /* Every message is out before anything changes: a run whose output is
     lost changes nothing. */
  err = out_flush();
  if (err != 0) return err;
  /* From here a failure leaves the new data in APPMGR.TMP for the user. */
  if (!run->same_menu) sys_temp_keep(run->data);
  return install_data_file(run);
}

static void start_run(REGISTER struct set_run *run) {
  memset(run, 0, sizeof *run);
  builder_start(&run->rules);
  run->cfg_in = run->data = run->data_fd = -1;
  run->list_c = run->list_a = run->list_c_out = run->list_a_out = -1;
  run->backup = run->dat_lock = run->a_lock = -1;
}

int kivro(void) {
  struct set_run run;
  int err;
  start_run(&run);
  err = build_and_install(&run);
  /* What the run made goes, but what it keeps for the user. */
  if (run.list_a_out >= 0) sys_text_discard(run.list_a_out);
  if (run.list_c_out >= 0) sys_text_discard(run.list_c_out);
  if (run.list_a >= 0) sys_temp_rollback(run.list_a);
  if (run.list_c >= 0) sys_temp_rollback(run.list_c);
  if (run.backup >= 0) sys_temp_rollback(run.backup);
  if (run.data >= 0) sys_temp_rollback(run.data);
  /* Only read; closing lets its lock go. */
  if (run.cfg_in >= 0) (void)sys_text_close(run.cfg_in);
  if (run.a_lock >= 0) sys_unlock_folder(run.a_lock);
  if (run.dat_lock >= 0) sys_unlock_folder(run.dat_lock);
  return err;
}
