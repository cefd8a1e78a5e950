// Turns the DOS paths the tool speaks (C:\_DAT\APPMGR.DAT, A:\APNAME.LST,
// icons\a.icn) into paths on the host: strings only. What it reads of the
// host, the settings KIVRO_ROOT and KIVRO_DRIVE_X and where the current
// directory lies among the drives' folders, comes through a DriveHost, so
// that a test maps paths with no file system at all; the run's mapping
// reads the host's own (host_fs.h). Finding what a mapped path leads to
// is held_folders.h's.
#pragma once

#include <cstddef>

// Longest host path the tool builds, terminator included.
constexpr size_t HOST_PATH_MAX = 4096;

// What the mapping reads of the host: calls as host_fs.h's of the same
// names (host_getenv, host_real_path, host_exists).
struct DriveHost {
  int (*getenv)(const char* name, char* out, size_t cap);
  int (*real_path)(const char* path, char* out, size_t cap);
  int (*exists)(const char* path, bool* exists);
};

// The mapping of DOS paths over the settings and folders `host` reads,
// with what it keeps of them once its paths are fixed.
class DosDrives {
 public:
  explicit constexpr DosDrives(const DriveHost& host) : host_(host) {}

  // From now on the settings and the current directory are taken not to
  // change: each setting is read once, and where the current directory
  // lies among the drives is found once, at the first path that needs it.
  // Called again, what was kept goes and is read anew. Until it is first
  // called (a test that moves between folders), each path reads them
  // again.
  void fix();
  bool fixed() const { return fixed_; }

  // Maps `dos` to a host path in `out` (capacity `cap`).
  // Drive X: is $KIVRO_DRIVE_X when set, else folder X inside $KIVRO_ROOT
  // (default: the current directory). The current drive is the one whose
  // folder holds the current directory. A path without a drive that
  // begins with '\' or '/' is on the current drive, else C:; any other
  // path without a drive is on the current drive, relative to the current
  // directory there, or, when the current directory lies on no drive, a
  // host path relative to it. `X:NAME` is relative to the current
  // directory when it lies on drive X, else to X's root.
  // Backslashes become slashes. `*fixed` receives the length of the
  // leading part that names the drive folder as the user gave it, which
  // is taken as it stands; the components after it are DOS names.
  // `*drive_end` the length of the part that names the drive's folder, 0
  // for a path on no drive.
  // Returns 0, or ENAMETOOLONG when the result does not fit.
  [[nodiscard]] int map(const char* dos, char* out, size_t cap, size_t* fixed,
                        size_t* drive_end);

  // The host folder of the drive `dos` names (X: at its start) in `out`,
  // "" when it names none. Returns 0, or ENAMETOOLONG.
  [[nodiscard]] int drive_folder(const char* dos, char* out, size_t cap);

 private:
  // A setting (KIVRO_DRIVE_X or KIVRO_ROOT) as read once its paths are
  // fixed.
  struct Setting {
    bool read = false;
    int err = 0;
    char value[HOST_PATH_MAX] = {};
  };
  // Where the current directory lies among the drives: the drive whose
  // folder holds it (the innermost, when drive folders lie one inside
  // another), 0 for none, and its path inside that folder ("" at the
  // drive's root, '/' between its names).
  struct HereOnDrive {
    char letter = 0;
    char rel[HOST_PATH_MAX] = {};
  };

  int setting(const char* name, char* out, size_t cap);
  int map_drive_path(const char* dos, char* out, size_t cap, size_t* fixed,
                     size_t* drive_end);
  void find_here(HereOnDrive* found);
  const HereOnDrive& here_on_drive();
  char current_drive();

  const DriveHost& host_;
  bool fixed_ = false;
  Setting settings_[27];  // KIVRO_DRIVE_A to _Z, then KIVRO_ROOT
  bool here_found_ = false;
  HereOnDrive here_kept_;
  HereOnDrive here_scratch_;  // found again at each path, until fixed
};

// The run's mapping: the host's own settings and folders.
DosDrives& run_drives();

// run_drives().map without its drive end.
[[nodiscard]] int map_dos_path(const char* dos, char* out, size_t cap, size_t* fixed);
