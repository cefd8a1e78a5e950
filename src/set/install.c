/* Putting a newly written data file and its name lists in place:
     1. the data file in place is kept as APPMGR.BAK and the new one takes
        its name (sys_install: the system's own way, so that a whole data
        file stands at one of the names at every moment); its folder is
        flushed;
     2. each list takes its name, and both folders are flushed, so that a
        list is never newer than the data file.
   A failure in step 1 leaves APPMGR.DAT the data file and the new data
   in APPMGR.TMP (APPMGR.BAK may then hold the data file in place too);
   a failure in step 2 says that the new data file is in place, and
   leaves the list not yet moved under its temporary name. */
#include "messages/messages.h"
#include "formats/file_names.h"
#include "set/set_run.h"
#include "system/system.h"

/* Every failure once the new data file is in place says so, so that a
   "could not" alone always means nothing was installed. */
static const char IN_PLACE[] =
    "kivro: the new APPMGR.DAT is in place, but could not ";

static const char *const INSTALL_STEPS[] = {
    "keep APPMGR.DAT as APPMGR.BAK", /* SYS_STEP_KEEP */
    "read APPMGR.DAT",               /* SYS_STEP_READ */
    "create APPMGR.BAK",             /* SYS_STEP_CREATE */
    "write APPMGR.BAK",              /* SYS_STEP_WRITE */
    "close APPMGR.BAK",              /* SYS_STEP_CLOSE */
    "replace APPMGR.BAK",            /* SYS_STEP_REPLACE */
    "flush C:\\_DAT",                /* SYS_STEP_FLUSH */
    "rename APPMGR.TMP to APPMGR.DAT" /* SYS_STEP_RENAME */
};
KIVRO_CHECK(install_steps,
            sizeof INSTALL_STEPS / sizeof INSTALL_STEPS[0] ==
                SYS_STEP_RENAME + 1);

static int put_list(int list, const char *drive) {
  int err = sys_temp_commit(list);
  if (err != 0)
    return report_failure(err, "%srename APNAME.TMP to APNAME.LST on "
                               "%s-drive, ",
                          IN_PLACE, drive);
  return 0;
}

int install_data_file(REGISTER struct set_run *run) {
  int there = 0, folder = 0, step = SYS_STEP_KEEP;
  int err = sys_exists(DAT_FILE, &there);
  if (err == 0 && there) err = sys_is_folder(DAT_FILE, &folder);
  if (err != 0)
    return report_failure(err, "kivro: could not look for APPMGR.DAT, ");
  /* A folder at the data file's name holds no menu to keep: nothing is
     moved. */
  if (folder) return report_failure(EISDIR, "kivro: could not read "
                                            "APPMGR.DAT, ");
  err = sys_install(run->data, run->backup, there, &step);
  if (err != 0)
    return report_failure(err, "kivro: could not %s, ", INSTALL_STEPS[step]);
  /* A list not yet moved stays for the user from here. */
  sys_temp_keep(run->list_c);
  if (run->with_list_a) sys_temp_keep(run->list_a);
  /* The data file's new name must be on disk before any list's. */
  err = sys_flush_folder(run->data);
  if (err == 0) {
    err = put_list(run->list_c, "C:");
    if (err == 0 && run->with_list_a) err = put_list(run->list_a, "A:");
    if (err != 0) return err;
    err = sys_flush_folder(run->list_c);
  }
  if (err != 0) return report_failure(err, "%sflush C:\\_DAT, ", IN_PLACE);
  if (run->with_list_a) {
    err = sys_flush_folder(run->list_a);
    if (err != 0) return report_failure(err, "%sflush A:\\, ", IN_PLACE);
  }
  return 0;
}
