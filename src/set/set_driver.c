/* The SET command, kivro: KIVRO.CFG and the icon files it names to a new
   C:\_DAT\APPMGR.DAT, the old one kept as APPMGR.BAK, and the EXM name
   lists. The order of its steps: open and lock, read and build every
   entry and look past the end mark, compare the menu with the one in
   place (and make nothing where it is that one), create the files in the
   making, the header and the entries, the icon area, finish them,
   install; on failure take away what the run made. */
#include "set/set_driver.h"

#include <string.h>

#include "files/temp_file.h"
#include "files/text_in.h"
#include "files/text_out.h"
#include "formats/config_layout.h"
#include "formats/file_names.h"
#include "messages/messages.h"
#include "set/set_run.h"
#include "system/system.h"

/* A read error ends SET: taken for the end of the file it would install
   a menu cut short in place of the real one. */
static int check_cfg_read(REGISTER const struct set_run *run) {
  int err = text_error(run->cfg_in);
  if (err == 0) return 0;
  return report_failure(err, "kivro: could not read KIVRO.CFG, ");
}

/* The line of the end mark: the Ctrl-Z ended the last line read, or
   began a line of its own. */
static unsigned long mark_line(REGISTER const struct set_run *run) {
  return run->line_open ? run->line_no : run->line_no + 1;
}

/* A state of the look for an entry line after the end mark: the line
   begins with four hex digits and goes on. */
#define NO_CODE (-1)
#define ENTRY_FOUND (CODE_DIGITS + 1)

/* Looks at what follows an end mark SET read up to, before anything is
   made: entry lines there would not be read, and the menu installed
   without them, so SET refuses; other text is told once the menu is
   built (tell_end_mark). What follows is read through the handle SET
   holds, its first TAIL_LOOKED bytes at most, and only until an entry
   line comes. Returns 0 or the error number (reported). */
static int check_end_mark(REGISTER struct set_run *run) {
  const unsigned char *block;
  unsigned long at = 0;
  unsigned got = 0, i;
  int err, c;
  /* Just after a mark that began its line, a line begins, as it would
     without the mark. */
  int digits = run->line_open ? NO_CODE : 0;
  if (!run->read_to_end || !text_end_mark(run->cfg_in, &at)) return 0;
  err = text_tail_size(run->cfg_in, &run->after_mark);
  while (err == 0 && digits != ENTRY_FOUND) {
    err = check_break();
    if (err != 0) return err; /* told */
    err = text_tail_next(run->cfg_in, &block, &got);
    if (err != 0 || got == 0) break;
    run->looked_after_mark += got;
    for (i = 0; i < got && digits != ENTRY_FOUND; ++i) {
      c = block[i];
      if (!BLANK_AFTER_MARK(c)) run->text_after_mark = 1;
      if (digits == CODE_DIGITS)
        digits = ENTRY_FOUND; /* a line end or a character after them */
      else if (c == '\n')
        digits = 0;
      else if (digits != NO_CODE)
        digits = IS_ASCII_HEX(c) ? digits + 1 : NO_CODE;
    }
  }
  if (err != 0) return report_failure(err, "kivro: could not read KIVRO.CFG, ");
  if (digits == ENTRY_FOUND)
    return report_failure(KIVRO_EINVAL, "kivro: KIVRO.CFG holds entry lines after "
                                  "its end mark (Ctrl-Z) on line %02lu, which "
                                  "SET would not read: remove the Ctrl-Z, ",
                          mark_line(run));
  return 0;
}

/* When SET read up to an end mark that text follows, or more than it
   looks at, says so: the text is no part of the menu. */
static void tell_end_mark(REGISTER const struct set_run *run) {
  if (run->after_mark > run->looked_after_mark)
    out_printf("kivro: KIVRO.CFG ends at the Ctrl-Z on line %02lu; the %lu "
               "bytes after it are not read, and only the first %lu of them "
               "were looked at\n",
               mark_line(run), run->after_mark, run->looked_after_mark);
  else if (run->text_after_mark)
    out_printf("kivro: KIVRO.CFG ends at the Ctrl-Z on line %02lu; the %lu "
               "bytes after it are not read\n",
               mark_line(run), run->after_mark);
}

/* Reads on past the 38th entry line to the end of the file, counting its
   lines, so that an end mark there is found and looked past as after
   fewer entries: the lines themselves are not read. `c` is the character
   just read after the 38th entry line. */
static void pass_rest(REGISTER struct set_run *run, int c) {
  unsigned char kept[1];
  const unsigned char *line;
  unsigned length;
  int line_end;
  /* The mark, or the end, where a line would begin. */
  run->line_open = 0;
  run->read_to_end = 1;
  if (c < 0) return;
  if (c == '\n') ++run->line_no;
  /* The rest in whole lines, notes passed over in bulk, as fast as the
     lines before were read. */
  for (;;) {
    run->line_no += text_pass_lines(run->cfg_in);
    if (!text_line(run->cfg_in, kept, sizeof kept, &line, &length,
                   &line_end))
      return;
    ++run->line_no;
    run->line_open = !line_end;
  }
}

/* Reads KIVRO.CFG to its end, building each entry into its slot up to
   the 38th, before anything is made: a file SET must refuse is known for
   one before APPMGR.TMP replaces anything. `*count` gets their number.
   Any character after the 38th entry line is reported, as the lines from
   there on are not read. */
static int build_entries(REGISTER struct set_run *run, int *count) {
  int err, c;
  *count = 0;
  for (;;) {
    if (*count == ENTRY_MAX) {
      c = text_getc(run->cfg_in);
      if (c >= 0)
        out_printf("CFG/line#%02lu, MAX number of entries already used: "
                   "ignore further entries\n",
                   run->line_no);
      pass_rest(run, c);
      break;
    }
    err = check_break();
    if (err != 0) return err;
    if (!set_ebuff(run, *count)) break;
    keep_ebuff(run, *count);
    ++*count;
  }
  return check_cfg_read(run);
}

/* The lines told that SET would build other than written (a tab, text in
   a separator column, a path off its column, a code mistyped or shifted)
   are refused all together, once every one of them is said: nothing is
   made. */
static int refuse_lines(REGISTER const struct set_run *run) {
  if (run->refused_lines == 0) return 0;
  (void)report_failure(KIVRO_EINVAL, "kivro: %lu lines of KIVRO.CFG are not "
                                 "laid out as entries: nothing installed, ",
                         run->refused_lines);
  if (run->refused_tabs)
    out_printf("kivro: the columns are counted in characters, a tab as "
               "one: turn the tabs back into spaces (the editor's setting "
               "for tabs, or expand -t8 on a Unix host) and SET again\n");
  return KIVRO_EINVAL;
}

/* Writes the name-list lines of the `count` records built. */
static int write_list_lines(REGISTER struct set_run *run, int count) {
  int err = 0, k;
  for (k = 0; err == 0 && k < count; ++k)
    if (run->list_drive_of[k] != 0) err = write_list_line(run, k);
  return err;
}

const struct list_names LIST_NAMES[LISTS] = {
    {LIST_C_TMP, LIST_C_FILE, "C:", DAT_FOLDER},
    {LIST_A_TMP, LIST_A_FILE, "A:", DRIVE_A}};

/* Makes the temporary name list that will replace the list `l`, its text
   written through its `out`, where that list moves. A folder at the
   list's own name is refused here, before anything is installed; a link
   there is replaced at the rename. Returns 0 or the error number
   (reported). */
static int create_list(REGISTER struct name_list *l) {
  const char *final = l->names->final;
  int folder = 0, fd = -1;
  int err;
  if (l->moves == LIST_KEPT) return 0;
  err = temp_name(&l->file, l->names->tmp, final);
  /* What the comparison's open found there. */
  if (err == 0) temp_final_absent(l->file, l->moves == LIST_NEW);
  if (err == 0) err = sys_is_folder(final, &folder);
  if (err == 0 && folder) err = KIVRO_EISDIR;
  if (err == 0) err = temp_create(l->file, -1, &fd);
  if (err == 0) err = text_write_to(fd, &l->out);
  if (err != 0)
    return report_failure(err, "kivro: could not create %s, ", final);
  return 0;
}

/* Writes out the lines of a list that moves, flushes it to the disk and
   closes it. Returns 0 or the error number (reported). */
static int finish_list(REGISTER struct name_list *l) {
  int step = FINISH_WRITE;
  int err;
  if (l->file < 0) return 0;
  err = text_finish(l->out);
  l->out = -1;
  if (err == 0) err = temp_finish(l->file, &step);
  if (err != 0)
    return report_failure(err, "kivro: could not write APNAME.LST on "
                               "%s-drive,",
                          l->names->drive);
  return 0;
}

/* Finishes the files made: the lists that move, then the new data file,
   flushed to the disk and closed. */
static int finish_files(REGISTER struct set_run *run) {
  int step = FINISH_WRITE;
  int err = finish_list(&run->lists[LIST_C]);
  if (err == 0) err = finish_list(&run->lists[LIST_A]);
  if (err != 0 || run->same_menu) return err;
  err = temp_finish(run->data, &step);
  if (err != 0)
    return report_failure(err, "kivro: could not %s APPMGR.TMP, ",
                          FINISH_WORDS[step]);
  return 0;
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
    return report_failure(KIVRO_EINVAL, "kivro: A:\\ is the folder of C:\\_DAT, ");
  err = sys_lock_folder(DRIVE_A, LOCK_FILE, &run->a_lock);
  if (err == KIVRO_ENOENT || err == KIVRO_ENOTDIR) return 0;
#ifdef OTHER_PROGRAMS
  if (err == SYS_LOCK_HELD)
    return report_failure(err, "kivro: A:\\ is in use by another kivro, ");
#endif
  if (err != 0) return report_failure(err, "kivro: could not lock A:\\, ");
  run->list_count = LISTS;
  return 0;
}

/* Opens and locks what SET works on: KIVRO.CFG shared (a GET appending to
   it finishes first), C:\_DAT and drive A: for this run alone (another
   SET there fails at once, before it changes anything). */
static int open_and_lock(REGISTER struct set_run *run) {
  int err = text_open(CFG_FILE, &run->cfg_in);
  if (err != 0) {
    (void)report_failure(err, "kivro: could not open current KIVRO.CFG "
                              "file, ");
    /* Where a cd that went elsewhere (cmd's, without /d) shows. */
    if (err == KIVRO_ENOENT) report_looked_in(CFG_FILE);
    return err;
  }
  err = text_lock_shared(run->cfg_in);
  /* A wait for the lock that the user ends is a stop, not a failure. */
  if (err == KIVRO_EINTR && check_break() != 0) return KIVRO_EINTR;
  if (err != 0) return report_failure(err, "kivro: could not lock KIVRO.CFG, ");
  /* A UTF-8 byte-order mark is no part of the first line's columns; a
     UTF-16 one makes the file no DOS text. */
  if (!text_begins_with(run->cfg_in, BYTE_ORDER_MARK,
                            sizeof BYTE_ORDER_MARK - 1, 1) &&
      (text_begins_with(run->cfg_in, UTF16_LE_MARK,
                            sizeof UTF16_LE_MARK - 1, 0) ||
       text_begins_with(run->cfg_in, UTF16_BE_MARK,
                            sizeof UTF16_BE_MARK - 1, 0)))
    return report_failure(KIVRO_EINVAL, "kivro: KIVRO.CFG is UTF-16 text: save it "
                                  "as plain text, ");
  err = sys_lock_folder(DAT_FOLDER, LOCK_FILE, &run->dat_lock);
#ifdef OTHER_PROGRAMS
  /* Only another run of a system that runs them side by side. */
  if (err == SYS_LOCK_HELD)
    return report_failure(err, "kivro: C:\\_DAT is in use by another kivro, ");
#endif
  /* A missing folder is what creating APPMGR.TMP in it would meet. */
  if (err == KIVRO_ENOENT) {
    (void)report_create_failure(err);
    report_missing_folder(DAT_FOLDER);
    return err;
  }
  if (err != 0) return report_failure(err, "kivro: could not lock C:\\_DAT, ");
  return lock_drive_a(run);
}

/* Creates what differs from what is in place: APPMGR.TMP, with the data
   file's permission bits, and the temporary name lists (drive A:'s only
   when it is there). */
static int create_files(REGISTER struct set_run *run) {
  int err = 0;
  if (!run->same_menu) {
    err = temp_name(&run->data, TMP_FILE, DAT_FILE);
    if (err == 0)
      err = temp_create(run->data, data_file_mode(run), &run->data_fd);
    if (err != 0) return report_create_failure(err);
  }
  /* A:'s first (its moves is LIST_KEPT where there is no drive A:). */
  err = create_list(&run->lists[LIST_A]);
  if (err == 0) err = create_list(&run->lists[LIST_C]);
  return err;
}

/* Reads and checks KIVRO.CFG whole before anything is made: a file
   whose entry lines SET would not all read, or that holds none (a wrong
   or empty file, which would install an empty menu), is refused. */
static int read_whole_cfg(REGISTER struct set_run *run, int *count) {
  int err = build_entries(run, count);
  if (err == 0) err = refuse_lines(run);
  if (err == 0) err = check_end_mark(run);
  if (err == 0 && *count == 0)
    err = report_failure(KIVRO_EINVAL, "kivro: KIVRO.CFG holds no entry line, so "
                                 "the menu would be empty: nothing "
                                 "installed, ");
  return err;
}

static int build_and_install(REGISTER struct set_run *run) {
  int written = 0, rom, exm;
  int err = open_and_lock(run);
  /* The data file opened once, and said before this run makes its own
     APPMGR.TMP in its place. */
  if (err == 0) err = name_backup(run);
  if (err == 0) report_interrupted_set(temp_kept_absent(run->backup));
  if (err == 0) err = read_whole_cfg(run, &written);
  if (err != 0) return err;
  run->header[HEADER_COUNT_OFFSET] = (unsigned char)written;
  /* What is in place already, data file or list, is not made again: for
     an unchanged menu nothing is. */
  compare_menu(run);
  err = create_files(run);
  if (err == 0 && !run->same_menu) err = set_header(run);
  if (err == 0) err = write_list_lines(run, written);
  if (err != 0) return err;

  rom = run->rules.rom_count;
  exm = run->rules.exm_count;
  out_printf("%d entries (ROM:%d+EXM:%d+DOS:%d) registered, ", written, rom,
             exm, written - rom - exm);
  /* Every byte is written in order, nothing inside the file again
     (fusefat, a FAT driver cards are often mounted with, refuses an
     append after a write within the file's last cluster). */
  err = write_icon_area(run);
  if (err != 0) return err;
  out_printf("%d icons registered\n", run->rules.icon_count);
  tell_end_mark(run);

  err = finish_files(run);
  /* The last point to stop at: from the install on, the run finishes. */
  if (err == 0) err = check_break();
  if (err != 0) return err;
  if (run->same_menu) {
    int bak = 0;
    /* The backup is named only where there is one. */
    if (sys_exists(BAK_FILE, &bak) == 0 && bak)
      out_printf("kivro: APPMGR.DAT already holds this menu: it and "
                 "APPMGR.BAK are kept\n");
    else
      out_printf("kivro: APPMGR.DAT already holds this menu: it is kept\n");
  }
  /* Every message is out before anything changes: a run whose output is
     lost changes nothing. */
  err = out_flush();
  if (err != 0) return err;
  /* From here a failure leaves the new data in APPMGR.TMP for the user. */
  temp_keep(run->data);
  err = install_data_file(run);
  /* Installed as KIVRO.CFG says but for the failures said above it: the
     status says so too. */
  if (err == 0 && run->shortfall != 0)
    err = report_failure(run->shortfall, "kivro: APPMGR.DAT is in place, "
                                         "but not all of it is as KIVRO.CFG "
                                         "says (see above), ");
  return err;
}

static void start_run(REGISTER struct set_run *run, unsigned char *spare) {
  memset(run, 0, sizeof *run);
  memset(spare, 0, HEADER_SIZE + ENTRY_AREA_SIZE);
  run->header = spare;
  run->entries = spare + HEADER_SIZE;
  builder_start(&run->rules);
  run->cfg_in = run->data = run->data_fd = -1;
  run->lists[LIST_C].names = LIST_NAMES;
  run->lists[LIST_A].names = LIST_NAMES + LIST_A;
  run->lists[LIST_C].file = run->lists[LIST_C].out = -1;
  run->lists[LIST_A].file = run->lists[LIST_A].out = -1;
  run->list_count = 1;
  run->backup = run->dat_lock = run->a_lock = -1;
}

/* SET's records are kept in the streams' spare memory, which only an
   append (GET's) would take. */
KIVRO_CHECK(entries_spare, HEADER_SIZE + ENTRY_AREA_SIZE <= TEXT_SPARE);
KIVRO_CHECK(entries_whole, HEADER_SIZE + ENTRY_AREA_SIZE == ICON_AREA_OFFSET);

int kivro(void) {
  unsigned spare = 0;
  struct set_run run;
  REGISTER struct name_list *l;
  int err;
  start_run(&run, text_spare(&spare));
  err = build_and_install(&run);
  /* What the run made goes, but what it keeps for the user. */
  for (l = run.lists; l < run.lists + LISTS; ++l) {
    if (l->out >= 0) text_discard(l->out);
    if (l->file >= 0) temp_rollback(l->file);
  }
  if (run.backup >= 0) temp_rollback(run.backup);
  if (run.data >= 0) temp_rollback(run.data);
  /* Only read; closing lets its lock go. */
  if (run.cfg_in >= 0) (void)text_close(run.cfg_in);
  if (run.a_lock >= 0) sys_unlock_folder(run.a_lock);
  if (run.dat_lock >= 0) sys_unlock_folder(run.dat_lock);
  return err;
}
