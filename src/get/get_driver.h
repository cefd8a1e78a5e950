/* The GET command. */
#ifndef KIVRO_GET_DRIVER_H
#define KIVRO_GET_DRIVER_H

#include "system/compiler.h"

#include "get/get_run.h"

/* Appends the entries of C:\_DAT\APPMGR.DAT to KIVRO.CFG under a heading
   line and writes the icons they use to icon00.icn, icon01.icn, ... in
   the current directory. Never changes the data file; a run that fails
   leaves KIVRO.CFG as it found it.
   Returns 0, or the error number of the failing step after its message:
   KIVRO.CFG cannot be opened, locked, read, written or closed, or is the
   data file itself; APPMGR.DAT cannot be opened or read, or ends inside
   its header, a record or an icon block a line refers to; an icon file
   cannot be looked at, created, written or closed. */
int cvtap(void);

/* The same on a run the caller holds, which shows afterwards what the run
   found (the read-back report). */
int cvtap_run(struct get_run *run);

#endif
