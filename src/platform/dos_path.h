// Turns the DOS paths the tool speaks (C:\_DAT\APPMGR.DAT, A:\APNAME.LST,
// icons\a.icn) into paths on the host, and finds existing files whatever
// the case of their names, as DOS does.
#pragma once

#include <cstddef>

// Longest host path the tool builds, terminator included.
constexpr size_t HOST_PATH_MAX = 4096;

// From now on the current directory and the drive folders are taken not
// to change: where the current directory lies among the drives is found
// once, at the first path that needs it (the program calls this at its
// start; a test that moves between folders does not). Called again, it
// lets go of the folders held since, and of their listings: a process
// that runs one command after another starts each so.
void dos_paths_fixed();

// Maps `dos` to a host path in `out` (capacity `cap`).
// Drive X: is $KIVRO_DRIVE_X when set, else folder X inside $KIVRO_ROOT
// (default: the current directory). The current drive is the one whose
// folder holds the current directory. A path without a drive that begins
// with '\' or '/' is on the current drive, else C:; any other path without
// a drive is on the current drive, relative to the current directory
// there, or, when the current directory lies on no drive, a host path
// relative to it. `X:NAME` is relative to the current directory when it
// lies on drive X, else to X's root.
// Backslashes become slashes. `*fixed` receives the length of the leading
// part that names the drive folder as the user gave it, which is taken as
// it stands; the components after it are DOS names.
// Returns 0, or ENAMETOOLONG when the result does not fit.
[[nodiscard]] int map_dos_path(const char* dos, char* out, size_t cap, size_t* fixed);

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

// Finds where `dos` leads (map_dos_path), opening each folder on the way
// through the handle of the one before it. A path on a drive stays inside
// the drive's folder: a link on the way, or at the end when `at_end` is
// FOLLOWED, is followed only while it leads to something inside; one that
// leads out makes the path one that does not exist (ENOENT). A folder on
// the way that does not exist is ENOENT too; a last name that does not
// exist is found, to be created. Returns 0 or the error number.
[[nodiscard]] int dos_locate(const char* dos, LinkAtEnd at_end, HostName* out);

// The held handle of the folder `dos` names (a link to it followed, where
// dos_locate follows one): ENOENT when nothing is there, ENOTDIR when it is
// no folder.
[[nodiscard]] int dos_folder(const char* dos, int* dir);

// The host folder of the drive `dos` names (X: at its start) in `out`, ""
// when it names none. Returns 0, or ENAMETOOLONG.
[[nodiscard]] int dos_drive_folder(const char* dos, char* out, size_t cap);
