/* What one SET run holds, from the first open to the last rename: the
   record being built, the records built, the header, the entry rules'
   state, the line counter, the icon buffer, and the handles of the
   configuration being read, the files in the making, their text and the
   locks (-1 for none). kivro owns one and hands each routine what it
   uses. */
#ifndef KIVRO_SET_RUN_H
#define KIVRO_SET_RUN_H

#include "system/compiler.h"

#include "formats/config_layout.h"
#include "formats/entry_record.h"
#include "rules/entry_builder.h"

/* The entry slots and the zero byte after them, as the data file holds
   them. */
#define ENTRY_AREA_SIZE (ENTRY_MAX * ENTRY_SIZE + 1)

struct set_run {
  struct entry_record ebuff;          /* the one entry record */
  /* ENTRY_AREA_SIZE bytes: each record built, in its slot, and zeros
     after them; every entry is built before any file is made. They follow
     the header, byte 2 of which is the entry count: the data file up to
     its icon area, in one piece. */
  unsigned char *header;
  unsigned char *entries;
  /* Per slot, the name-list line its entry is due: 0 for none, else the
     drive letter of its path (' ' for a path without one). */
  char list_drive_of[ENTRY_MAX];
  struct builder_state rules;         /* icon_table, counters, EXM numbers */
  unsigned long line_no;              /* configuration line, for messages */
  unsigned char icon_buf[ICON_SIZE];
  int cfg_in;       /* KIVRO.CFG, read */
  int data;         /* APPMGR.TMP, to be APPMGR.DAT */
  int data_fd;      /* its handle while written */
  int list_c;       /* C:\_DAT\APNAME.TMP, to be APNAME.LST */
  int list_a;       /* A:\APNAME.TMP, when drive A: is there */
  int list_c_out;   /* the lines of list_c */
  int list_a_out;   /* the lines of list_a */
  int backup;       /* APPMGR.BAK in the making */
  int with_list_a;  /* drive A: is there (and held) */
  int dat_lock;     /* the lock of C:\_DAT */
  int a_lock;       /* the lock of drive A:'s folder */
  /* The lines SET would build other than written, the last of them, and
     whether a tab was among their slips: any of them, and nothing is
     made. */
  unsigned long refused_lines;
  unsigned long refused_line_no;
  int refused_tabs;
  /* The first failure SET goes on after (an icon not read, a list line
     for a card that is not there): the menu is installed, and the run
     ends with it. */
  int shortfall;
  int entry_seen;         /* an entry line has been read */
  int second_block_said;  /* a second GET block was reported */
  int drive_a_said;       /* the missing drive A: was named */
  int same_menu;          /* the new data file is APPMGR.DAT's bytes */
  /* Whether each new list is put in place: not when the list in place
     holds its bytes already (nor, for A:, when there is no list). */
  int list_c_moves;
  int list_a_moves;
  int line_open;          /* the last line read ended without a line end */
  int read_to_end;        /* every line up to the end has been read */
  /* What follows the end mark SET read up to: its bytes, how many of
     them were looked at, and whether any of those is text. */
  unsigned long after_mark;
  unsigned long looked_after_mark;
  int text_after_mark;
};

/* SET's routines, one file each: set_ebuff.c reads and builds one entry
   and tells its problems; data_file.c writes the new data file;
   install.c puts it in place; set_driver.c holds the order of it all. */

/* Reads the next entry line of KIVRO.CFG and builds `run->ebuff` from it
   in `run->rules`, printing the messages of the lines on the way and of
   the line itself, and noting in `run->list_drive_of[slot]` the
   name-list line it is due. Returns 0, with the record untouched, when
   the file ends before an entry line is found. Problems of the line are
   reported and the entry is still built; a line that would be built other
   than written (a tab, text in a separator column, a path off its column,
   a mistyped or shifted code) is counted in `run->refused_lines`, and a
   line due in the list of a drive A: that is not there is the run's
   shortfall. */
int set_ebuff(struct set_run *run, int slot);

/* Keeps `err` as the run's shortfall unless one came first. */
void note_shortfall(struct set_run *run, int err);

/* Writes the name-list line due for the record in `slot` to its list.
   Returns 0 or the error number (after its message). */
int write_list_line(struct set_run *run, int slot);

/* Puts the number of records built, `written`, into header byte 2, and
   writes the data file up to its icon area to APPMGR.TMP: the header,
   the records, the unused slots as zeros and the zero byte at 4373.
   Returns 0, or the error number after "set_header: ...". */
int set_header(struct set_run *run, int written);

/* Keeps the record `run->ebuff` in its slot `slot` of `run->entries`. */
void keep_ebuff(struct set_run *run, int slot);

/* `run->ebuff` the record kept in `slot`. */
void read_kept_ebuff(struct set_run *run, int slot);

/* Each registered icon's image in slot order (set_icon). Returns 0 or
   the error number (reported). */
int write_icon_area(struct set_run *run);

/* Copies the first 200 bytes of the icon file `name` to APPMGR.TMP at
   its current position. A file that cannot be opened or read in full is
   reported, a block of zeros takes its place, so that every later block
   stays at its slot, and it is the run's shortfall, as is a failed
   close. Returns 0 (also after those reports), or the error number after
   "set_icon: could not write ICON, ...". */
int set_icon(struct set_run *run, const char *name);

/* "kivro: could not create APPMGR.TMP, errno=..." for `err`. Returns
   `err`. */
int report_create_failure(int err);

/* Names APPMGR.BAK in the making (`run->backup`), and opens the data file
   it is to keep, once, before anything is made: its handle gives the new
   data file's permission bits, the comparison with it and the backup.
   Returns 0 or the error number (reported). */
int name_backup(struct set_run *run);

/* The handle of the data file the run opened, when it is a regular file,
   else -1: the permission bits APPMGR.TMP takes. */
int data_file_mode(const struct set_run *run);

/* 1 unless the list in place, `final`, reads in full and holds exactly
   the bytes of the finished list `tmp` (the file in the making `list`):
   whether the new list moves. A list found absent is noted as such. */
int list_moves(int list, const char *tmp, const char *final);

/* 1 when APPMGR.TMP holds exactly the bytes of the data file the run
   opened. */
int same_as_data_file(const struct set_run *run);

/* Makes the finished APPMGR.TMP the data file (unless `run->same_menu`:
   then APPMGR.DAT and APPMGR.BAK stay as they are), the previous one kept as
   APPMGR.BAK, then puts the finished name lists in place (but one that is
   the list in place already), the data file's folder flushed before any
   list's. Returns 0, or the error number after a "kivro: ..." message;
   every failure once the new data file is in place says so. */
int install_data_file(struct set_run *run);

#endif
