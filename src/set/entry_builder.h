// Turns one entry line of KIVRO.CFG into `ebuff`: a built-in application
// named by its key, an EXM application (numbered and listed in a name
// list) or another program given by its path, with its icon number.
#pragma once

// Reads the next entry line and fills `ebuff` from it. Returns false, with
// `ebuff` untouched, when the file ends before an entry line is found.
// Problems of the line (a bad option, no icon room, EXM numbers used up, a
// failed name-list write) are reported and the entry is still built.
bool set_ebuff();

// Splits a DOS path the standard way: the drive is the first two
// characters when the second is ':'; the extension runs from the last '.'
// of the last component (after the last '\' or '/') to the end.
// `drive` gets at most 2 characters, `ext` the extension or "".
void split_dos_path(const char* path, char drive[3], const char** ext);
