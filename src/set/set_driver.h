/* The SET command. */
#ifndef KIVRO_SET_DRIVER_H
#define KIVRO_SET_DRIVER_H

#include "system/compiler.h"

/* Builds C:\_DAT\APPMGR.TMP from KIVRO.CFG and the icon files it names,
   writes the EXM name lists and installs the new file as APPMGR.DAT,
   keeping the old one as APPMGR.BAK, holding C:\_DAT for this run alone.
   Returns 0, or the error number of the failing step after its message:
   C:\_DAT is in use by another run or cannot be locked; KIVRO.CFG cannot
   be opened, locked or read; APPMGR.TMP or a name list cannot be
   created, written, flushed or closed; standard output cannot be
   written; the install fails. A failure before the install leaves every
   file as it was and removes what the run made. */
int kivro(void);

#endif
