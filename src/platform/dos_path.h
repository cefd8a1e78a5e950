// Turns the DOS paths the tool speaks (C:\_DAT\APPMGR.DAT, A:\APNAME.LST,
// icons\a.icn) into paths on the host, and finds existing files whatever
// the case of their names, as DOS does.
#pragma once

#include <cstddef>

// Longest host path the tool builds, terminator included.
constexpr size_t HOST_PATH_MAX = 4096;

// Maps `dos` to a host path in `out` (capacity `cap`).
// Drive X: is $KIVRO_DRIVE_X when set, else folder X inside $KIVRO_ROOT
// (default: the current directory). A path without a drive that begins
// with '\' or '/' is on the current drive, the one whose folder holds the
// current directory, else C:; any other path without a drive is a host
// path relative to the current directory.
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
