// Putting a newly written data file and its name lists in place.
#pragma once

#include "set/set_run.h"

// Makes the flushed `run.data` (APPMGR.TMP) the data file APPMGR.DAT,
// keeping the previous APPMGR.DAT (if any) as APPMGR.BAK through
// `run.backup`, then puts the flushed name lists in place. At every
// instant, power loss included, APPMGR.DAT is either the whole old data or
// the whole new data, and APPMGR.BAK the whole previous backup or the
// whole old data file:
//   1. the old file is kept under APPMGR.BKT (a hard link, or a flushed
//      copy where the file system has none), which one rename puts over
//      APPMGR.BAK; the folder is flushed;
//   2. one rename puts APPMGR.TMP in place; the folder is flushed;
//   3. each list is renamed over its APNAME.LST, and both folders flushed,
//      so that a list is never newer than the data file.
// Returns 0, or the error number after a "kivro: ..." message. A failure
// in step 1 or 2 leaves APPMGR.DAT untouched and the new data in
// APPMGR.TMP (APPMGR.BAK then holds the data file still in place, once
// step 1 has renamed it); a failure in step 3 says that the new data file
// is in place, and leaves the list not yet moved under its temporary name.
[[nodiscard]] int install_data_file(SetRun& run);
