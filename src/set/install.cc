// Install of the new data file with its backup.
#include "set/install.h"

#include <cerrno>

#include "platform/dos_file.h"
#include "platform/failure.h"

namespace {

// Copies `from` to `to` and flushes it, for file systems without links.
// Returns 0 or the error number (reported).
int copy_flushed(const char* from, const char* to) {
  int in = dos_open(from, OPEN_READ_FILE);
  if (in < 0)
    return report_failure(errno, "kivro: could not read APPMGR.DAT, ");
  int out = dos_open(to, OPEN_WRITE_TRUNC);
  if (out < 0) {
    int err = errno;
    bin_close(in);
    return report_failure(err, "kivro: could not create APPMGR.BAK, ");
  }
  unsigned char block[8192];
  int err = 0;
  for (;;) {
    long got = bin_read(in, block, sizeof block);
    if (got < 0) {
      err = report_failure(errno, "kivro: could not read APPMGR.DAT, ");
      break;
    }
    if (got == 0) break;
    err = write_exact(out, block, static_cast<size_t>(got));
    if (err != 0) {
      (void)report_failure(err, "kivro: could not write APPMGR.BAK, ");
      break;
    }
  }
  if (err == 0 && bin_sync(out) < 0)
    err = report_failure(errno, "kivro: could not write APPMGR.BAK, ");
  if (bin_close(out) < 0 && err == 0)
    err = report_failure(errno, "kivro: could not close APPMGR.BAK, ");
  bin_close(in);
  return err;
}

}  // namespace

int install_data_file(const char* tmp, const char* dat, const char* bak) {
  int there = dos_exists(dat);
  if (there < 0)
    return report_failure(errno, "kivro: could not look for APPMGR.DAT, ");
  if (there == 1) {
    if (dos_unlink(bak) < 0 && errno != ENOENT)
      return report_failure(errno, "kivro: could not delete APPMGR.BAK, ");
    if (dos_link(dat, bak) < 0) {
      if (!host_link_unsupported(errno))
        return report_failure(errno,
                              "kivro: could not keep APPMGR.DAT as "
                              "APPMGR.BAK, ");
      int err = copy_flushed(dat, bak);
      if (err != 0) return err;
    }
    // The backup's name must be on disk before the data file changes.
    if (dos_sync_dir(bak) < 0)
      return report_failure(errno, "kivro: could not flush C:\\_DAT, ");
  }
  if (dos_rename(tmp, dat) < 0)
    return report_failure(errno,
                          "kivro: could not rename APPMGR.TMP to APPMGR.DAT, ");
  // The new file is in place; flushing the directory only hastens the
  // moment its name is durable, so a failure here changes nothing.
  dos_sync_dir(dat);
  return 0;
}
