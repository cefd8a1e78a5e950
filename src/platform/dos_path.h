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
// start; a test that moves between folders does not).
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

// Replaces each component after the first `fixed` characters of `path`
// that does not exist as written by an existing entry whose name differs
// only in ASCII case, if there is one. Returns 0, or the error number when
// a directory on the way cannot be read (so that nothing is created beside
// a file that merely could not be seen).
[[nodiscard]] int resolve_case(char* path, size_t fixed);

// Whether a link at a path's last name is what the caller works on (it
// is replaced, renamed or removed) or what it leads to (it is read).
enum class LinkAtEnd { REPLACED, FOLLOWED };

// Both of the above: the host path to open, create, delete or rename for
// `dos`. A path on a drive stays inside the drive's folder: a link that
// leads out of it (on the way, or at the end when `at_end` is FOLLOWED)
// makes the path one that does not exist. Returns 0 or the error number
// (ENOENT for such a path).
[[nodiscard]] int dos_to_host(const char* dos, char* out, size_t cap,
                              LinkAtEnd at_end);

// The host folder of the drive `dos` names (X: at its start) in `out`, ""
// when it names none. Returns 0, or ENAMETOOLONG.
[[nodiscard]] int dos_drive_folder(const char* dos, char* out, size_t cap);
