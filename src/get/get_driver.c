/* The GET command, cvtap: the records of C:\_DAT\APPMGR.DAT appended to
   KIVRO.CFG as entry lines, and the icons they use written to
   icon00.icn, icon01.icn, ... The order of its steps: open and lock
   KIVRO.CFG (or find it absent) and count what it holds, open the data
   file, read its header, gather the block in memory, write the icons,
   report, then write the block to KIVRO.CFG in one go (making it, where
   it was absent) and check that it is still at its name; on failure
   KIVRO.CFG goes back to what it was. */
#include "get/get_driver.h"

#include <string.h>

#include "files/temp_file.h"
#include "files/text_in.h"
#include "files/text_out.h"
#include "formats/config_layout.h"
#include "formats/file_names.h"
#include "messages/messages.h"
#include "system/system.h"

/* Whether bytes other than Ctrl-Z and line ends follow the end mark
   that ended the stream `in`: text SET would not read, behind which an
   append would be hidden too. Read through the handle GET holds, its
   first TAIL_LOOKED bytes at most. Returns 0 or the error number of a
   failed read, or of a stop (told). */
static int text_after_mark(int in, int *text) {
  const unsigned char *block;
  unsigned long size = 0;
  unsigned got = 0, i;
  int err = text_tail_size(in, &size);
  *text = 0;
  while (err == 0 && !*text) {
    err = check_break();
    if (err != 0) break;
    err = text_tail_next(in, &block, &got);
    if (err != 0 || got == 0) break;
    for (i = 0; i < got && !*text; ++i)
      if (!BLANK_AFTER_MARK(block[i])) *text = 1;
  }
  return err;
}

/* Counts the entry lines KIVRO.CFG already holds, read as SET reads it,
   through the handle GET appends with (which it holds alone). Returns 0
   or the error number (reported). */
static int count_entry_lines(REGISTER struct get_run *run) {
  unsigned char kept[ENTRY_LINE_LENGTH];
  const unsigned char *line;
  unsigned length;
  int line_end, in = -1, close_err, text = 0;
  struct entry_fields fields;
  unsigned long count = 0, mark = 0, size = 0;
  int err = text_reread(text_out_fd(run->cfg_out), &in);
  /* Text appended to UTF-16 would be mangled when it is saved as plain
     text: nothing is written. */
  if (err == 0 &&
      !text_begins_with(in, BYTE_ORDER_MARK, sizeof BYTE_ORDER_MARK - 1,
                            1) &&
      (text_begins_with(in, UTF16_LE_MARK, sizeof UTF16_LE_MARK - 1, 0) ||
       text_begins_with(in, UTF16_BE_MARK, sizeof UTF16_BE_MARK - 1, 0))) {
    (void)text_close(in);
    return report_failure(KIVRO_EINVAL,
                          "cvtap: KIVRO.CFG is UTF-16 text: save it "
                          "as plain text, ");
  }
  while (err == 0) {
    (void)text_pass_lines(in); /* notes need no look */
    if (!text_line(in, kept, sizeof kept, &line, &length, &line_end))
      break;
    if (parse_entry_line(line, length, line_end, &fields) == LINE_ENTRY)
      ++count;
  }
  if (err == 0) err = text_error(in);
  if (err == 0 && text_end_mark(in, &mark)) {
    err = text_after_mark(in, &text);
    run->cut_at = mark;
  }
  close_err = in >= 0 ? text_close(in) : 0;
  if (err == 0) err = close_err;
  if (err == KIVRO_EINTR && stopped_by_break()) return err; /* told */
  if (err != 0) return report_failure(err, "cvtap: could not read KIVRO.CFG, ");
  if (text)
    return report_failure(KIVRO_EINVAL,
                          "cvtap: KIVRO.CFG holds text after its end "
                          "mark (Ctrl-Z) at byte %lu, which SET would "
                          "not read, ",
                          mark);
  /* What GET cuts at the mark it must be able to put back. */
  if (run->cut_at != TEXT_NO_MARK) {
    err = sys_seek_end(text_out_fd(run->cfg_out), &size);
    if (err != 0)
      return report_failure(err, "cvtap: could not read KIVRO.CFG, ");
    if (size - mark > TAIL_KEPT)
      return report_failure(KIVRO_EFBIG,
                            "cvtap: KIVRO.CFG ends in %lu bytes of "
                            "Ctrl-Z and line ends from its end mark "
                            "on, more than the %u GET can put back "
                            "should it fail: remove them, ",
                            size - mark, (unsigned)TAIL_KEPT);
  }
  run->entry_lines = count;
  return 0;
}


/* The heading, a line end for a last line without one, and 38 entry
   lines are held whole. */
KIVRO_CHECK(block_held, sizeof HEADING_LINE + 2 + ENTRY_MAX *
                                                  (ENTRY_LINE_LENGTH + 2) <=
                            APPEND_BLOCK);

/* A write to KIVRO.CFG that failed: the appends are undone after it. */
static int cfg_write_failure(int err) {
  return report_failure(err, "cvtap: could not write KIVRO.CFG, ");
}

/* True when the DOS paths `a` and `b` name the same file. */
static int same_file(const char *a, const char *b) {
  int same = 0;
  return sys_same_file(a, b, &same) == 0 && same;
}

static int convert_entries(REGISTER struct get_run *run) {
  int err, k, rom, exm;
  /* KIVRO.CFG changes only once the data file has shown it can be read. */
  err = read_header(run);
  if (err != 0) return err;
  run->appending = 1;
  err = text_prepare_append(run->cfg_out, run->cut_at);
  if (err == 0)
    err = text_write(run->cfg_out, HEADING_LINE, sizeof HEADING_LINE - 1);
  if (err != 0) return cfg_write_failure(err);
  if (entry_count(run) > ENTRY_MAX) {
    /* Slots end at 38; what lies behind them is no record. */
    out_printf("cvtap: APPMGR.DAT claims %d entries, only %d read\n",
               (int)entry_count(run), ENTRY_MAX);
    entry_count(run) = ENTRY_MAX;
  }
  for (k = 0; k < entry_count(run); ++k) {
    err = check_break();
    if (err == 0) err = convert_entry(run, k);
    if (err != 0) return err;
  }
  rom = run->rom_count;
  exm = run->exm_count;
  out_printf("%d entries (ROM:%d+EXM:%d+DOS:%d) appended, ",
             (int)entry_count(run), rom, exm, entry_count(run) - rom - exm);
  for (k = 0; k < run->icon_count; ++k) {
    err = check_break();
    if (err == 0) err = save_icon(run, k);
    if (err != 0) return err;
  }
  out_printf("%d icons generated\n", run->icon_count);
  if (run->entry_lines > 0)
    out_printf("cvtap: KIVRO.CFG already held %lu entry lines: SET reads "
               "from the top, so remove the older block first\n",
               run->entry_lines);
  print_read_back_report(run);
  return 0;
}

/* Opens KIVRO.CFG to append to, held alone, and finds what it holds.
   Returns 0 or the error number (reported). */
static int open_cfg(REGISTER struct get_run *run) {
  int err = text_append(CFG_FILE, &run->cfg_out, &run->created);
  if (err != 0)
    return report_failure(err, "cvtap: could not open current KIVRO.CFG "
                               "file, ");
  /* Held alone while GET appends, so that a SET never reads half a
     block. */
  err = text_lock_alone(run->cfg_out, &run->created);
  /* A wait for the lock that the user ends is a stop, not a failure. */
  if (err == KIVRO_EINTR && check_break() != 0) return KIVRO_EINTR;
  if (err != 0) return report_failure(err, "cvtap: could not lock KIVRO.CFG, ");
  if (run->created) return 0;
  if (same_file(CFG_FILE, DAT_FILE) || same_file(CFG_FILE, BAK_FILE))
    return report_failure(KIVRO_EINVAL,
                          "cvtap: KIVRO.CFG is the data file itself, ");
  return count_entry_lines(run);
}

/* Takes away the KIVRO.CFG the run made, or says why it is left. */
static void remove_made_cfg(REGISTER struct get_run *run) {
  int left = 0;
  int err = text_remove(run->cfg_out, CFG_ASIDE, &left);
  run->cfg_out = -1;
  if (left == TEXT_LEFT_AT_NAME)
    (void)report_failure(err, "cvtap: could not take away the KIVRO.CFG "
                              "GET made: it is left, ");
#ifdef OTHER_PROGRAMS
  else if (left == TEXT_LEFT_OTHER && err != 0)
    (void)report_failure(err, "cvtap: KIVRO.CFG is no longer the file GET "
                              "made, and could not go back from KIVRO.TMP, ");
  else if (left == TEXT_LEFT_OTHER)
    out_printf("cvtap: KIVRO.CFG is no longer the file GET made: it is left "
               "as it is\n");
#endif
}

/* Leaves KIVRO.CFG as the run found it: removed when the run made it,
   else cut back to its old length. A file that is no longer at its name
   (`stale`) is cut back when the run found it, and left when it made it:
   what stands at the name is another's. */
static void restore_cfg(REGISTER struct get_run *run, int stale) {
  int err;
  if (run->created && !stale) {
    remove_made_cfg(run);
    return;
  }
  if (run->appending && !run->created) {
    err = text_cut_back(run->cfg_out);
    if (err != 0)
      (void)report_failure(err, "cvtap: could not cut KIVRO.CFG back, ");
  }
  text_discard(run->cfg_out); /* nothing of this run is left to write */
  run->cfg_out = -1;
}

/* After the block is written: the file GET holds must still be the one at
   the name KIVRO.CFG, or the block is in no file the user will look at
   (where another program may have moved it meanwhile). Returns 0, or
   KIVRO_ESTALE (reported). */
static int check_in_place(REGISTER struct get_run *run) {
#ifdef OTHER_PROGRAMS
  const int fd = text_out_fd(run->cfg_out);
  unsigned long names = 1;
  int file = 1, same = 0;
  int err;
  if (!(sys_caps(CFG_FILE) & SYS_OTHER_PROGRAMS)) return 0;
  err = sys_stat_fd(fd, &file, &names);
  if (err == 0 && names == 0)
    return report_failure(KIVRO_ESTALE,
                          "cvtap: KIVRO.CFG was removed while GET "
                          "wrote to it: the block is in no file, ");
  if (err == 0) err = sys_same_name(fd, CFG_FILE, &same);
  if (err == 0 && !same)
    return report_failure(KIVRO_ESTALE,
                          "cvtap: KIVRO.CFG was renamed or replaced "
                          "while GET wrote to it: the block is not "
                          "in the file at that name, ");
  if (err != 0) return report_failure(err, "cvtap: could not look at "
                                           "KIVRO.CFG, ");
#endif
  (void)run;
  return 0;
}

/* The one write of the block, the file made first where the run found
   none. Returns 0 or the error number (reported). */
static int write_block(REGISTER struct get_run *run) {
  int err = text_flush(run->cfg_out);
#ifdef OTHER_PROGRAMS
  if (err == KIVRO_EEXIST && !text_made(run->cfg_out))
    return report_failure(err, "cvtap: a KIVRO.CFG has appeared since GET "
                               "looked for it: nothing written, ");
#endif
  if (err != 0) return cfg_write_failure(err);
  return check_in_place(run);
}

static void start_run(REGISTER struct get_run *run) {
  memset(run, 0, sizeof *run);
  builder_start(&run->replay);
  run->cfg_out = run->data_fd = -1;
  run->cut_at = TEXT_NO_MARK;
}

/* Closes the data file, only read; a close that fails is told. */
static int close_data_file(REGISTER struct get_run *run) {
  int err = sys_close(run->data_fd);
  run->data_fd = -1;
  if (err != 0)
    return report_failure(err, "cvtap: could not close APPMGR.DAT, ");
  return 0;
}

int cvtap_run(REGISTER struct get_run *run) {
  int err, close_err;
  start_run(run);
  err = open_cfg(run);
  if (err == 0) {
    err = sys_open(DAT_FILE, &run->data_fd);
    if (err != 0) {
      (void)report_failure(err, "cvtap: could not open APPMGR.DAT, ");
      report_missing_folder(DAT_FOLDER);
      report_interrupted_set(err == KIVRO_ENOENT);
    }
  }
  if (err == 0) err = convert_entries(run);
  /* Everything is read, and every message is out, before the appended
     block is written out: a run that fails in either, its output lost
     included, leaves KIVRO.CFG as it found it. */
  if (err == 0) err = close_data_file(run);
  if (err == 0) err = check_break();
  if (err == 0) err = out_flush();
  if (err == 0) err = write_block(run);
  if (err != 0 && run->cfg_out >= 0) restore_cfg(run, err == KIVRO_ESTALE);
  /* Written out already: a close that fails is told, but nothing is
     undone. */
  if (run->cfg_out >= 0) {
    close_err = text_finish(run->cfg_out);
    run->cfg_out = -1;
    if (close_err != 0 && err == 0) err = cfg_write_failure(close_err);
  }
  if (run->data_fd >= 0) (void)sys_close(run->data_fd); /* after a failure */
  run->data_fd = -1;
  return err;
}

int cvtap(void) {
  /* The run is large for a small stack; one run at a time. */
  static struct get_run run;
  return cvtap_run(&run);
}
