// The hosts' tables of the system interface, one per drive
// (drive_tables.cc), over the hosts' calls (system-host.cc).
#pragma once

#include "system/system.h"

// The hosts' calls, in system.h's order; the capabilities are each
// drive's.
extern const sys_table HOST_CALLS;

// Lets go of the tables of an earlier run, whose capabilities each run
// finds anew: called by sys_start.
void forget_drives();
