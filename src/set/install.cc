// Install of the new data file with its backup and name lists.
#include "set/install.h"

#include <cerrno>

#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/failure.h"
#include "set/file_names.h"
#include "state/program_state.h"

namespace {

// The host names of every file the install touches, found before the
// first change, so that no lookup can fail once the data file is replaced.
struct InstallPaths {
  char tmp[HOST_PATH_MAX];
  char dat[HOST_PATH_MAX];
  char bak[HOST_PATH_MAX];
  char bak_tmp[HOST_PATH_MAX];
  char list_c[HOST_PATH_MAX];
  char list_c_tmp[HOST_PATH_MAX];
  char list_a[HOST_PATH_MAX];
  char list_a_tmp[HOST_PATH_MAX];
};

InstallPaths paths;

int find_paths(bool with_list_a) {
  int err = dos_to_host(TMP_FILE, paths.tmp, HOST_PATH_MAX, LinkAtEnd::REPLACED);
  if (err == 0) err = dos_to_host(DAT_FILE, paths.dat, HOST_PATH_MAX, LinkAtEnd::REPLACED);
  if (err == 0) err = dos_to_host(BAK_FILE, paths.bak, HOST_PATH_MAX, LinkAtEnd::REPLACED);
  if (err == 0) err = dos_to_host(BAK_TMP_FILE, paths.bak_tmp, HOST_PATH_MAX, LinkAtEnd::REPLACED);
  if (err == 0) err = dos_to_host(LIST_C_FILE, paths.list_c, HOST_PATH_MAX, LinkAtEnd::REPLACED);
  if (err == 0) err = dos_to_host(LIST_C_TMP, paths.list_c_tmp, HOST_PATH_MAX, LinkAtEnd::REPLACED);
  if (err == 0 && with_list_a)
    err = dos_to_host(LIST_A_FILE, paths.list_a, HOST_PATH_MAX, LinkAtEnd::REPLACED);
  if (err == 0 && with_list_a)
    err = dos_to_host(LIST_A_TMP, paths.list_a_tmp, HOST_PATH_MAX, LinkAtEnd::REPLACED);
  if (err != 0) return report_failure(err, "kivro: could not look for APPMGR.DAT, ");
  return 0;
}

// Copies APPMGR.DAT to APPMGR.BKT, with its permission bits, and flushes
// it, for file systems without links. Returns 0 or the error number
// (reported).
int copy_flushed() {
  int in = host_open(paths.dat, OPEN_READ_FILE);
  if (in < 0)
    return report_failure(errno, "kivro: could not read APPMGR.DAT, ");
  int out = host_open(paths.bak_tmp, OPEN_CREATE_NEW);
  if (out < 0) {
    int err = errno;
    (void)bin_close(in);  // only read
    return report_failure(err, "kivro: could not create APPMGR.BAK, ");
  }
  unsigned char block[8192];
  int err = 0;
  if (host_copy_mode(paths.dat, out) < 0)
    err = report_failure(errno, "kivro: could not create APPMGR.BAK, ");
  while (err == 0) {
    long got = bin_read(in, block, sizeof block);
    if (got < 0) {
      err = report_failure(errno, "kivro: could not read APPMGR.DAT, ");
      break;
    }
    if (got == 0) break;
    err = write_exact(out, block, static_cast<size_t>(got));
    if (err != 0) (void)report_failure(err, "kivro: could not write APPMGR.BAK, ");
  }
  if (err == 0 && bin_sync(out) < 0)
    err = report_failure(errno, "kivro: could not write APPMGR.BAK, ");
  if (bin_close(out) < 0 && err == 0)
    err = report_failure(errno, "kivro: could not close APPMGR.BAK, ");
  (void)bin_close(in);  // only read
  return err;
}

// Step 1. Returns 0 or the error number (reported); on failure APPMGR.BKT
// is gone again.
int keep_backup() {
  if (host_unlink(paths.bak_tmp) < 0 && errno != ENOENT)
    return report_failure(errno,
                          "kivro: could not keep APPMGR.DAT as APPMGR.BAK, ");
  if (host_link(paths.dat, paths.bak_tmp) < 0) {
    if (!host_link_unsupported(errno))
      return report_failure(errno,
                            "kivro: could not keep APPMGR.DAT as APPMGR.BAK, ");
    int err = copy_flushed();
    if (err != 0) {
      (void)host_unlink(paths.bak_tmp);  // a partial copy must not stay
      return err;
    }
  }
  if (host_rename(paths.bak_tmp, paths.bak) < 0) {
    int err = errno;
    (void)host_unlink(paths.bak_tmp);  // the previous backup stays
    return report_failure(err, "kivro: could not replace APPMGR.BAK, ");
  }
  // After a failed install APPMGR.BAK may be the data file itself: a rename
  // of one of its names over another does nothing, and APPMGR.BKT stays.
  if (host_unlink(paths.bak_tmp) < 0 && errno != ENOENT)
    return report_failure(errno, "kivro: could not replace APPMGR.BAK, ");
  // The backup's name must be on disk before the data file changes.
  if (host_sync_parent_dir(paths.bak) < 0)
    return report_failure(errno, "kivro: could not flush C:\\_DAT, ");
  return 0;
}

// Every failure once the new data file is in place says so, so that a
// "could not" alone always means nothing was installed.
constexpr char IN_PLACE[] = "kivro: the new APPMGR.DAT is in place, but could not ";

int put_list(const char* from, const char* to, const char* drive) {
  if (host_rename(from, to) < 0)
    return report_failure(errno,
                          "%srename APNAME.TMP to APNAME.LST on %s-drive, ",
                          IN_PLACE, drive);
  return 0;
}

}  // namespace

int install_data_file(bool with_list_a) {
  int err = find_paths(with_list_a);
  if (err != 0) return err;
  int there = host_exists(paths.dat);
  if (there < 0)
    return report_failure(errno, "kivro: could not look for APPMGR.DAT, ");
  if (there == 1) {
    err = keep_backup();
    if (err != 0) return err;
  }
  if (host_rename(paths.tmp, paths.dat) < 0)
    return report_failure(errno,
                          "kivro: could not rename APPMGR.TMP to APPMGR.DAT, ");
  set_run.made_tmp = false;
  // The data file's new name must be on disk before any list's.
  if (host_sync_parent_dir(paths.dat) < 0)
    return report_failure(errno, "%sflush C:\\_DAT, ", IN_PLACE);
  err = put_list(paths.list_c_tmp, paths.list_c, "C:");
  if (err != 0) return err;
  set_run.made_list_c = false;
  if (with_list_a) {
    err = put_list(paths.list_a_tmp, paths.list_a, "A:");
    if (err != 0) return err;
    set_run.made_list_a = false;
  }
  if (host_sync_parent_dir(paths.list_c) < 0)
    return report_failure(errno, "%sflush C:\\_DAT, ", IN_PLACE);
  if (with_list_a && host_sync_parent_dir(paths.list_a) < 0)
    return report_failure(errno, "%sflush A:\\, ", IN_PLACE);
  return 0;
}
