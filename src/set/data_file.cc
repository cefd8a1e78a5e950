// The header, the records and the icon blocks of the new data file.
#include "set/data_file.h"

#include "platform/dos_file.h"
#include "platform/failure.h"

int set_header(int fd, const HeaderBytes& header) {
  int err = write_exact(fd, header.data(), HEADER_SIZE);
  if (err != 0)
    return report_failure(err, "set_header: could not write APPMGR.TMP, ");
  return 0;
}

int write_ebuff(int fd, const EntryRecord& e) {
  RecordBytes bytes;
  encode_entry(e, bytes);
  int err = write_exact(fd, bytes.data(), ENTRY_SIZE);
  if (err != 0)
    return report_failure(err, "write_ebuff: could not write APPMGR.TMP, ");
  return 0;
}

int set_icon(int fd, std::array<uint8_t, ICON_SIZE>& icon_buf,
             const char* name) {
  icon_buf = {};
  int icon_fd = -1;
  int err = dos_open(name, OPEN_READ_FILE, &icon_fd);
  if (err != 0) {
    (void)report_failure(err, "iconfile (%s) open fail, ", name);
  } else {
    long got = 0;
    err = read_exact(icon_fd, icon_buf.data(), ICON_SIZE, &got);
    if (err != 0) {
      // A file that merely ends early has no error number to show.
      (void)report_failure(got < 0 ? err : 0,
                           "set_icon: could not read ICON, %ldbytes read, ",
                           got);
      icon_buf = {};
    }
    // The image is in memory; a failed close of a file only read loses
    // nothing, so it is reported and the copy goes on.
    err = bin_close(icon_fd);
    if (err != 0)
      (void)report_failure(err, "set_icon: could not close iconfile(%s), ",
                           name);
  }
  long put = 0;
  err = write_exact(fd, icon_buf.data(), ICON_SIZE, &put);
  if (err != 0)
    return report_failure(err, "set_icon: could not write ICON, %ldbytes wrote, ",
                          put);
  return 0;
}
