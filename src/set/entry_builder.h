// Turns one entry line of KIVRO.CFG into an entry record: a built-in
// application named by its key, an EXM application (numbered and listed in
// a name list) or another program given by its path, with its icon number.
#pragma once

#include "formats/config_layout.h"
#include "formats/entry_record.h"
#include "state/program_state.h"

// What building one line found worth telling, in the order SET tells it.
struct BuildNotes {
  bool bad_option = false;   // the option column held none of " PpSs"
  bool no_icon_room = false;  // a 23rd distinct icon file
  bool exm_numbers_used_up = false;  // EXM, but all 19 numbers are given
  bool listed = false;  // a name-list line is due, for drive `list_drive`
  char list_drive[3] = {};  // the path's drive, upper case, "" for none
};

// Builds `e` from `fields`, carrying icon slots, EXM numbers and counts in
// `state`. Touches no file and prints nothing, so that GET can replay the
// lines it writes exactly as SET will read them.
void build_entry(const EntryFields& fields, SetState& state, EntryRecord& e,
                 BuildNotes& notes);

// SET: reads the next entry line of `cfg_in` and builds `ebuff` from it in
// `set_state`, printing the line's messages and writing its name-list
// line. Returns false, with `ebuff` untouched, when the file ends before an
// entry line is found. Problems of the line (fields out of place, a bad
// option, no icon room, EXM numbers used up) are reported and the entry is
// still built; `*list_err` receives the error number of a name-list write
// that failed (after its message), else 0.
bool set_ebuff(int* list_err);

// Splits a DOS path the standard way: the drive is the first two
// characters when the second is ':'; the extension runs from the last '.'
// of the last component (after the last '\' or '/') to the end.
// `drive` gets at most 2 characters, `ext` the extension or "".
void split_dos_path(const char* path, char drive[3], const char** ext);
