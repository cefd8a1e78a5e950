/* The entry builder and the icon numbers. */
#include "rules/entry_builder.h"

#include <string.h>

#include "system/compiler.h"

#include "formats/rom_table.h"
#include "system/ascii_case.h"

static void to_lower(char *s) {
  for (; *s; ++s) *s = ascii_lower(*s);
}

static void to_upper(char *s) {
  for (; *s; ++s) *s = ascii_upper(*s);
}

void builder_start(REGISTER struct builder_state *state) {
  memset(state, 0, sizeof *state);
  state->next_icon_id = -1;
  state->next_exm_id = EXM_ID_BASE;
}

int register_icon(REGISTER struct builder_state *state, const char *word,
                  int *no_room) {
  char *slot;
  int k, number;
  *no_room = 0;
  if (*word == '\0') return 0;
  for (k = 0; k < ICON_MAX; ++k)
    if (strcmp(state->icon_table[k], word) == 0) return -(k + 1);
  if (state->icon_count >= ICON_MAX) {
    *no_room = 1;
    return 0;
  }
  slot = state->icon_table[state->icon_count];
  strncpy(slot, word, ICON_NAME_SIZE - 1);
  slot[ICON_NAME_SIZE - 1] = '\0';
  number = state->next_icon_id;
  --state->next_icon_id;
  ++state->icon_count;
  return number;
}

static unsigned option_flags(char option, int *bad) {
  *bad = 0;
  switch (option) {
    case ' ': return 0;
    case 'P': case 'p': return FLAG_P;
    case 'S': case 's': return FLAG_S | FLAG_P;
    default: *bad = 1; return 0;
  }
}

/* Cuts the path column into the program path (with any spaces before it)
   and the icon word; the rest is dropped. The path goes into `e->path`,
   zero-filled behind its end, so the record depends on nothing but it. */
static void split_path_column(const char *column, struct entry_record *e,
                              char *icon_word) {
  unsigned i = 0, n = 0;
  while (column[i] == ' ') ++i;
  while (column[i] != '\0' && column[i] != ' ') ++i;
  memset(e->path, 0, sizeof e->path);
  memcpy(e->path, column, i);
  while (column[i] == ' ') ++i;
  while (column[i + n] != '\0' && column[i + n] != ' ') ++n;
  memcpy(icon_word, column + i, n);
  icon_word[n] = '\0';
}

/* Whether the path `path` (its word after any spaces) names neither a
   built-in application nor a file: a word without an extension, folder
   or drive, and no key. A key after spaces counts as a key: the spaces
   have a message of their own. */
static int names_nothing(const char *path) {
  const char *p;
  while (*path == ' ') ++path;
  for (p = path; *p != '\0'; ++p)
    if (*p == '.' || *p == '\\' || *p == '/' || *p == ':') return 0;
  return find_rom_by_key(path) == 0;
}

static void classify_path(REGISTER struct builder_state *state, struct entry_record *e,
                          struct build_notes *notes) {
  char drive[3], cut[5];
  const char *ext;
  e->app_id = APP_ID_NONE;
  split_dos_path(e->path, drive, &ext);
  memset(cut, 0, sizeof cut);
  strncpy(cut, ext, 4);
  to_upper(cut);
  if (strcmp(cut, ".EXM") == 0) {
    e->flags |= FLAG_EXM;
    if (state->next_exm_id < EXM_ID_LAST) {
      ++state->exm_count;
      ++state->next_exm_id;
      e->app_id = state->next_exm_id;
      notes->listed = 1;
      strcpy(notes->list_drive, drive);
      to_upper(notes->list_drive);
    } else {
      notes->exm_numbers_used_up = 1;
    }
  }
  if (e->app_id == APP_ID_NONE) e->code = CODE_NOT_NUMBERED;
}

void split_dos_path(const char *path, char drive[3], const char **ext) {
  const char *last = path, *p, *dot;
  drive[0] = '\0';
  if (path[0] != '\0' && path[1] == ':') {
    drive[0] = path[0];
    drive[1] = ':';
    drive[2] = '\0';
  }
  for (p = path; *p; ++p)
    if (*p == '\\' || *p == '/') last = p + 1;
  dot = strrchr(last, '.');
  *ext = dot != 0 ? dot : path + strlen(path);
}

void build_entry(REGISTER const struct entry_fields *fields,
                 struct builder_state *state, struct entry_record *e,
                 struct build_notes *notes) {
  char icon_word[PATH_COLUMNS + 1];
  const struct rom_row *row;
  int icon_number;
  memset(notes, 0, sizeof *notes);
  e->lead = 0;
  e->code = fields->code;
  e->flags = option_flags(fields->option, &notes->bad_option);
  memcpy(e->name, fields->name, sizeof e->name);
  memcpy(e->comment, fields->comment, sizeof e->comment);
  split_path_column(fields->path_column, e, icon_word);
  icon_number = register_icon(state, icon_word, &notes->no_icon_room);
  e->category = CATEGORY_OWN_ICON;
  to_lower(e->path);

  row = find_rom_by_key(e->path);
  if (row != 0) {
    ++state->rom_count;
    e->category = row->category;
    e->app_id = row->app_id;
    memset(e->path, 0, sizeof e->path);
    e->icon_id = 0;
    if (e->name[0] == '\0') {
      memset(e->name, 0, sizeof e->name);
      strcpy(e->name, row->name);
    }
    return;
  }
  if (e->path[0] != '\0') {
    notes->no_such_key = names_nothing(e->path);
    classify_path(state, e, notes);
  } else {
    e->app_id = APP_ID_NONE; /* a blank path column names no program */
  }
  if (icon_number == 0) e->category = CATEGORY_STANDARD_ICON;
  e->icon_id = icon_number;
}
