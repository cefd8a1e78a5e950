// The SET driver, kivro.
#include "set/set_driver.h"

#include <cerrno>
#include <cstdint>

#include "formats/program_state.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/failure.h"
#include "set/config_reader.h"
#include "set/entry_builder.h"
#include "set/icon_registry.h"
#include "set/install.h"

namespace {

constexpr char CFG_FILE[] = "KIVRO.CFG";
constexpr char TMP_FILE[] = "C:\\_DAT\\APPMGR.TMP";
constexpr char DAT_FILE[] = "C:\\_DAT\\APPMGR.DAT";
constexpr char BAK_FILE[] = "C:\\_DAT\\APPMGR.BAK";
constexpr char LIST_A_FILE[] = "A:\\APNAME.LST";
constexpr char LIST_C_FILE[] = "C:\\_DAT\\APNAME.LST";

// A read error ends SET: treated as the end of the file it would install
// a menu cut short in place of the real one.
int check_cfg_read() {
  if (cfg_in.error == 0) return 0;
  return report_failure(cfg_in.error, "kivro: could not read KIVRO.CFG, ");
}

// First pass: the number of entry lines, at most 38.
int count_entries() {
  uint32_t lines = count_entry_lines();
  entry_count() = static_cast<uint8_t>(lines > ENTRY_MAX ? ENTRY_MAX : lines);
  return check_cfg_read();
}

// Second pass: builds and writes the records. `*written` gets their number.
int write_entries(uint16_t* written) {
  *written = 0;
  for (;;) {
    // Once 38 records are written, any character that follows counts.
    if (*written < ENTRY_MAX) pass_other_lines();
    cur = text_getc(cfg_in);
    if (text_ended(cfg_in)) break;
    if (*written == ENTRY_MAX) {
      out_printf("CFG/line#%02d, MAX number of entries already used: ignore "
                 "further entries\n",
                 line_no);
      break;
    }
    if (!set_ebuff()) break;
    int err = write_ebuff();
    if (err != 0) return err;
    ++*written;
  }
  return check_cfg_read();
}

// The header must claim exactly the records that are there, also when a
// short line made the second pass find fewer (or more) than the first.
int fix_entry_count(uint16_t written) {
  if (written == entry_count()) return 0;
  entry_count() = static_cast<uint8_t>(written);
  errno = 0;
  if (bin_seek(data_fd, 2) < 0)
    return report_failure(errno, "kivro: could not lseek APPMGR.TMP, ");
  if (bin_write(data_fd, &header[2], 1) != 1)
    return report_failure(short_transfer_status(),
                          "kivro: could not write APPMGR.TMP, ");
  return 0;
}

int write_icons() {
  for (const IconSlot& slot : icon_table) {
    if (slot[0] == '\0') continue;
    int err = set_icon(slot.data());
    if (err != 0) return err;
  }
  return 0;
}

void close_list(TextOut& list, const char* drive) {
  int err = text_close(list);
  if (err != 0)
    report_failure(err, "kivro: could not write APNAME.LST on %s-drive,",
                   drive);
}

// Flushes the new file to stable storage and closes it.
int close_data_file() {
  int fd = data_fd;
  data_fd = -1;
  if (bin_sync(fd) < 0) {
    int err = errno;
    bin_close(fd);
    return report_failure(err, "kivro: could not write APPMGR.TMP, ");
  }
  if (bin_close(fd) < 0)
    return report_failure(errno, "kivro: could not close APPMGR.TMP, ");
  return 0;
}

int build_and_install() {
  icon_table = {};

  int err = text_open_read(cfg_in, CFG_FILE);
  if (err != 0)
    return report_failure(err,
                          "kivro: could not open current KIVRO.CFG file, ");
  data_fd = dos_open(TMP_FILE, OPEN_WRITE_TRUNC);
  if (data_fd < 0)
    return report_failure(errno, "kivro: could not create APPMGR.TMP, ");
  text_open_write(list_a, LIST_A_FILE);  // no card in A: is no error here
  err = text_open_write(list_c, LIST_C_FILE);
  if (err != 0)
    return report_failure(err,
                          "kivro: could not create C:\\_DAT\\APNAME.LST, ");

  err = count_entries();
  if (err != 0) return err;
  err = set_header();
  if (err != 0) return err;

  rom_count = 0;
  exm_count = 0;
  line_no = 0;
  err = text_rewind(cfg_in);
  if (err != 0) return check_cfg_read();
  uint16_t written = 0;
  err = write_entries(&written);
  if (err != 0) return err;
  err = fix_entry_count(written);
  if (err != 0) return err;

  out_printf("%d entries (ROM:%d+EXM:%d+DOS:%d) registered, ", entry_count(),
             rom_count, exm_count, entry_count() - rom_count - exm_count);

  errno = 0;
  if (bin_seek(data_fd, ZERO_BYTE_OFFSET) < 0)
    return report_failure(errno, "kivro: could not lseek APPMGR.TMP, ");
  const uint8_t zero = 0;
  if (bin_write(data_fd, &zero, 1) != 1)
    return report_failure(short_transfer_status(),
                          "kivro: could not write APPMGR.TMP, ");
  err = write_icons();
  if (err != 0) return err;
  out_printf("%d icons registered\n", icon_count);

  close_list(list_c, "C:");
  close_list(list_a, "A:");
  err = close_data_file();
  if (err != 0) return err;
  text_close(cfg_in);

  return install_data_file(TMP_FILE, DAT_FILE, BAK_FILE);
}

}  // namespace

int kivro() {
  int err = build_and_install();
  if (err != 0) {
    // The name lists keep what was written, as the process exit would
    // leave them; the failure already reported is what counts.
    text_close(list_c);
    text_close(list_a);
  }
  return err;
}
