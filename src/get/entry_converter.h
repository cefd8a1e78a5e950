// Turns the records of APPMGR.DAT back into KIVRO.CFG entry lines for GET.
#pragma once

#include <cstdint>

// The icon number that GET slot `k` stands for.
int16_t icon_slot_number(int k);

// Reads the next record into `ebuff` and appends its entry line to
// `cfg_out`; built-in entries get their key back, entries with an icon of
// their own the name of the icon file GET writes for it. `index` is the
// record's number, for messages.
// Returns 0; the error number after "convert_entry: could not read ..."
// when the read fails; EIO after its message when the file ends inside the
// record; the error number after "convert_entry: could not write ..." when
// the line cannot be written.
int convert_entry(int index);
