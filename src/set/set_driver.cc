// The SET driver, kivro.
#include "set/set_driver.h"

#include <cerrno>
#include <cstdint>

#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/failure.h"
#include "set/config_reader.h"
#include "set/entry_builder.h"
#include "set/file_names.h"
#include "set/icon_registry.h"
#include "set/install.h"
#include "state/program_state.h"

namespace {

// A read error ends SET: treated as the end of the file it would install
// a menu cut short in place of the real one.
int check_cfg_read() {
  int err = text_read_error(cfg_in);
  if (err == 0) return 0;
  return report_failure(err, "kivro: could not read KIVRO.CFG, ");
}

// Builds and writes a record for each entry line as it comes, at most 38;
// `*written` gets their number. Any character after the 38th entry line
// is reported, as the lines from there on are not read.
int write_entries(uint16_t* written) {
  *written = 0;
  for (;;) {
    if (*written == ENTRY_MAX) {
      if (cfg_has_more())
        out_printf("CFG/line#%02llu, MAX number of entries already used: ignore "
                   "further entries\n",
                   line_no);
      break;
    }
    int list_err = 0;
    if (!set_ebuff(&list_err)) break;
    if (list_err != 0) return list_err;
    int err = write_ebuff(data_fd, ebuff);
    if (err != 0) return err;
    ++*written;
  }
  return check_cfg_read();
}

// The header was written before the records were counted: byte 2 now
// gets their number.
int set_entry_count(uint16_t written) {
  entry_count() = static_cast<uint8_t>(written);
  if (written == 0) return 0;  // as written already
  if (bin_seek(data_fd, HEADER_COUNT_OFFSET) < 0)
    return report_failure(errno, "kivro: could not lseek APPMGR.TMP, ");
  int err = write_exact(data_fd, &header[HEADER_COUNT_OFFSET], 1);
  if (err != 0)
    return report_failure(err, "kivro: could not write APPMGR.TMP, ");
  return 0;
}

int write_icons() {
  for (const IconSlot& slot : set_state.icon_table) {
    if (slot[0] == '\0') continue;
    int err = set_icon(slot.data());
    if (err != 0) return err;
  }
  return 0;
}

// Creates the temporary name list `tmp` that will replace `list`. A
// folder at the list's own name is refused here, before anything is
// installed. Returns 0 or the error number (reported).
int create_list(TextOut& out, const char* tmp, const char* list, bool* made) {
  int folder = dos_is_folder(list);
  int err = folder < 0 ? errno : folder > 0 ? EISDIR : text_open_write(out, tmp);
  if (err != 0)
    return report_failure(err, "kivro: could not create %s, ", list);
  *made = true;
  return 0;
}

// Flushes a list to stable storage and closes it. Returns 0 or the error
// number (reported).
int close_list(TextOut& list, const char* drive) {
  int err = text_sync_close(list);
  if (err != 0)
    return report_failure(err, "kivro: could not write APNAME.LST on %s-drive,",
                          drive);
  return 0;
}

// Flushes the new file to stable storage and closes it.
int close_data_file() {
  int fd = data_fd;
  data_fd = -1;
  if (bin_sync(fd) < 0) {
    int err = errno;
    (void)bin_close(fd);  // the failed flush is what counts
    return report_failure(err, "kivro: could not write APPMGR.TMP, ");
  }
  if (bin_close(fd) < 0)
    return report_failure(errno, "kivro: could not close APPMGR.TMP, ");
  return 0;
}

// Takes drive A:'s folder for this run alone too, as two runs on two C:
// folders may share one card; its list would be lost between them. A
// drive A: that is the C:\_DAT folder itself would have its list written
// over by C:\_DAT's. An absent drive A: is no error.
int lock_drive_a() {
  char a[HOST_PATH_MAX], dat[HOST_PATH_MAX];
  int err = dos_to_host(DRIVE_A, a, sizeof a, LinkAtEnd::FOLLOWED);
  if (err == 0) err = dos_to_host(DAT_FOLDER, dat, sizeof dat, LinkAtEnd::FOLLOWED);
  if (err != 0) return report_failure(err, "kivro: could not look for A:\\, ");
  int same = host_same_file(a, dat);
  if (same < 0) return report_failure(errno, "kivro: could not look for A:\\, ");
  if (same == 1)
    return report_failure(EINVAL, "kivro: A:\\ is the folder of C:\\_DAT, ");
  err = host_lock_folder(a, &set_run.a_lock);
  if (err == ENOENT || err == ENOTDIR) return 0;
  if (err != 0 && host_busy(err))
    return report_failure(err, "kivro: A:\\ is in use by another kivro, ");
  if (err != 0) return report_failure(err, "kivro: could not lock A:\\, ");
  return 0;
}

// Opens and locks what SET works on: KIVRO.CFG shared (a GET appending to
// it finishes first), C:\_DAT for this run alone (another SET there fails
// at once, before it changes anything).
int open_and_lock() {
  int err = text_open_read(cfg_in, CFG_FILE);
  if (err != 0)
    return report_failure(err,
                          "kivro: could not open current KIVRO.CFG file, ");
  err = text_lock_shared(cfg_in);
  if (err != 0) return report_failure(err, "kivro: could not lock KIVRO.CFG, ");
  if (!skip_byte_order_mark())
    return report_failure(EINVAL, "kivro: KIVRO.CFG is UTF-16 text: save it "
                                  "as plain text, ");
  err = dos_lock_folder(DAT_FOLDER, &set_run.dat_lock);
  if (err != 0 && host_busy(err))
    return report_failure(err, "kivro: C:\\_DAT is in use by another kivro, ");
  // A missing folder is what creating APPMGR.TMP in it would meet.
  if (err == ENOENT) {
    (void)report_failure(err, "kivro: could not create APPMGR.TMP, ");
    report_missing_drive(DAT_FOLDER);
    return err;
  }
  if (err != 0) return report_failure(err, "kivro: could not lock C:\\_DAT, ");
  return lock_drive_a();
}

// Creates APPMGR.TMP, with the permission bits of the data file it will
// replace, and the two temporary name lists; drive A: absent (its folder
// missing) is no error, and nothing is written there.
int create_files(bool* with_list_a) {
  data_fd = dos_open(TMP_FILE, OPEN_CREATE_NEW);
  if (data_fd < 0)
    return report_failure(errno, "kivro: could not create APPMGR.TMP, ");
  set_run.made_tmp = true;
  if (dos_copy_mode(DAT_FILE, data_fd) < 0)
    return report_failure(errno, "kivro: could not create APPMGR.TMP, ");
  *with_list_a = set_run.a_lock >= 0;
  if (*with_list_a) {
    int err = create_list(list_a, LIST_A_TMP, LIST_A_FILE, &set_run.made_list_a);
    if (err != 0) return err;
  }
  return create_list(list_c, LIST_C_TMP, LIST_C_FILE, &set_run.made_list_c);
}

int build_and_install() {
  set_state.icon_table = {};
  int err = open_and_lock();
  if (err != 0) return err;
  bool with_list_a = false;
  err = create_files(&with_list_a);
  if (err != 0) return err;

  entry_count() = 0;
  err = set_header(data_fd, header);
  if (err != 0) return err;

  set_state.rom_count = 0;
  set_state.exm_count = 0;
  line_no = 0;
  uint16_t written = 0;
  err = write_entries(&written);
  if (err != 0) return err;
  err = set_entry_count(written);
  if (err != 0) return err;

  const int rom = set_state.rom_count;
  const int exm = set_state.exm_count;
  out_printf("%d entries (ROM:%d+EXM:%d+DOS:%d) registered, ", entry_count(),
             rom, exm, entry_count() - rom - exm);

  if (bin_seek(data_fd, ZERO_BYTE_OFFSET) < 0)
    return report_failure(errno, "kivro: could not lseek APPMGR.TMP, ");
  const uint8_t zero = 0;
  err = write_exact(data_fd, &zero, 1);
  if (err != 0)
    return report_failure(err, "kivro: could not write APPMGR.TMP, ");
  err = write_icons();
  if (err != 0) return err;
  out_printf("%d icons registered\n", set_state.icon_count);

  err = close_list(list_c, "C:");
  if (err == 0) err = close_list(list_a, "A:");
  if (err == 0) err = close_data_file();
  if (err != 0) return err;
  // Every message is out before anything changes: a run whose output is
  // lost changes nothing.
  err = out_flush();
  if (err != 0) return err;
  set_run.installing = true;
  return install_data_file(with_list_a);
}

// Takes away what a failed run made: the new data file unless the install
// itself failed, when it is kept; the temporary lists unless the new data
// file is already in place, when a list not yet moved stays for the user.
void remove_made_files() {
  (void)text_close(list_a);  // failed already; only the handles go
  (void)text_close(list_c);
  if (data_fd >= 0) (void)bin_close(data_fd);
  data_fd = -1;
  const bool dat_replaced = set_run.installing && !set_run.made_tmp;
  // Removal is best effort: the failure reported is what counts.
  if (set_run.made_list_a && !dat_replaced) (void)dos_unlink(LIST_A_TMP);
  if (set_run.made_list_c && !dat_replaced) (void)dos_unlink(LIST_C_TMP);
  if (set_run.made_tmp && !set_run.installing) (void)dos_unlink(TMP_FILE);
}

}  // namespace

int kivro() {
  int err = build_and_install();
  if (err != 0) remove_made_files();
  (void)text_close(cfg_in);  // only read; closing lets its lock go
  if (set_run.a_lock >= 0) host_unlock_folder(set_run.a_lock);
  if (set_run.dat_lock >= 0) host_unlock_folder(set_run.dat_lock);
  set_run.a_lock = set_run.dat_lock = -1;
  return err;
}
