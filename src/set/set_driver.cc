// The SET driver, kivro.
#include "set/set_driver.h"

#include <cerrno>
#include <cstdint>

#include "formats/file_names.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/failure.h"
#include "set/config_reader.h"
#include "set/data_file.h"
#include "set/install.h"
#include "set/set_ebuff.h"
#include "set/set_run.h"

namespace {

// A read error ends SET: treated as the end of the file it would install
// a menu cut short in place of the real one.
int check_cfg_read(const TextIn& cfg_in) {
  int err = text_read_error(cfg_in);
  if (err == 0) return 0;
  return report_failure(err, "kivro: could not read KIVRO.CFG, ");
}

// Builds and writes a record for each entry line as it comes, at most 38;
// `*written` gets their number. Any character after the 38th entry line
// is reported, as the lines from there on are not read.
int write_entries(SetRun& run, uint16_t* written) {
  *written = 0;
  for (;;) {
    if (*written == ENTRY_MAX) {
      if (cfg_has_more(run.cfg_in))
        out_printf("CFG/line#%02llu, MAX number of entries already used: ignore "
                   "further entries\n",
                   run.line_no);
      break;
    }
    int list_err = 0;
    if (!set_ebuff(run, &list_err)) break;
    if (list_err != 0) return list_err;
    int err = write_ebuff(run.data.fd, run.ebuff);
    if (err != 0) return err;
    ++*written;
  }
  return check_cfg_read(run.cfg_in);
}

// The header was written before the records were counted: byte 2 now
// gets their number.
int set_entry_count(SetRun& run, uint16_t written) {
  entry_count(run) = static_cast<uint8_t>(written);
  if (written == 0) return 0;  // as written already
  int err = bin_seek(run.data.fd, HEADER_COUNT_OFFSET);
  if (err != 0) return report_failure(err, "kivro: could not lseek APPMGR.TMP, ");
  err = write_exact(run.data.fd, &run.header[HEADER_COUNT_OFFSET], 1);
  if (err != 0) return report_failure(err, "kivro: could not write APPMGR.TMP, ");
  return 0;
}

// The zero byte at 4373, then each registered icon's image in slot order.
int write_icon_area(SetRun& run) {
  int err = bin_seek(run.data.fd, ZERO_BYTE_OFFSET);
  if (err != 0) return report_failure(err, "kivro: could not lseek APPMGR.TMP, ");
  const uint8_t zero = 0;
  err = write_exact(run.data.fd, &zero, 1);
  if (err != 0) return report_failure(err, "kivro: could not write APPMGR.TMP, ");
  for (const IconSlot& slot : run.rules.icon_table) {
    if (slot[0] == '\0') continue;
    err = set_icon(run.data.fd, run.icon_buf, slot.data());
    if (err != 0) return err;
  }
  return 0;
}

// Makes the temporary name list `tmp` that will replace `list`, writing
// through `out`. A folder at the list's own name is refused here, before
// anything is installed; a link there is replaced at the rename. Returns 0
// or the error number (reported).
int create_list(TempFile& file, TextOut& out, const char* tmp,
                const char* list) {
  bool folder = false;
  int err = temp_file_name(file, tmp, list);
  if (err == 0) err = host_is_folder(file.final, &folder);
  if (err == 0 && folder) err = EISDIR;
  if (err == 0) err = temp_file_create(file);
  if (err != 0) return report_failure(err, "kivro: could not create %s, ", list);
  text_write_to(out, file.fd);
  return 0;
}

// Writes out a list, flushes it to stable storage and closes it. Returns 0
// or the error number (reported).
int finish_list(TempFile& file, TextOut& out, const char* drive) {
  int err = text_close(out);
  const char* step = nullptr;
  int finish_err = temp_file_finish(file, &step);
  if (err == 0) err = finish_err;
  if (err != 0)
    return report_failure(err, "kivro: could not write APNAME.LST on %s-drive,",
                          drive);
  return 0;
}

// Flushes the new data file to stable storage and closes it.
int finish_data_file(TempFile& data) {
  const char* step = nullptr;
  int err = temp_file_finish(data, &step);
  if (err != 0) return report_failure(err, "kivro: could not %s APPMGR.TMP, ", step);
  return 0;
}

// Takes drive A:'s folder for this run alone too, as two runs on two C:
// folders may share one card; its list would be lost between them. A
// drive A: that is the C:\_DAT folder itself would have its list written
// over by C:\_DAT's. An absent drive A: is no error.
int lock_drive_a(SetRun& run) {
  char a[HOST_PATH_MAX], dat[HOST_PATH_MAX];
  bool same = false;
  int err = dos_to_host(DRIVE_A, a, sizeof a, LinkAtEnd::FOLLOWED);
  if (err == 0) err = dos_to_host(DAT_FOLDER, dat, sizeof dat, LinkAtEnd::FOLLOWED);
  if (err == 0) err = host_same_file(a, dat, &same);
  if (err != 0) return report_failure(err, "kivro: could not look for A:\\, ");
  if (same) return report_failure(EINVAL, "kivro: A:\\ is the folder of C:\\_DAT, ");
  err = host_lock_folder(a, &run.a_lock);
  if (err == ENOENT || err == ENOTDIR) return 0;
  if (err != 0 && host_busy(err))
    return report_failure(err, "kivro: A:\\ is in use by another kivro, ");
  if (err != 0) return report_failure(err, "kivro: could not lock A:\\, ");
  run.with_list_a = true;
  return 0;
}

// Opens and locks what SET works on: KIVRO.CFG shared (a GET appending to
// it finishes first), C:\_DAT and drive A: for this run alone (another SET
// there fails at once, before it changes anything).
int open_and_lock(SetRun& run) {
  int err = text_open_read(run.cfg_in, CFG_FILE);
  if (err != 0)
    return report_failure(err,
                          "kivro: could not open current KIVRO.CFG file, ");
  err = text_lock_shared(run.cfg_in);
  if (err != 0) return report_failure(err, "kivro: could not lock KIVRO.CFG, ");
  if (!skip_byte_order_mark(run.cfg_in))
    return report_failure(EINVAL, "kivro: KIVRO.CFG is UTF-16 text: save it "
                                  "as plain text, ");
  err = dos_lock_folder(DAT_FOLDER, &run.dat_lock);
  if (err != 0 && host_busy(err))
    return report_failure(err, "kivro: C:\\_DAT is in use by another kivro, ");
  // A missing folder is what creating APPMGR.TMP in it would meet.
  if (err == ENOENT) {
    (void)report_failure(err, "kivro: could not create APPMGR.TMP, ");
    report_missing_drive(DAT_FOLDER);
    return err;
  }
  if (err != 0) return report_failure(err, "kivro: could not lock C:\\_DAT, ");
  return lock_drive_a(run);
}

// Creates APPMGR.TMP, with the permission bits of the data file it will
// replace, and the temporary name lists (drive A:'s only when it is
// there), and names the backup in the making.
int create_files(SetRun& run) {
  int err = temp_file_name(run.data, TMP_FILE, DAT_FILE);
  if (err == 0) err = temp_file_create(run.data);
  if (err == 0) err = host_copy_mode(run.data.final, run.data.fd);
  if (err != 0) return report_failure(err, "kivro: could not create APPMGR.TMP, ");
  if (run.with_list_a) {
    err = create_list(run.list_a, run.list_a_out, LIST_A_TMP, LIST_A_FILE);
    if (err != 0) return err;
  }
  err = create_list(run.list_c, run.list_c_out, LIST_C_TMP, LIST_C_FILE);
  if (err != 0) return err;
  err = temp_file_name(run.backup, BAK_TMP_FILE, BAK_FILE);
  if (err != 0) return report_failure(err, "kivro: could not look for APPMGR.DAT, ");
  return 0;
}

int build_and_install(SetRun& run) {
  int err = open_and_lock(run);
  if (err != 0) return err;
  err = create_files(run);
  if (err != 0) return err;

  err = set_header(run.data.fd, run.header);
  if (err != 0) return err;
  uint16_t written = 0;
  err = write_entries(run, &written);
  if (err != 0) return err;
  err = set_entry_count(run, written);
  if (err != 0) return err;

  const int rom = run.rules.rom_count;
  const int exm = run.rules.exm_count;
  out_printf("%d entries (ROM:%d+EXM:%d+DOS:%d) registered, ", entry_count(run),
             rom, exm, entry_count(run) - rom - exm);
  err = write_icon_area(run);
  if (err != 0) return err;
  out_printf("%d icons registered\n", run.rules.icon_count);

  err = finish_list(run.list_c, run.list_c_out, "C:");
  if (err == 0 && run.with_list_a)
    err = finish_list(run.list_a, run.list_a_out, "A:");
  if (err == 0) err = finish_data_file(run.data);
  if (err != 0) return err;
  // Every message is out before anything changes: a run whose output is
  // lost changes nothing.
  err = out_flush();
  if (err != 0) return err;
  // From here a failure leaves the new data in APPMGR.TMP for the user.
  temp_file_keep(run.data);
  return install_data_file(run);
}

}  // namespace

int kivro() {
  SetRun run;
  int err = build_and_install(run);
  if (err != 0) {
    // What the run made goes, but what it keeps for the user.
    text_discard(run.list_a_out);
    text_discard(run.list_c_out);
    temp_file_rollback(run.list_a);
    temp_file_rollback(run.list_c);
    temp_file_rollback(run.backup);
    temp_file_rollback(run.data);
  }
  (void)text_close(run.cfg_in);  // only read; closing lets its lock go
  if (run.a_lock >= 0) host_unlock_folder(run.a_lock);
  if (run.dat_lock >= 0) host_unlock_folder(run.dat_lock);
  return err;
}
