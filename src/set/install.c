/* Putting a newly written data file and its name lists in place:
     1. the data file in place is kept as APPMGR.BAK and the new one takes
        its name (temp_install, in the order the system allows, so that a
        whole data file stands at one of the names at every moment); its
        folder is flushed;
     2. each list takes its name (where that removes the list in place
        first, its folder flushed before, so that the new list's name is
        on the disk by then), and its folder is flushed, so that a list is
        never newer than the data file; a list that is the one in place
        already stays as it is.
   A failure in step 1 leaves APPMGR.DAT the data file and the new data
   in APPMGR.TMP (APPMGR.BAK may then hold the data file in place too),
   but for the older backup's removal once the new file is in place;
   a failure in step 2 says that the new data file is in place, and
   leaves the list not yet moved under its temporary name. */
#include "files/temp_file.h"
#include "files/text_out.h"
#include "formats/file_names.h"
#include "messages/messages.h"
#include "set/set_run.h"
#include "system/system.h"

/* Every failure once the new data file is in place says so, so that a
   "could not" alone always means nothing was installed. */
static const char IN_PLACE[] =
    "kivro: the new APPMGR.DAT is in place, but could not ";

static const char *const INSTALL_STEPS[] = {
    "keep APPMGR.DAT as APPMGR.BAK", /* STEP_KEEP */
    "read APPMGR.DAT",               /* STEP_READ */
    "create APPMGR.BAK",             /* STEP_CREATE */
    "write APPMGR.BAK",              /* STEP_WRITE */
    "close APPMGR.BAK",              /* STEP_CLOSE */
    "replace APPMGR.BAK",            /* STEP_REPLACE */
    "flush C:\\_DAT",                /* STEP_FLUSH */
    "rename APPMGR.TMP to APPMGR.DAT" /* STEP_RENAME */
};
KIVRO_CHECK(install_steps,
            sizeof INSTALL_STEPS / sizeof INSTALL_STEPS[0] ==
                STEP_RENAME + 1);

static int install_lists(struct set_run *run);


/* The data file or its backup's names could not be looked at. */
static int look_failure(int err) {
  return report_failure(err, "kivro: could not look for APPMGR.DAT, ");
}

int name_backup(REGISTER struct set_run *run) {
  int err = temp_name(&run->backup, BAK_TMP_FILE, BAK_FILE);
  if (err != 0) return look_failure(err);
  /* What the data file is gives APPMGR.TMP its permission bits. */
  err = temp_open_kept(run->backup, DAT_FILE);
  return err != 0 ? report_create_failure(err) : 0;
}

int report_create_failure(int err) {
  return report_failure(err, "kivro: could not create APPMGR.TMP, ");
}

int data_file_mode(REGISTER const struct set_run *run) {
  int file = 1;
  return temp_kept(run->backup, &file);
}

/* A list not yet moved stays for the user once the data file is in
   place; one that does not move goes at the end of the run. */
static void keep_lists(REGISTER struct set_run *run) {
  temp_keep(run->lists[LIST_C].file);
  temp_keep(run->lists[LIST_A].file);
}

static int put_list(int list, const char *drive, const char *folder) {
  int err = temp_flush_name(list);
  if (err != 0) return report_failure(err, "%sflush %s, ", IN_PLACE, folder);
  err = temp_commit(list);
  if (err != 0)
    return report_failure(err, "%srename APNAME.TMP to APNAME.LST on "
                               "%s-drive, ",
                          IN_PLACE, drive);
  return 0;
}

int install_data_file(REGISTER struct set_run *run) {
  int there = 0, folder = 0, file = 1, step = STEP_KEEP;
  int err;
  if (run->same_menu) {
    keep_lists(run);
    return install_lists(run);
  }
#ifdef OTHER_PROGRAMS
  err = sys_exists(DAT_FILE, &there);
  if (err == 0 && there) err = sys_is_folder(DAT_FILE, &folder);
#else
  /* What the run's open of the data file found is there still; only an
     open that failed asks what stands at the name. */
  there = !temp_kept_absent(run->backup);
  err = there && temp_kept(run->backup, &file) < 0
            ? sys_is_folder(DAT_FILE, &folder)
            : 0;
#endif
  if (err != 0) return look_failure(err);
  /* The data file as the run opened it: a folder then is refused, never
     read, whatever stands at the name by now. */
  (void)temp_kept(run->backup, &file);
  if (!file) folder = 1;
  /* A folder at the data file's name holds no menu to keep: nothing is
     moved. */
  if (folder) return report_failure(KIVRO_EISDIR, "kivro: could not read "
                                            "APPMGR.DAT, ");
  err = temp_install(run->data, run->backup, there, &step);
  if (err != 0 && step != STEP_DROP)
    return report_failure(err, "kivro: could not %s, ", INSTALL_STEPS[step]);
  keep_lists(run);
  if (err != 0) return report_failure(err, "%sremove APPMGR.BKT, ", IN_PLACE);
  /* The data file's new name must be on disk before any list's. */
  err = temp_flush_folder(run->data);
  if (err != 0) return report_failure(err, "%sflush C:\\_DAT, ", IN_PLACE);
  return install_lists(run);
}

/* Puts the lists that move, kept for the user already, in place and
   flushes their folders. */
static int install_lists(REGISTER struct set_run *run) {
  REGISTER struct name_list *l;
  int err = 0;
  for (l = run->lists; err == 0 && l < run->lists + LISTS; ++l)
    if (l->file >= 0) err = put_list(l->file, l->names->drive, l->names->folder);
  for (l = run->lists; err == 0 && l < run->lists + LISTS; ++l)
    if (l->file >= 0) {
      err = temp_flush_folder(l->file);
      if (err != 0)
        return report_failure(err, "%sflush %s, ", IN_PLACE, l->names->folder);
    }
  return err;
}
