// The mapping of DOS paths onto host paths (dos_path.h): the drives'
// folders from the settings, the current drive, ".." kept inside a drive.
// Strings only: the host is read through the DriveHost it is given.
#include "platform/dos_path.h"

#include <cerrno>
#include <cstring>

#include "platform/ascii_case.h"
#include "platform/host_fs.h"

namespace {

bool append(char* out, size_t cap, size_t* len, const char* s, size_t n) {
  if (*len + n + 1 > cap) return false;
  memcpy(out + *len, s, n);
  *len += n;
  out[*len] = '\0';
  return true;
}

bool is_drive_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool has_drive(const char* dos) { return is_drive_letter(dos[0]) && dos[1] == ':'; }

bool is_rooted(const char* dos) { return dos[0] == '\\' || dos[0] == '/'; }

// True when host path `path` (made real) is `folder` or lies inside it.
bool inside(const char* path, const char* folder) {
  size_t n = strlen(folder);
  if (n == 1 && folder[0] == '/') return true;
  return strncmp(path, folder, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

// A path from drive `letter`'s root in `out`: "X:\" + `rel` (the current
// folder inside the drive) + "\" + `rest`. Returns false when it does not
// fit.
bool from_drive_root(char letter, const char* rel, const char* rest,
                     char* out, size_t cap) {
  size_t len = 0;
  const char head[4] = {letter, ':', '\\', '\0'};
  out[0] = '\0';
  return append(out, cap, &len, head, 3) &&
         append(out, cap, &len, rel, strlen(rel)) &&
         append(out, cap, &len, "\\", 1) &&
         append(out, cap, &len, rest, strlen(rest));
}

constexpr DriveHost HOST_READS = {host_getenv, host_real_path, host_exists};

DosDrives drives(HOST_READS);

}  // namespace

void DosDrives::fix() {
  for (Setting& kept : settings_) kept.read = false;
  fixed_ = true;
  here_found_ = false;
}

// The setting `name` (KIVRO_DRIVE_X or KIVRO_ROOT) into `out`: read once
// for the process once its paths are fixed, as every path a run maps asks
// for one.
int DosDrives::setting(const char* name, char* out, size_t cap) {
  Setting* kept = settings_;
  const size_t n = strlen(name);
  const int k = name[n - 2] == '_' ? ascii_upper(name[n - 1]) - 'A' : 26;
  if (!fixed_ || k < 0 || k > 26) return host_.getenv(name, out, cap);
  if (!kept[k].read) {
    kept[k].err = host_.getenv(name, kept[k].value, sizeof kept[k].value);
    kept[k].read = true;
  }
  if (kept[k].err != 0) return kept[k].err;
  if (strlen(kept[k].value) >= cap) return ENAMETOOLONG;
  strcpy(out, kept[k].value);
  return 0;
}

// Maps a path with a drive letter. `*fixed` as map; `*drive_end` the
// length of the part that names the drive's folder.
int DosDrives::map_drive_path(const char* dos, char* out, size_t cap,
                              size_t* fixed, size_t* drive_end) {
  size_t len = 0;
  out[0] = '\0';
  const char letter = ascii_upper(dos[0]);
  char var[] = "KIVRO_DRIVE_X";
  var[sizeof var - 2] = letter;
  char value[HOST_PATH_MAX];
  int err = setting(var, value, sizeof value);
  if (err != 0) return err;
  if (value[0] != '\0') {
    if (!append(out, cap, &len, value, strlen(value))) return ENAMETOOLONG;
    *fixed = len;
  } else {
    err = setting("KIVRO_ROOT", value, sizeof value);
    if (err != 0) return err;
    if (value[0] == '\0') strcpy(value, ".");
    if (!append(out, cap, &len, value, strlen(value))) return ENAMETOOLONG;
    *fixed = len;
    const char sub[2] = {'/', letter};
    if (!append(out, cap, &len, sub, 2)) return ENAMETOOLONG;
  }
  *drive_end = len;
  // The rest is a path inside the drive, and stays there: ".." at the
  // drive's root is the root, as on DOS, where C:\.. is C:\.
  const size_t root_end = len;
  for (const char* p = dos + 2; *p != '\0';) {
    while (*p == '\\' || *p == '/') ++p;
    const char* end = p;
    while (*end != '\0' && *end != '\\' && *end != '/') ++end;
    size_t n = static_cast<size_t>(end - p);
    if (n == 2 && p[0] == '.' && p[1] == '.') {
      while (len > root_end && out[len - 1] != '/') --len;
      if (len > root_end) --len;  // the slash before the component
      out[len] = '\0';
    } else if (n > 0 && !(n == 1 && p[0] == '.')) {
      if (!append(out, cap, &len, "/", 1) || !append(out, cap, &len, p, n))
        return ENAMETOOLONG;
    }
    p = end;
  }
  return 0;
}

void DosDrives::find_here(HereOnDrive* found) {
  found->letter = 0;
  found->rel[0] = '\0';
  char here[HOST_PATH_MAX], root[HOST_PATH_MAX];
  if (host_.real_path(".", here, sizeof here) != 0 ||
      host_.getenv("KIVRO_ROOT", root, sizeof root) != 0)
    return;
  if (root[0] == '\0') strcpy(root, ".");
  const size_t root_length = strlen(root);
  size_t best_length = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    // The drive's folder as map_drive_path finds it.
    char var[] = "KIVRO_DRIVE_X";
    var[sizeof var - 2] = letter;
    char folder[HOST_PATH_MAX], real[HOST_PATH_MAX];
    if (host_.getenv(var, folder, sizeof folder) != 0) continue;
    if (folder[0] == '\0') {
      if (root_length + 3 > sizeof folder) continue;
      memcpy(folder, root, root_length);
      folder[root_length] = '/';
      folder[root_length + 1] = letter;
      folder[root_length + 2] = '\0';
    }
    // A drive that is not there holds nothing; most letters are none,
    // and one look at the name tells that sooner than following it.
    bool there = false;
    if (host_.exists(folder, &there) != 0 || !there ||
        host_.real_path(folder, real, sizeof real) != 0)
      continue;
    size_t n = strlen(real);
    if (inside(here, real) && (found->letter == 0 || n > best_length)) {
      found->letter = letter;
      best_length = n;
      const char* rest = here + (n == 1 ? 0 : n);
      while (*rest == '/') ++rest;
      strcpy(found->rel, rest);
    }
  }
}

// The current directory among the drives: looked for at each path, or
// once for the process after fix().
const DosDrives::HereOnDrive& DosDrives::here_on_drive() {
  if (!fixed_) {
    find_here(&here_scratch_);
    return here_scratch_;
  }
  if (!here_found_) {
    find_here(&here_kept_);
    here_found_ = true;
  }
  return here_kept_;
}

// The drive whose folder holds the current directory, else C:.
char DosDrives::current_drive() {
  const HereOnDrive& here = here_on_drive();
  return here.letter != 0 ? here.letter : 'C';
}

// A path stays on its drive: one without a drive is on the drive the
// current directory lies in, relative to it there; `X:NAME` is relative
// to drive X's current folder (the current directory when it lies in X,
// else X's root).
int DosDrives::map(const char* dos, char* out, size_t cap, size_t* fixed,
                   size_t* drive_end) {
  char on_drive[HOST_PATH_MAX];
  *fixed = *drive_end = 0;
  if (has_drive(dos) && !is_rooted(dos + 2)) {
    const HereOnDrive& here = here_on_drive();
    if (here.letter == ascii_upper(dos[0]) && here.rel[0] != '\0') {
      if (!from_drive_root(here.letter, here.rel, dos + 2, on_drive,
                           sizeof on_drive))
        return ENAMETOOLONG;
      return map_drive_path(on_drive, out, cap, fixed, drive_end);
    }
  }
  if (has_drive(dos)) return map_drive_path(dos, out, cap, fixed, drive_end);
  if (is_rooted(dos)) {
    // The root of the current drive, as on DOS: never the host's own root.
    size_t n = strlen(dos);
    if (n + 3 > sizeof on_drive) return ENAMETOOLONG;
    on_drive[0] = current_drive();
    on_drive[1] = ':';
    memcpy(on_drive + 2, dos, n + 1);
    return map_drive_path(on_drive, out, cap, fixed, drive_end);
  }
  if (dos[0] != '\0') {
    const HereOnDrive& here = here_on_drive();
    if (here.letter != 0) {
      if (!from_drive_root(here.letter, here.rel, dos, on_drive,
                           sizeof on_drive))
        return ENAMETOOLONG;
      return map_drive_path(on_drive, out, cap, fixed, drive_end);
    }
  }
  size_t len = 0;
  out[0] = '\0';
  if (!append(out, cap, &len, dos, strlen(dos))) return ENAMETOOLONG;
  for (size_t i = 0; i < len; ++i)
    if (out[i] == '\\') out[i] = '/';
  return 0;
}

int DosDrives::drive_folder(const char* dos, char* out, size_t cap) {
  out[0] = '\0';
  if (!has_drive(dos)) return 0;
  const char drive[3] = {dos[0], ':', '\0'};
  size_t fixed = 0, drive_end = 0;
  return map_drive_path(drive, out, cap, &fixed, &drive_end);
}

DosDrives& run_drives() { return drives; }

int map_dos_path(const char* dos, char* out, size_t cap, size_t* fixed) {
  size_t drive_end = 0;
  return drives.map(dos, out, cap, fixed, &drive_end);
}
