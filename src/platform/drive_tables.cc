// The hosts' tables of the system interface, one per drive (system.h):
// each a copy of the hosts' calls (HOST_CALLS, system-host.cc) with the
// capabilities of the file system that holds the drive's folder, found at
// the first call of a run that names the drive. sys_drive gives them to
// the core.
#include "platform/drive_tables.h"

#include <cstring>

#include "platform/dos_path.h"
#include "platform/host_fs.h"
#include "system/ascii_case.h"

namespace {

// What the hosts can do, but for what a drive's file system cannot.
unsigned host_caps() {
  unsigned caps = SYS_RENAME_REPLACES | SYS_HARD_LINKS | SYS_SHARED_LENGTH |
                  SYS_OTHER_PROGRAMS;
  if (host_folders_flush()) caps |= SYS_FOLDER_FLUSH;
  if (host_removes_open_files()) caps |= SYS_UNLINK_OPEN;
  return caps;
}

// What the file system of the drive `dos` is on can do, found from the
// drive's folder (the current folder for a name without a letter): a FAT
// card beside an ext4 C: gives no file a second name. A folder that
// cannot be asked is taken to be like the host's others: a link refused
// there is copied (sys_link's ENOSYS).
unsigned drive_caps(const char* dos) {
  unsigned caps = host_caps();
  char folder[HOST_PATH_MAX];
  if (dos == nullptr || run_drives().drive_folder(dos, folder, sizeof folder) != 0 ||
      folder[0] == '\0')
    strcpy(folder, ".");
  if (!host_path_links(folder)) caps &= ~static_cast<unsigned>(SYS_HARD_LINKS);
  return caps;
}


// A table per drive, A: to Z:, then the one of the current folder, for
// names without a letter: each filled at the first call of a run that
// names its drive, and found anew in each run (forget_drives, at
// sys_start). Calls on handles and the console, which name no drive, take
// the table of the run (RUN).
struct DriveTable {
  bool found = false;
  sys_table table{};
};
DriveTable drives[27];
DriveTable run;

const sys_table* host_drive(const char* dos) {
  if (dos == nullptr) {
    if (!run.found) {
      run.table = HOST_CALLS;
      run.table.caps = host_caps();
      run.found = true;
    }
    return &run.table;
  }
  int k = 26;
  if (dos[0] != '\0' && dos[1] == ':') {
    const char letter = ascii_upper(dos[0]);
    if (letter >= 'A' && letter <= 'Z') k = letter - 'A';
  }
  DriveTable& d = drives[k];
  if (!d.found) {
    d.table = HOST_CALLS;
    d.table.caps = drive_caps(k == 26 ? nullptr : dos);
    d.found = true;
  }
  return &d.table;
}

}  // namespace

void forget_drives() {
  for (DriveTable& d : drives) d.found = false;
}

const sys_table* (*sys_drive)(const char* dos) = host_drive;
