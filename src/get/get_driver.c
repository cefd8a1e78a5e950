/* The GET command, cvtap: the records of C:\_DAT\APPMGR.DAT appended to
   KIVRO.CFG as entry lines, and the icons they use written to
   icon00.icn, icon01.icn, ... The order of its steps: open and lock
   KIVRO.CFG and count what it holds, open the data file, read its header,
   append, write the icons, report; on failure KIVRO.CFG goes back to what
   it was. */
#include "get/get_driver.h"

#include <string.h>

#include "files/temp_file.h"
#include "files/text_in.h"
#include "files/text_out.h"
#include "formats/config_layout.h"
#include "formats/file_names.h"
#include "messages/messages.h"
#include "system/system.h"

/* Whether bytes other than Ctrl-Z and line ends follow the end mark at
   `at`: text SET would not read, behind which an append would be hidden
   too. Returns 0 or the error number of a failed read. */
static int text_after_mark(unsigned long at, int *text) {
  unsigned char block[256];
  unsigned got = 0, i;
  int fd = -1, close_err;
  int err = sys_open(CFG_FILE, &fd);
  *text = 0;
  if (err != 0) return err;
  err = sys_seek(fd, at + 1);
  while (err == 0 && !*text) {
    err = sys_read(fd, block, sizeof block, &got);
    if (err != 0 || got == 0) break;
    for (i = 0; i < got && !*text; ++i)
      if (!BLANK_AFTER_MARK(block[i])) *text = 1;
  }
  close_err = sys_close(fd); /* only read */
  return err != 0 ? err : close_err;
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
    return report_failure(EINVAL, "cvtap: KIVRO.CFG is UTF-16 text: save it "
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
    err = text_after_mark(mark, &text);
    run->cut_at = mark;
  }
  close_err = in >= 0 ? text_close(in) : 0;
  if (err == 0) err = close_err;
  if (err != 0) return report_failure(err, "cvtap: could not read KIVRO.CFG, ");
  if (text)
    return report_failure(EINVAL, "cvtap: KIVRO.CFG holds text after its end "
                                  "mark (Ctrl-Z) at byte %lu, which SET would "
                                  "not read, ",
                          mark);
  /* What GET cuts at the mark it must be able to put back. */
  if (run->cut_at != TEXT_NO_MARK) {
    err = sys_seek_end(text_out_fd(run->cfg_out), &size);
    if (err != 0)
      return report_failure(err, "cvtap: could not read KIVRO.CFG, ");
    if (size - mark > TAIL_KEPT)
      return report_failure(EFBIG, "cvtap: KIVRO.CFG ends in %lu bytes of "
                                   "Ctrl-Z and line ends from its end mark "
                                   "on, more than the %u GET can put back "
                                   "should it fail: remove them, ",
                            size - mark, (unsigned)TAIL_KEPT);
  }
  run->entry_lines = count;
  return 0;
}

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
  if (err == EINTR && check_break() != 0) return EINTR;
  if (err != 0) return report_failure(err, "cvtap: could not lock KIVRO.CFG, ");
  if (run->created) return 0;
  if (same_file(CFG_FILE, DAT_FILE) || same_file(CFG_FILE, BAK_FILE))
    return report_failure(EINVAL, "cvtap: KIVRO.CFG is the data file itself, ");
  return count_entry_lines(run);
}

/* Leaves KIVRO.CFG as the run found it: removed when the run made it,
   else cut back to its old length. */
static void restore_cfg(REGISTER struct get_run *run) {
  int err;
  if (run->created) {
    /* What it holds goes with it; best effort: the failure reported
       already is what counts. */
    (void)text_remove(run->cfg_out);
    run->cfg_out = -1;
    return;
  }
  if (run->appending) {
    err = text_cut_back(run->cfg_out);
    if (err != 0)
      (void)report_failure(err, "cvtap: could not cut KIVRO.CFG back, ");
  }
  text_discard(run->cfg_out); /* nothing of this run is left to write */
  run->cfg_out = -1;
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
      report_interrupted_set();
    }
  }
  if (err == 0) err = convert_entries(run);
  /* Everything is read, and every message is out, before the appended
     block is written out: a run that fails in either, its output lost
     included, leaves KIVRO.CFG as it found it. */
  if (err == 0) err = close_data_file(run);
  if (err == 0) err = check_break();
  if (err == 0) err = out_flush();
  if (err == 0) {
    err = text_flush(run->cfg_out);
    if (err != 0) (void)cfg_write_failure(err);
  }
  if (err != 0 && run->cfg_out >= 0) restore_cfg(run);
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
