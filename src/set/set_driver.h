// The SET command.
#pragma once

// Builds C:\_DAT\APPMGR.TMP from KIVRO.CFG and the icon files it names,
// writes the EXM name lists and installs the new file as APPMGR.DAT,
// keeping the old one as APPMGR.BAK.
// Returns 0, or the error number of the failing step after its message:
// KIVRO.CFG cannot be opened or read; APPMGR.TMP cannot be created,
// written, flushed or closed; C:\_DAT\APNAME.LST cannot be created; the
// install cannot keep the old file or put the new one in place. On every
// failure APPMGR.DAT is left exactly as it was.
[[nodiscard]] int kivro();
