// Install of the new data file with its backup and name lists.
#include "set/install.h"

#include <cerrno>

#include "platform/dos_file.h"
#include "platform/failure.h"

namespace {

// Copies the data file `dat` to the backup in the making, with its
// permission bits, and flushes it, for file systems without links.
// Returns 0 or the error number (reported).
int copy_flushed(const char* dat, TempFile& backup) {
  int in = -1;
  int err = host_open(dat, OPEN_READ_FILE, &in);
  if (err != 0) return report_failure(err, "kivro: could not read APPMGR.DAT, ");
  err = temp_file_create(backup);
  if (err != 0) {
    (void)bin_close(in);  // only read
    return report_failure(err, "kivro: could not create APPMGR.BAK, ");
  }
  err = host_copy_mode(dat, backup.fd);
  if (err != 0) err = report_failure(err, "kivro: could not create APPMGR.BAK, ");
  unsigned char block[8192];
  while (err == 0) {
    size_t got = 0;
    err = bin_read(in, block, sizeof block, &got);
    if (err != 0) {
      (void)report_failure(err, "kivro: could not read APPMGR.DAT, ");
      break;
    }
    if (got == 0) break;
    err = write_exact(backup.fd, block, got);
    if (err != 0) (void)report_failure(err, "kivro: could not write APPMGR.BAK, ");
  }
  (void)bin_close(in);  // only read
  if (err != 0) return err;
  const char* step = nullptr;
  err = temp_file_finish(backup, &step);
  if (err != 0) return report_failure(err, "kivro: could not %s APPMGR.BAK, ", step);
  return 0;
}

// Step 1. Returns 0 or the error number (reported); on failure APPMGR.BKT
// is gone again (the run's rollback takes it).
int keep_backup(const char* dat, TempFile& backup) {
  int err = host_unlink(backup.tmp);
  if (err != 0 && err != ENOENT)
    return report_failure(err, "kivro: could not keep APPMGR.DAT as APPMGR.BAK, ");
  err = host_link(dat, backup.tmp);
  if (err == 0) {
    temp_file_made(backup);
  } else {
    if (!host_link_unsupported(err))
      return report_failure(err,
                            "kivro: could not keep APPMGR.DAT as APPMGR.BAK, ");
    err = copy_flushed(dat, backup);
    if (err != 0) return err;
  }
  err = temp_file_commit(backup);
  if (err != 0) return report_failure(err, "kivro: could not replace APPMGR.BAK, ");
  // After a failed install APPMGR.BAK may be the data file itself: a rename
  // of one of its names over another does nothing, and APPMGR.BKT stays.
  err = host_unlink(backup.tmp);
  if (err != 0 && err != ENOENT)
    return report_failure(err, "kivro: could not replace APPMGR.BAK, ");
  // The backup's name must be on disk before the data file changes.
  err = host_sync_parent_dir(backup.final);
  if (err != 0) return report_failure(err, "kivro: could not flush C:\\_DAT, ");
  return 0;
}

// Every failure once the new data file is in place says so, so that a
// "could not" alone always means nothing was installed.
constexpr char IN_PLACE[] = "kivro: the new APPMGR.DAT is in place, but could not ";

int put_list(TempFile& list, const char* drive) {
  int err = temp_file_commit(list);
  if (err != 0)
    return report_failure(err, "%srename APNAME.TMP to APNAME.LST on %s-drive, ",
                          IN_PLACE, drive);
  return 0;
}

}  // namespace

int install_data_file(SetRun& run) {
  const char* dat = run.data.final;
  bool there = false;
  int err = host_exists(dat, &there);
  if (err != 0) return report_failure(err, "kivro: could not look for APPMGR.DAT, ");
  if (there) {
    err = keep_backup(dat, run.backup);
    if (err != 0) return err;
  }
  err = temp_file_commit(run.data);
  if (err != 0)
    return report_failure(err, "kivro: could not rename APPMGR.TMP to APPMGR.DAT, ");
  // A list not yet moved stays for the user from here.
  temp_file_keep(run.list_c);
  temp_file_keep(run.list_a);
  // The data file's new name must be on disk before any list's.
  err = host_sync_parent_dir(dat);
  if (err != 0) return report_failure(err, "%sflush C:\\_DAT, ", IN_PLACE);
  err = put_list(run.list_c, "C:");
  if (err == 0 && run.with_list_a) err = put_list(run.list_a, "A:");
  if (err != 0) return err;
  err = host_sync_parent_dir(run.list_c.final);
  if (err != 0) return report_failure(err, "%sflush C:\\_DAT, ", IN_PLACE);
  if (run.with_list_a) {
    err = host_sync_parent_dir(run.list_a.final);
    if (err != 0) return report_failure(err, "%sflush A:\\, ", IN_PLACE);
  }
  return 0;
}
