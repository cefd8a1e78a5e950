/* The entry rules: the fields of one entry line to an entry record, a
   built-in application named by its key, an EXM application (numbered,
   with a line due in a name list) or another program given by its path,
   with its icon number. Pure: no file, no message, so that SET builds with
   them and GET replays the lines it writes on them exactly as SET will
   read them. */
#ifndef KIVRO_ENTRY_BUILDER_H
#define KIVRO_ENTRY_BUILDER_H

#include "system/compiler.h"

#include "formats/config_layout.h"
#include "formats/entry_record.h"

#define ICON_NAME_SIZE 64 /* an icon word, as the path column can hold */

/* What the rules carry from one entry line to the next: the icon table
   and its counters, the EXM numbering and the entry counts. SET builds
   its menu with one; GET replays the lines it writes on one of its own. */
struct builder_state {
  char icon_table[ICON_MAX][ICON_NAME_SIZE]; /* icon file names by slot */
  int icon_count;   /* slots in use */
  int next_icon_id; /* number of the next new icon slot */
  int next_exm_id;  /* last EXM number handed out */
  int rom_count;    /* built-in entries */
  int exm_count;    /* numbered EXM entries */
};

/* The state before the first line. */
void builder_start(struct builder_state *state);

/* What building one line found worth telling, in the order SET tells it. */
struct build_notes {
  /* The path's word holds no '.', '\', '/' or ':' and is no built-in
     key: no program file DOS can start, most likely a key mistyped. */
  int no_such_key;
  int bad_option;          /* the option column held none of " PpSs" */
  int no_icon_room;        /* a 23rd distinct icon file */
  int exm_numbers_used_up; /* EXM, but all 19 numbers are given */
  int listed;              /* a name-list line is due, for `list_drive` */
  char list_drive[3];      /* the path's drive, upper case, "" for none */
};

/* Builds `e` from `fields`, carrying icon slots, EXM numbers and counts in
   `state`. */
void build_entry(const struct entry_fields *fields,
                 struct builder_state *state, struct entry_record *e,
                 struct build_notes *notes);

/* Gives `word` ("" for none) its icon number in `state`: each distinct
   icon file named gets a slot and the number -(slot + 1), in the order
   first named. 0 for none, or when all 22 slots are taken (then
   `*no_room` is set). */
int register_icon(struct builder_state *state, const char *word,
                  int *no_room);

/* Splits a DOS path the standard way: the drive is the first two
   characters when the second is ':'; the extension runs from the last '.'
   of the last component (after the last '\' or '/') to the end. `drive`
   gets at most 2 characters, `*ext` the extension or "". */
void split_dos_path(const char *path, char drive[3], const char **ext);

#endif
