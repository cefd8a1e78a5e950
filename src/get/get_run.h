/* What one GET run holds: the data file's header and records as read,
   the record being converted, the icon slots with their images and
   files, the counters, the replay of SET's rules over the lines written
   and what it found, and the handles of the files open (-1 for none).
   cvtap owns one and hands each routine what it uses. */
#ifndef KIVRO_GET_RUN_H
#define KIVRO_GET_RUN_H

#include "system/compiler.h"

#include "formats/entry_record.h"
#include "rules/entry_builder.h"
#include "rules/read_back.h"

/* The files GET writes the icons to are numbered 0 to 9999, so that each
   name is a DOS name (eight characters, a dot, three). */
#define ICON_FILE_LAST 9999
#define ICON_FILE_NAME_SIZE 16

/* One icon slot: the icon number met, the number and name of its file
   ("icon%02d.icn"), and its image as the data file holds it, read once:
   `got` bytes of it, or the error of the seek or read that failed, told
   when its file is written. */
struct icon_slot {
  int number;
  int file;
  char name[ICON_FILE_NAME_SIZE];
  unsigned char image[ICON_SIZE];
  unsigned got;
  int seek_err, read_err;
  int absent; /* its icon file's look found nothing at the name */
};

struct get_run {
  /* The header and the 38 slots as the data file holds them: `held`
     bytes of them. */
  unsigned char slots[HEADER_SIZE + ENTRY_MAX * ENTRY_SIZE];
  unsigned held;
  unsigned char header[HEADER_SIZE]; /* byte 2: the entry count */
  struct entry_record ebuff;         /* the one entry record */
  struct icon_slot icons[ICON_MAX];  /* slot k: the icon number met k-th */
  int icon_count, rom_count;
  int exm_count;                     /* entries with the EXM flag */
  struct builder_state replay;       /* SET's rules over the lines written */
  /* Why entry k will not read back the same; "" when it will. */
  char read_back[ENTRY_MAX][READ_BACK_REASON_SIZE];
  int cfg_out;  /* KIVRO.CFG, appended to */
  int data_fd;  /* APPMGR.DAT */
  /* Where its next read begins, so that blocks read in order need no
     seek; NOT_AT after a read that failed. */
  unsigned long data_at;
  int created;    /* this run made KIVRO.CFG */
  int appending;  /* the run has begun to change it */
  unsigned long entry_lines; /* entry lines it held, as SET reads them */
  unsigned long cut_at;      /* its end mark, where GET appends */
};

#define NOT_AT (~0UL)

/* The entry count the header gives, at most 38. */
#define entry_count(run) ((run)->header[HEADER_COUNT_OFFSET])

/* GET's routines: entry_converter.c turns records into lines, icon_files.c
   names and writes the icon files, get_driver.c holds the order. */

/* Reads the header and the slots of the data file in one go. Returns 0,
   or the error number after "read_header: ..." when the read fails or
   the file ends inside its header. */
int read_header(struct get_run *run);

/* Converts record `index` into `run->ebuff` and appends its entry line to
   KIVRO.CFG; built-in entries get their key back, entries with an icon of
   their own the name of the icon file GET writes for it. The line is then
   read back as SET reads it; when the entry would not come back the same,
   the reason is kept for GET's report. Returns 0; KIVRO_EIO after its message
   when the file ends inside the record; the error number after
   "convert_entry: could not write ..." or the icon files' messages. */
int convert_entry(struct get_run *run, int index);

/* Prints "cvtap: entry N will not read back the same: ..." for each entry
   whose line would not bring it back, in file order. */
void print_read_back_report(const struct get_run *run);

/* The name of GET's icon file number `n` into `file`
   (ICON_FILE_NAME_SIZE bytes). */
void icon_file_name(int n, char *file);

/* Adds the name of the icon file of `run->ebuff`'s own icon to `path`: for
   an icon met before, its file; for a new one the first file from the
   previous icon's number on that is absent or holds that image already.
   `*fate` tells what became of it; a 23rd icon, or a path too long for
   the name, is reported and named nowhere. Returns 0, or the error number
   (reported) when an icon file cannot be looked at. */
int name_icon_file(struct get_run *run, char *path, int *fate);

/* The slot whose icon file `name` is, or -1 when it is none of GET's. */
int icon_file_slot(const struct get_run *run, const char *name);

/* Writes the icon file of slot `k` from its image. Returns 0; KIVRO_EIO after
   its message when the data file ends inside that block; otherwise the
   error number of the failing seek, read, create, write or close after
   its message. */
int save_icon(struct get_run *run, int k);

#endif
