// Turns the fields of one entry line into an entry record: a built-in
// application named by its key, an EXM application (numbered, with a line
// due in a name list) or another program given by its path, with its icon
// number. Pure: no file, no message, so that SET builds with it and GET
// replays the lines it writes on it exactly as SET will read them.
#pragma once

#include "formats/config_layout.h"
#include "formats/entry_record.h"
#include "rules/builder_state.h"

// What building one line found worth telling, in the order SET tells it.
struct BuildNotes {
  bool bad_option = false;   // the option column held none of " PpSs"
  bool no_icon_room = false;  // a 23rd distinct icon file
  bool exm_numbers_used_up = false;  // EXM, but all 19 numbers are given
  bool listed = false;  // a name-list line is due, for drive `list_drive`
  char list_drive[3] = {};  // the path's drive, upper case, "" for none
};

// Builds `e` from `fields`, carrying icon slots, EXM numbers and counts in
// `state`.
void build_entry(const EntryFields& fields, BuilderState& state,
                 EntryRecord& e, BuildNotes& notes);

// Splits a DOS path the standard way: the drive is the first two
// characters when the second is ':'; the extension runs from the last '.'
// of the last component (after the last '\' or '/') to the end.
// `drive` gets at most 2 characters, `ext` the extension or "".
void split_dos_path(const char* path, char drive[3], const char** ext);
