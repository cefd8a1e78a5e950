// The entry builder: one entry line's fields to an entry record.
#include "rules/entry_builder.h"

#include <cstring>

#include "formats/rom_table.h"
#include "platform/ascii_case.h"
#include "rules/icon_registration.h"

namespace {

// The highest number handed out: with 37 given last the test below passes and 38 is given, after
// which it fails.
constexpr int16_t EXM_ID_LAST = 38;

void to_lower(char* s) {
  for (; *s; ++s) *s = ascii_lower(*s);
}

void to_upper(char* s) {
  for (; *s; ++s) *s = ascii_upper(*s);
}

uint16_t option_flags(char option, bool* bad) {
  *bad = false;
  switch (option) {
    case ' ': return 0;
    case 'P': case 'p': return FLAG_P;
    // S brings P with it, so a record built here never has S alone.
    case 'S': case 's': return FLAG_S | FLAG_P;
    default: *bad = true; return 0;
  }
}

// Cuts the path column into the program path (with any spaces before it)
// and the icon word; the rest is dropped. The path goes into `e.path`,
// zero-filled behind its end, so the record depends on nothing but it.
void split_path_column(const char* column, EntryRecord& e, char* icon_word) {
  size_t i = 0;
  while (column[i] == ' ') ++i;
  while (column[i] != '\0' && column[i] != ' ') ++i;
  memset(e.path, 0, sizeof e.path);
  // `i` counts the leading spaces too: "  a:\x.exe b.icn" copies 10 bytes, spaces included, and
  // leaves "b.icn" as the icon word.
  memcpy(e.path, column, i);
  while (column[i] == ' ') ++i;
  size_t n = 0;
  while (column[i + n] != '\0' && column[i + n] != ' ') ++n;
  memcpy(icon_word, column + i, n);
  icon_word[n] = '\0';
}

void classify_path(BuilderState& state, EntryRecord& e, BuildNotes& notes) {
  e.app_id = APP_ID_NONE;
  char drive[3];
  const char* ext;
  split_dos_path(e.path, drive, &ext);
  char cut[5] = {};
  // Four characters at most are compared, so ".exmx" counts as ".EXM" too; the fifth byte of `cut`
  // stays zero and ends the string.
  strncpy(cut, ext, 4);
  to_upper(cut);
  if (strcmp(cut, ".EXM") == 0) {
    e.flags |= FLAG_EXM;
    if (state.next_exm_id < EXM_ID_LAST) {
      ++state.exm_count;
      ++state.next_exm_id;
      e.app_id = state.next_exm_id;
      notes.listed = true;
      strcpy(notes.list_drive, drive);
      to_upper(notes.list_drive);
    } else {
      notes.exm_numbers_used_up = true;
    }
  }
  // Reached with no number both by a path that is not EXM and by an EXM path once the numbers are
  // used up; either way the code from the line is replaced.
  if (e.app_id == APP_ID_NONE) e.code = CODE_NOT_NUMBERED;
}

}  // namespace

void split_dos_path(const char* path, char drive[3], const char** ext) {
  drive[0] = '\0';
  if (path[0] != '\0' && path[1] == ':') {
    drive[0] = path[0];
    drive[1] = ':';
    drive[2] = '\0';
  }
  // The dot is sought after the last separator, so that one in a folder name is not taken:
  // "a:\x.y\prog" has the extension "".
  const char* last = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') last = p + 1;
  const char* dot = strrchr(last, '.');
  *ext = dot != nullptr ? dot : path + strlen(path);
}

void build_entry(const EntryFields& fields, BuilderState& state, EntryRecord& e,
                 BuildNotes& notes) {
  notes = BuildNotes();
  e.lead = 0;
  e.code = fields.code;
  e.flags = option_flags(fields.option, &notes.bad_option);
  memcpy(e.name, fields.name, sizeof e.name);
  memcpy(e.comment, fields.comment, sizeof e.comment);
  static_assert(sizeof e.name == sizeof fields.name, "");
  static_assert(sizeof e.comment == sizeof fields.comment, "");
  char icon_word[PATH_COLUMNS + 1];
  split_path_column(fields.path_column, e, icon_word);
  // Done before the built-in test, so an icon word on a built-in's line can still take a slot,
  // although that record gets icon number 0.
  int16_t icon_number = register_icon(state, icon_word, &notes.no_icon_room);
  e.category = CATEGORY_OWN_ICON;
  // Comes after the icon word is cut off, which therefore keeps its case, and before the key
  // lookup, which sees the lowered path.
  to_lower(e.path);

  if (const RomRow* row = find_rom_by_key(e.path)) {
    ++state.rom_count;
    e.category = row->category;
    e.app_id = row->app_id;
    memset(e.path, 0, sizeof e.path);
    e.icon_id = 0;
    if (e.name[0] == '\0') {
      // Clears the whole field first, so no old bytes remain behind the table name.
      memset(e.name, 0, sizeof e.name);
      strcpy(e.name, row->name);
    }
    return;
  }
  if (e.path[0] != '\0')
    classify_path(state, e, notes);
  else
    e.app_id = APP_ID_NONE;  // a blank path column names no program
  if (icon_number == 0) e.category = CATEGORY_STANDARD_ICON;
  e.icon_id = icon_number;
}

