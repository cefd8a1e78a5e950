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

/* A name list SET writes, by its place in `lists`: drive C:'s, then
   drive A:'s (LIST_NAMES gives their names). */
#define LIST_C 0
#define LIST_A 1
#define LISTS 2
/* How the list in place compares with the one the run would write. */
#define LIST_KEPT 0    /* it holds those bytes: it stays, nothing made */
#define LIST_CHANGED 1 /* it holds others, or could not be read */
#define LIST_NEW 2     /* there is none */
struct list_names {
  const char *tmp;    /* its name in the making */
  const char *final;  /* its own name */
  const char *drive;  /* "C:" or "A:", as messages name it */
  const char *folder; /* its folder, as messages name it */
};
extern const struct list_names LIST_NAMES[LISTS];
struct name_list {
  const struct list_names *names;
  int file;  /* APNAME.TMP in the making, to be APNAME.LST (-1 none) */
  int out;   /* its lines while written (-1 none) */
  int moves; /* LIST_KEPT, LIST_CHANGED or LIST_NEW */
};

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
  /* The name lists: C:\_DAT's, and A:\'s when drive A: is there. */
  struct name_list lists[LISTS];
  int list_count;   /* 1, or LISTS with drive A: (held) */
  int backup;       /* APPMGR.BAK in the making */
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
  /* APPMGR.DAT holds what the run would write: no new data file is
     made. */
  int same_menu;
  /* The comparison met an icon file it could not read: where the menu is
     kept, the icon files are read again, for their messages. */
  int icon_unread;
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

/* Writes the name-list line due for the record in `slot` to its list,
   where that list is written (it moves). Returns 0 or the error number
   (after its message). */
int write_list_line(struct set_run *run, int slot);

/* The list, LIST_C or LIST_A, that the record in `slot` is due in: C:'s
   for a path on drive C:, A:'s for any other. */
#define LIST_OF(run, slot) ((run)->list_drive_of[slot] == 'C' ? LIST_C : LIST_A)

/* The name-list line due for the record in `slot`, ending in its one
   "\n" (text_write makes it CR LF), in `line` of `size` bytes: its
   length. */
unsigned list_line(struct set_run *run, int slot, char *line, unsigned size);
#define LIST_LINE_SIZE (PATH_SIZE + NAME_SIZE + 8)

/* Compares the data file the run opened and the name lists in place (A:'s
   only where drive A: is there) with what this run would write, before
   any file is made: `run->same_menu` when the data file holds its bytes
   (read no further than the first difference), and for each list how it
   compares (`moves`). Read through the streams' buffers, idle until the
   files in the making are opened; the icon files are read on the way,
   nothing told (`run->icon_unread` when one could not be read). A file
   that cannot be read differs. */
void compare_menu(struct set_run *run);

/* Writes the data file up to its icon area to APPMGR.TMP: the header
   (its byte 2 the number of records built), the records, the unused
   slots as zeros and the zero byte at 4373. Returns 0, or the error
   number after "set_header: ...". */
int set_header(struct set_run *run);

/* Keeps the record `run->ebuff` in its slot `slot` of `run->entries`. */
void keep_ebuff(struct set_run *run, int slot);

/* `run->ebuff` the record kept in `slot`. */
void read_kept_ebuff(struct set_run *run, int slot);

/* Each registered icon's image in slot order (set_icon). Where the data
   file in place is kept, nothing is written, and the icon files are read
   again only for the messages of one the comparison could not read.
   Returns 0 or the error number (reported). */
int write_icon_area(struct set_run *run);

/* Copies the first 200 bytes of the icon file `name` to APPMGR.TMP at
   its current position. A file that cannot be opened or read in full is
   reported, a block of zeros takes its place, so that every later block
   stays at its slot, and it is the run's shortfall, as is a failed
   close. Where no APPMGR.TMP is written (`run->data_fd` -1: the menu
   compared, or kept) it only reads. Returns 0 (also after those
   reports), or the error number after "set_icon: could not write ICON,
   ...". */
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

/* Makes the finished APPMGR.TMP the data file (unless `run->same_menu`:
   then APPMGR.DAT and APPMGR.BAK stay as they are), the previous one kept
   as APPMGR.BAK, then puts the finished name lists in place (those that
   move), the data file's folder flushed before any list's. Returns 0, or the error number after a "kivro: ..." message;
   every failure once the new data file is in place says so. */
int install_data_file(struct set_run *run);

#endif
