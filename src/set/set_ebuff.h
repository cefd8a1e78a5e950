// One entry of SET: the next entry line of KIVRO.CFG read, built into the
// record by the entry rules, its problems told and its name-list line
// written.
#pragma once

#include "set/set_run.h"

// Reads the next entry line of `run.cfg_in` and builds `run.ebuff` from it
// in `run.rules`, printing the messages of the lines on the way and of the
// line itself and writing its name-list line. Returns false, with the
// record untouched, when the file ends before an entry line is found.
// Problems of the line (fields out of place, a bad option, no icon room,
// EXM numbers used up) are reported and the entry is still built;
// `*list_err` receives the error number of a name-list write that failed
// (after its message), else 0.
bool set_ebuff(SetRun& run, int* list_err);
