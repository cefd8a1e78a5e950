// The GET driver, cvtap.
#include "get/get_driver.h"

#include <cerrno>

#include "formats/config_layout.h"
#include "formats/file_names.h"
#include "get/data_file_reader.h"
#include "get/entry_converter.h"
#include "get/icon_files.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/failure.h"

namespace {

// Counts the entry lines KIVRO.CFG already holds, read as SET reads it,
// through the handle GET appends with (which it holds alone). Returns 0 or
// the error number (reported).
int count_entry_lines(GetRun& run) {
  unsigned long long count = 0;
  int err = text_read_from(run.cfg_in, run.cfg_out.fd);
  while (err == 0) {
    (void)text_pass_lines(run.cfg_in);  // notes need no look
    unsigned char kept[ENTRY_LINE_LENGTH];
    const unsigned char* line;
    size_t length;
    bool line_end;
    if (!text_read_line(run.cfg_in, kept, sizeof kept, &line, &length,
                        &line_end))
      break;
    EntryFields fields;
    if (parse_entry_line(line, length, line_end, fields) == LineKind::ENTRY)
      ++count;
  }
  if (err == 0) err = text_read_error(run.cfg_in);
  int close_err = text_close(run.cfg_in);  // the handle stays the stream's
  if (err == 0) err = close_err;
  if (err != 0) return report_failure(err, "cvtap: could not read KIVRO.CFG, ");
  run.before.entry_lines = count;
  return 0;
}

// True when the DOS paths `a` and `b` name the same file.
bool same_file(const char* a, const char* b) {
  char pa[HOST_PATH_MAX], pb[HOST_PATH_MAX];
  bool same = false;
  return dos_to_host(a, pa, sizeof pa, LinkAtEnd::FOLLOWED) == 0 &&
         dos_to_host(b, pb, sizeof pb, LinkAtEnd::FOLLOWED) == 0 &&
         host_same_file(pa, pb, &same) == 0 && same;
}

int convert_entries(GetRun& run) {
  // KIVRO.CFG changes only once the data file has shown it can be read.
  int err = read_header(run.data_fd, run.header);
  if (err != 0) return err;
  run.before.appending = true;
  err = text_prepare_append(run.cfg_out, &run.before.size, &run.before.ctrl_z);
  if (err == 0)
    err = text_write(run.cfg_out, HEADING_LINE, sizeof HEADING_LINE - 1);
  if (err != 0) return report_failure(err, "cvtap: could not write KIVRO.CFG, ");
  if (entry_count(run) > ENTRY_MAX) {
    // Slots end at 38; what lies behind them is no record.
    out_printf("cvtap: APPMGR.DAT claims %d entries, only %d read\n",
               entry_count(run), ENTRY_MAX);
    entry_count(run) = ENTRY_MAX;
  }
  for (int k = 0; k < entry_count(run); ++k) {
    err = convert_entry(run, k);
    if (err != 0) return err;
  }
  const int rom = run.rom_count;
  const int exm = run.exm_count;
  out_printf("%d entries (ROM:%d+EXM:%d+DOS:%d) appended, ", entry_count(run),
             rom, exm, entry_count(run) - rom - exm);
  for (int k = 0; k < run.icon_count; ++k) {
    err = save_icon(run, k);
    if (err != 0) return err;
  }
  out_printf("%d icons generated\n", run.icon_count);
  if (run.before.entry_lines > 0)
    out_printf("cvtap: KIVRO.CFG already held %llu entry lines: SET reads "
               "from the top, so remove the older block first\n",
               run.before.entry_lines);
  print_read_back_report(run);
  return 0;
}

// Opens KIVRO.CFG to append to, held alone, and finds what it holds.
// Returns 0 or the error number (reported).
int open_cfg(GetRun& run) {
  int err = text_open_append(run.cfg_out, CFG_FILE, &run.before.created);
  if (err != 0)
    return report_failure(err,
                          "cvtap: could not open current KIVRO.CFG file, ");
  // Held alone while GET appends, so that a SET never reads half a block.
  err = text_lock_exclusive(run.cfg_out);
  if (err != 0) return report_failure(err, "cvtap: could not lock KIVRO.CFG, ");
  if (run.before.created) return 0;
  if (same_file(CFG_FILE, DAT_FILE) || same_file(CFG_FILE, BAK_FILE))
    return report_failure(EINVAL, "cvtap: KIVRO.CFG is the data file itself, ");
  return count_entry_lines(run);
}

// Leaves KIVRO.CFG as the run found it: removed when the run made it, else
// cut back to its old length.
void restore_cfg(GetRun& run) {
  if (run.before.created) {
    text_discard(run.cfg_out);  // what it holds goes with it
    // Best effort: the failure reported already is what counts.
    (void)dos_unlink(CFG_FILE);
    return;
  }
  if (run.before.appending) {
    int err = text_cut_back(run.cfg_out, run.before.size, run.before.ctrl_z);
    if (err != 0) (void)report_failure(err, "cvtap: could not cut KIVRO.CFG back, ");
  }
  text_discard(run.cfg_out);  // nothing of this run is left to write
}

}  // namespace

int cvtap(GetRun& run) {
  int err = open_cfg(run);
  if (err == 0) {
    err = dos_open(DAT_FILE, OPEN_READ_FILE, &run.data_fd);
    if (err != 0) {
      (void)report_failure(err, "cvtap: could not open APPMGR.DAT, ");
      report_missing_drive(DAT_FILE);
    }
  }
  if (err == 0) err = convert_entries(run);
  if (err == 0) {
    err = text_flush(run.cfg_out);
    if (err != 0) (void)report_failure(err, "cvtap: could not write KIVRO.CFG, ");
  }
  if (err != 0 && run.cfg_out.fd >= 0) restore_cfg(run);
  // Written out already: a close that fails is told, but nothing is undone.
  int close_err = text_close(run.cfg_out);
  if (close_err != 0 && err == 0)
    err = report_failure(close_err, "cvtap: could not write KIVRO.CFG, ");
  if (run.data_fd >= 0) {
    close_err = bin_close(run.data_fd);
    run.data_fd = -1;
    if (close_err != 0 && err == 0)
      err = report_failure(close_err, "cvtap: could not close APPMGR.DAT, ");
  }
  return err;
}

int cvtap() {
  GetRun run;
  return cvtap(run);
}
