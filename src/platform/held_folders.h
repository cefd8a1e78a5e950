// The folders a run holds, and the walk that finds where a DOS path leads
// through them: every folder a path passes through is opened once,
// relative to the handle of the folder that holds it, and kept for the
// rest of the run, and a path on a drive stays inside the drive's folder
// whatever links it meets. The paths are mapped by dos_path.h.
//
// The host's process-wide state, and its one reset: dos_paths_fixed,
// which sys_start calls once at the start of every run, lets go of what
// an earlier run of the process held or kept, all of it:
// - the held folders and the folders a run has named (here);
// - the run's mapping, its settings and current drive (run_drives(),
//   dos_path.cc);
// - what the host keeps of its folders (host_paths_fixed): the case
//   listings of the POSIX hosts (case_listing-posix.cc), the folder
//   handles of Windows, pinned from then on (folder_handles-win32.cc).
#pragma once

#include "platform/dos_path.h"

// From now on the current directory and the drive folders are taken not
// to change: where the current directory lies among the drives is found
// once, at the first path that needs it (the program calls this at its
// start; a test that moves between folders does not). Called again, it
// lets go of the folders held since, and of their listings: a process
// that runs one command after another starts each so.
void dos_paths_fixed();

// Whether a link at a path's last name is what the caller works on (it
// is replaced, renamed or removed) or what it leads to (it is read).
enum class LinkAtEnd { REPLACED, FOLLOWED };

// Where a DOS path leads: a name in a folder the run holds. `dir` is the
// folder's handle, kept for the rest of the run, and `name` the last
// component as the folder spells it (found whatever its case; as written
// when nothing has it); "." for a drive's folder or the current directory
// itself. `follow`: the system may follow a link at the name (a path on no
// drive); on a drive it never does.
struct HostName {
  int dir = -1;
  char name[HOST_PATH_MAX];  // set by dos_locate, which every user calls
  bool follow = false;
};

// Finds where `dos` leads (run_drives().map), opening each folder on the
// way through the handle of the one before it. A path on a drive stays
// inside the drive's folder: a link on the way, or at the end when
// `at_end` is FOLLOWED, is followed only while it leads to something
// inside; one that leads out makes the path one that does not exist
// (ENOENT). A folder on the way that does not exist is ENOENT too; a last
// name that does not exist is found, to be created. Returns 0 or the
// error number.
[[nodiscard]] int dos_locate(const char* dos, LinkAtEnd at_end, HostName* out);

// The held handle of the folder `dos` names (a link to it followed, where
// dos_locate follows one): ENOENT when nothing is there, ENOTDIR when it is
// no folder.
[[nodiscard]] int dos_folder(const char* dos, int* dir);
