// Reading KIVRO.CFG for SET: the scan for entry lines, the counting pass
// and the positional reading of one entry line's fields. Works on `cfg_in`
// and `cur`: every routine starts with `cur` holding the first character
// of the line to look at.
#pragma once

#include <cstdint>

// The whole first pass from the start of the file: the number of entry
// lines, counted wide and not capped (the caller caps it to 38). Lines
// already in the read buffer are looked at as a whole; the rest one
// character at a time.
uint32_t count_entry_lines();

// Second pass, before the next character is read: passes over the lines
// ahead that are no entry lines, counting them in `line_no`, as the scan
// in read_entry_line would.
void pass_other_lines();

// The fields of the entry line just read (name, path column and comment go
// straight into `ebuff`).
struct EntryLine {
  uint16_t code;
  int option;
  char path_column[64];
};

// Second pass: finds the next entry line from the line in `cur`, advances
// `line_no` over every line passed, and reads the line's fields into
// `line` and `ebuff`. Returns false when the file ends (or a read fails)
// before an entry line is found.
bool read_entry_line(EntryLine& line);
