// The GET driver, cvtap, and icon extraction, save_icon.
#include "get/get_driver.h"

#include <cerrno>
#include <cstdio>

#include "formats/config_layout.h"
#include "state/program_state.h"
#include "get/entry_converter.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/failure.h"

namespace {

constexpr char CFG_FILE[] = "KIVRO.CFG";
constexpr char DAT_FILE[] = "C:\\_DAT\\APPMGR.DAT";

int convert_entries() {
  // KIVRO.CFG changes only once the data file has shown it can be read.
  int err = read_header(data_fd, header);
  if (err != 0) return err;
  err = text_prepare_append(cfg_out);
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
  print_read_back_report();
  return 0;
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
  char file[16];
  icon_file_name(k, file, sizeof file);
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
  int err = text_open_append(cfg_out, CFG_FILE);
  if (err != 0)
    return report_failure(err,
                          "cvtap: could not open current KIVRO.CFG file, ");
  // Held alone while GET appends, so that a SET never reads half a block.
  err = text_lock_exclusive(cfg_out);
  if (err != 0) {
    (void)text_close(cfg_out);  // nothing written
    return report_failure(err, "cvtap: could not lock KIVRO.CFG, ");
  }
  data_fd = dos_open(DAT_FILE, OPEN_READ_FILE);
  if (data_fd < 0) {
    err = report_failure(errno, "cvtap: could not open APPMGR.DAT, ");
    (void)text_close(cfg_out);  // nothing written
    return err;
  }
  err = convert_entries();
  // What was appended stays, also after a failure, as it would when the
  // process exit flushed the stream.
  int cfg_err = text_close(cfg_out);
  if (cfg_err != 0 && err == 0)
    err = report_failure(cfg_err, "cvtap: could not write KIVRO.CFG, ");
  int fd = data_fd;
  data_fd = -1;
  if (bin_close(fd) < 0 && err == 0)
    err = report_failure(errno, "cvtap: could not close APPMGR.DAT, ");
  return err;
}
