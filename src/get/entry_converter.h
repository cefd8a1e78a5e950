// Turns the records of APPMGR.DAT back into KIVRO.CFG entry lines for GET.
#pragma once

#include <cstddef>

// GET's icon files are "icon%02d.icn", numbered 0 to 9999 so that each
// name is a DOS name (eight characters, a dot, three).
constexpr int ICON_FILE_LAST = 9999;
constexpr size_t ICON_FILE_NAME_SIZE = 24;  // room for any int

// The name of GET's icon file number `n` into `file` (ICON_FILE_NAME_SIZE
// bytes).
void icon_file_name(int n, char* file, size_t cap);

// Reads the next record into `ebuff` and appends its entry line to
// `cfg_out`; built-in entries get their key back, entries with an icon of
// their own the name of the icon file GET writes for it: for each new
// icon, the first file from the previous icon's number on that is absent
// or holds that image already, so that no other file is written over. The line is then
// read back as SET reads it; when the entry would not come back the same,
// the reason is kept for GET's report. `index` is the record's number
// from 0, for messages and the report.
// Returns 0; the error number after "convert_entry: could not read ..."
// when the read fails; EIO after its message when the file ends inside the
// record; the error number after "convert_entry: could not write ..." when
// the line cannot be written.
[[nodiscard]] int convert_entry(int index);

// Prints "cvtap: entry N will not read back the same: ..." for each entry
// whose line would not bring it back, in file order.
void print_read_back_report();
