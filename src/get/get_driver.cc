// The GET driver, cvtap, and icon extraction, save_icon.
#include "get/get_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "formats/config_layout.h"
#include "state/program_state.h"
#include "get/entry_converter.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/failure.h"

namespace {

constexpr char CFG_FILE[] = "KIVRO.CFG";
constexpr char DAT_FILE[] = "C:\\_DAT\\APPMGR.DAT";
constexpr char BAK_FILE[] = "C:\\_DAT\\APPMGR.BAK";

// What GET found KIVRO.CFG to be, so that a failed run can leave it so.
struct CfgBefore {
  bool created = false;    // this run made it
  int64_t size = 0;        // its size before the run
  bool ctrl_z = false;     // its trailing Ctrl-Z was taken away
  bool appending = false;  // the run has begun to change it
  unsigned long long entry_lines = 0;  // entry lines it held, as SET reads
};

// Counts the entry lines KIVRO.CFG already holds, read as SET reads it.
// Returns 0 or the error number (reported).
int count_entry_lines(unsigned long long* count) {
  *count = 0;
  int err = text_read_from(cfg_in, cfg_out.fd);
  while (err == 0) {
    (void)text_pass_lines(cfg_in);  // notes need no look
    unsigned char kept[ENTRY_LINE_LENGTH];
    const unsigned char* line;
    size_t length;
    bool line_end;
    if (!text_read_line(cfg_in, kept, sizeof kept, &line, &length, &line_end))
      break;
    EntryFields fields;
    if (parse_entry_line(line, length, line_end, fields) == LineKind::ENTRY)
      ++*count;
  }
  if (err == 0) err = cfg_in.error;
  int close_err = text_close(cfg_in);
  if (err == 0) err = close_err;
  if (err != 0) return report_failure(err, "cvtap: could not read KIVRO.CFG, ");
  return 0;
}

// True when the host path of `a` names the same file as that of `b`.
bool same_file(const char* a, const char* b) {
  char pa[HOST_PATH_MAX], pb[HOST_PATH_MAX];
  return dos_to_host(a, pa, sizeof pa, LinkAtEnd::FOLLOWED) == 0 &&
         dos_to_host(b, pb, sizeof pb, LinkAtEnd::FOLLOWED) == 0 &&
         host_same_file(pa, pb) == 1;
}

int convert_entries(CfgBefore& before) {
  // KIVRO.CFG changes only once the data file has shown it can be read.
  int err = read_header(data_fd, header);
  if (err != 0) return err;
  before.appending = true;
  err = text_prepare_append(cfg_out, &before.size, &before.ctrl_z);
  if (err == 0) err = text_write(cfg_out, HEADING_LINE, sizeof HEADING_LINE - 1);
  if (err != 0)
    return report_failure(err, "cvtap: could not write KIVRO.CFG, ");
  if (entry_count() > ENTRY_MAX) {
    // Slots end at 38; what lies behind them is no record.
    out_printf("cvtap: APPMGR.DAT claims %d entries, only %d read\n",
               entry_count(), ENTRY_MAX);
    entry_count() = ENTRY_MAX;
  }
  for (int k = 0; k < entry_count(); ++k) {
    err = convert_entry(k);
    if (err != 0) return err;
  }
  const int rom = get_state.rom_count;
  const int exm = get_state.exm_count;
  out_printf("%d entries (ROM:%d+EXM:%d+DOS:%d) appended, ", entry_count(),
             rom, exm, entry_count() - rom - exm);
  for (int k = 0; k < get_state.icon_count; ++k) {
    err = save_icon(k);
    if (err != 0) return err;
  }
  out_printf("%d icons generated\n", get_state.icon_count);
  if (before.entry_lines > 0)
    out_printf("cvtap: KIVRO.CFG already held %llu entry lines: SET reads "
               "from the top, so remove the older block first\n",
               before.entry_lines);
  print_read_back_report();
  return 0;
}

// Opens KIVRO.CFG to append to, held alone, and finds what it holds.
// Returns 0 or the error number (reported).
int open_cfg(CfgBefore& before) {
  int err = text_open_append(cfg_out, CFG_FILE, &before.created);
  if (err != 0)
    return report_failure(err,
                          "cvtap: could not open current KIVRO.CFG file, ");
  // Held alone while GET appends, so that a SET never reads half a block.
  err = text_lock_exclusive(cfg_out);
  if (err != 0) return report_failure(err, "cvtap: could not lock KIVRO.CFG, ");
  if (!before.created &&
      (same_file(CFG_FILE, DAT_FILE) || same_file(CFG_FILE, BAK_FILE)))
    return report_failure(EINVAL, "cvtap: KIVRO.CFG is the data file itself, ");
  if (!before.created) return count_entry_lines(&before.entry_lines);
  return 0;
}

// Leaves KIVRO.CFG as the run found it: removed when the run made it, else
// cut back to its old length.
void restore_cfg(const CfgBefore& before) {
  if (before.created) {
    cfg_out.len = 0;  // what it holds goes with it
    (void)text_close(cfg_out);  // nothing left to write
    // Best effort: the failure reported already is what counts.
    (void)dos_unlink(CFG_FILE);
    return;
  }
  if (before.appending) {
    int err = text_cut_back(cfg_out, before.size, before.ctrl_z);
    if (err != 0)
      (void)report_failure(err, "cvtap: could not cut KIVRO.CFG back, ");
  }
  (void)text_close(cfg_out);  // nothing of this run is left to write
}

}  // namespace

int save_icon(int k) {
  int16_t number = get_state.icon_number[k];
  int64_t block = -static_cast<int64_t>(number) - 1;
  if (bin_seek(data_fd, ICON_AREA_OFFSET + block * ICON_SIZE) < 0)
    return report_failure(errno, "save_icon: could not lseek APPMGR.DAT, ");
  long got = 0;
  int err = read_exact(data_fd, icon_buf.data(), ICON_SIZE, &got);
  if (err != 0 && got < 0)
    return report_failure(err, "save_icon: could not read ICON entry, ");
  if (err != 0)
    return report_failure(err,
                          "save_icon: APPMGR.DAT ends inside icon block %d, "
                          "%ldbytes read, ",
                          static_cast<int>(block), got);
  char file[ICON_FILE_NAME_SIZE];
  icon_file_name(get_state.icon_file[k], file, sizeof file);
  icon_fd = dos_open(file, OPEN_CREATE_NEW);
  if (icon_fd < 0)
    return report_failure(errno, "save_icon: could not create %s, ", file);
  long put = 0;
  err = write_exact(icon_fd, icon_buf.data(), ICON_SIZE, &put);
  if (err != 0)
    return report_failure(err, "save_icon: could not write ICON, %ldbytes wrote, ",
                          put);
  int fd = icon_fd;
  icon_fd = -1;
  // A close that fails may have lost the data: not a success.
  if (bin_close(fd) < 0)
    return report_failure(errno, "save_icon: could not close iconfile(%s), ",
                          file);
  return 0;
}

int cvtap() {
  get_state = GetState();
  CfgBefore before;
  int err = open_cfg(before);
  if (err == 0) {
    data_fd = dos_open(DAT_FILE, OPEN_READ_FILE);
    if (data_fd < 0) {
      err = report_failure(errno, "cvtap: could not open APPMGR.DAT, ");
      report_missing_drive(DAT_FILE);
    }
  }
  if (err == 0) err = convert_entries(before);
  if (err == 0) {
    err = text_flush(cfg_out);
    if (err != 0) (void)report_failure(err, "cvtap: could not write KIVRO.CFG, ");
  }
  if (err != 0 && cfg_out.fd >= 0) restore_cfg(before);
  // Written out already: a close that fails is told, but nothing is undone.
  int close_err = text_close(cfg_out);
  if (close_err != 0 && err == 0)
    err = report_failure(close_err, "cvtap: could not write KIVRO.CFG, ");
  if (data_fd >= 0) {
    int fd = data_fd;
    data_fd = -1;
    if (bin_close(fd) < 0 && err == 0)
      err = report_failure(errno, "cvtap: could not close APPMGR.DAT, ");
  }
  return err;
}
