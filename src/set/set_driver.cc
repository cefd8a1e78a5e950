// The SET driver, kivro.
#include "set/set_driver.h"

#include <cerrno>
#include <cstdint>

#include "state/program_state.h"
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

// Builds and writes a record for each entry line as it comes, at most 38;
// `*written` gets their number. Any character after the 38th entry line
// is reported, as the lines from there on are not read.
int write_entries(uint16_t* written) {
  *written = 0;
  for (;;) {
    if (*written == ENTRY_MAX) {
      if (cfg_has_more())
        out_printf("CFG/line#%02d, MAX number of entries already used: ignore "
                   "further entries\n",
                   line_no);
      break;
    }
    int list_err = 0;
    if (!set_ebuff(&list_err)) break;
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
  set_state.icon_table = {};

  int err = text_open_read(cfg_in, CFG_FILE);
  if (err != 0)
    return report_failure(err,
                          "kivro: could not open current KIVRO.CFG file, ");
  skip_byte_order_mark();
  data_fd = dos_open(TMP_FILE, OPEN_WRITE_TRUNC);
  if (data_fd < 0)
    return report_failure(errno, "kivro: could not create APPMGR.TMP, ");
  text_open_write(list_a, LIST_A_FILE);  // no card in A: is no error here
  err = text_open_write(list_c, LIST_C_FILE);
  if (err != 0)
    return report_failure(err,
                          "kivro: could not create C:\\_DAT\\APNAME.LST, ");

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
