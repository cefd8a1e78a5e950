// Turns the records of APPMGR.DAT back into KIVRO.CFG entry lines for GET.
#pragma once

#include "get/get_run.h"

// Reads the next record of `run.data_fd` into `run.ebuff` and appends its
// entry line to `run.cfg_out`; built-in entries get their key back,
// entries with an icon of their own the name of the icon file GET writes
// for it (icon_files.h). The line is then read back as SET reads it; when
// the entry would not come back the same, the reason is kept for GET's
// report. `index` is the record's number from 0, for messages and the
// report.
// Returns 0; the error number after "convert_entry: could not read ..."
// when the read fails; EIO after its message when the file ends inside the
// record; the error number after "convert_entry: could not write ..." when
// the line cannot be written, or after the icon files' messages.
[[nodiscard]] int convert_entry(GetRun& run, int index);

// Prints "cvtap: entry N will not read back the same: ..." for each entry
// whose line would not bring it back, in file order.
void print_read_back_report(GetRun& run);
