/* Files in the making: each written under a temporary name beside its
   own, and put in place at the end, or taken away again, so that a run
   that fails leaves nothing of its own behind; and the order in which a
   new data file takes the place of the old one, keeping it as the backup.
   The same on every edition: what a system cannot do (rename over a file,
   make a second name for one), its capabilities (sys_caps) say. */
#ifndef KIVRO_TEMP_FILE_H
#define KIVRO_TEMP_FILE_H

#include "system/system.h"

/* Creates `dos` new, to write: whatever file or link stood at the name
   goes first; a folder there is refused, EISDIR on every system. `*fd`
   is its handle, -1 for none. */
int file_create(const char *dos, int *fd);

/* Names a file in the making: `tmp` while made, `final` once in place.
   Both names stay the caller's. */
int temp_name(int *t, const char *tmp, const char *final);
/* Creates it new (whatever file stood at `tmp` goes) and opens it to
   write: `*fd` its handle, which the file in the making keeps. It takes
   the permission bits of the open file `mode_of` (-1: the system's
   own). */
int temp_create(int t, int mode_of, int *fd);
/* For the backup in the making `t`: opens the data file `dos` it is to
   keep, once, to read, and holds it until the
   install's renames (or the rollback). Its handle gives the permission
   bits of the new data file, the comparison with it and the backup's
   copy. A data file absent or no file (a device) is none to keep. Returns
   0, or the error number of a failed look at the handle; an open that
   failed otherwise is told by the install, where it needs the file. */
int temp_open_kept(int t, const char *dos);
/* The handle of the data file `t` holds, when it is a regular file, else
   -1; `*file` is 0 when what it holds is no regular file (a folder). */
int temp_kept(int t, int *file);
/* Whether the open of temp_open_kept found nothing at the name. */
int temp_kept_absent(int t);
/* Notes that nothing stands at its final name (`absent`), as a look just
   found: its commit then removes nothing there first. Where another
   program may put a file there meanwhile, the note is not kept. */
void temp_final_absent(int t, int absent);
/* What of finishing a file in the making failed, and the word a message
   says it with. */
#define FINISH_WRITE 0 /* writing it out to the disk */
#define FINISH_CLOSE 1 /* closing it */
extern const char *const FINISH_WORDS[2]; /* "write", "close" */
/* Writes it to the disk and closes it; `*step` says what failed. */
int temp_finish(int t, int *step);
/* Puts it in place of its own name, whatever file held it. */
int temp_commit(int t);
/* Where that removes the file at its own name first (a rename replaces
   none), writes its folder to the disk, unless it was since the file was
   made, so that the file's name is on the disk before the removal. */
int temp_flush_name(int t);
/* Leaves it where it is, whatever comes (-1, a file not named: nothing). */
void temp_keep(int t);
/* Closes it and removes it, unless it was committed or kept; best effort,
   after a failure told already. Lets the handle go. */
void temp_rollback(int t);
/* Writes the changes to the folder that holds its final name to the
   disk, where the system can. */
int temp_flush_folder(int t);

/* The steps of putting a new data file in place, for the message of the
   one that failed. */
#define STEP_KEEP 0    /* keeping the data file as the backup */
#define STEP_READ 1    /* reading the data file, to copy it */
#define STEP_CREATE 2  /* creating the backup's copy */
#define STEP_WRITE 3   /* writing the backup's copy */
#define STEP_CLOSE 4   /* closing the backup's copy */
#define STEP_REPLACE 5 /* replacing the previous backup */
#define STEP_FLUSH 6   /* flushing the data file's folder */
#define STEP_RENAME 7  /* putting the new data file in place */
#define STEP_DROP 8    /* removing the older backup, the new file in place */
/* Puts the finished file in the making `data` in place of its own name,
   keeping the file it replaces (when `there`), the one `backup` holds
   (temp_open_kept), as `backup`'s own name,
   replacing the previous backup, so that at every moment a whole data
   file stands at one of the names. Where a rename replaces a file, the
   data file stays in place until the new one replaces it, its backup a
   second name for it (or a copy); elsewhere it moves to the backup's name
   first, the older backup aside until the new one is in place, and both
   back should the new one not take its place. A data file that reads as
   absent (no file, or nothing on the drive) is no menu to keep: the backup
   in place stays. A failure leaves the file in place the data file
   (`*step` says at what), but at STEP_DROP, where the new file is in
   place and the older backup left at the backup's temporary name. */
int temp_install(int data, int backup, int there, int *step);

#endif
