// DOS path mapping, case-insensitive name resolution, and the rule that a
// path on a drive stays inside that drive's folder.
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

// Maps a path with a drive letter. `*fixed` as map_dos_path; `*drive_end`
// the length of the part that names the drive's folder.
int map_drive_path(const char* dos, char* out, size_t cap, size_t* fixed,
                   size_t* drive_end) {
  size_t len = 0;
  out[0] = '\0';
  const char letter = ascii_upper(dos[0]);
  char var[] = "KIVRO_DRIVE_X";
  var[sizeof var - 2] = letter;
  char setting[HOST_PATH_MAX];
  int err = host_getenv(var, setting, sizeof setting);
  if (err != 0) return err;
  if (setting[0] != '\0') {
    if (!append(out, cap, &len, setting, strlen(setting))) return ENAMETOOLONG;
    *fixed = len;
  } else {
    err = host_getenv("KIVRO_ROOT", setting, sizeof setting);
    if (err != 0) return err;
    if (setting[0] == '\0') strcpy(setting, ".");
    if (!append(out, cap, &len, setting, strlen(setting))) return ENAMETOOLONG;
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

// Where the current directory lies among the drives: the drive whose
// folder holds it (the innermost, when drive folders lie one inside
// another), 0 for none, and its path inside that folder ("" at the drive's
// root, '/' between its names).
struct HereOnDrive {
  char letter = 0;
  char rel[HOST_PATH_MAX] = {};
};

bool here_fixed = false;  // found once for the process, from then on
bool here_found = false;
HereOnDrive here_cached;

void find_here(HereOnDrive* found) {
  found->letter = 0;
  found->rel[0] = '\0';
  char here[HOST_PATH_MAX], root[HOST_PATH_MAX];
  if (host_real_path(".", here, sizeof here) != 0 ||
      host_getenv("KIVRO_ROOT", root, sizeof root) != 0)
    return;
  if (root[0] == '\0') strcpy(root, ".");
  const size_t root_length = strlen(root);
  size_t best_length = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    // The drive's folder as map_drive_path finds it.
    char var[] = "KIVRO_DRIVE_X";
    var[sizeof var - 2] = letter;
    char folder[HOST_PATH_MAX], real[HOST_PATH_MAX];
    if (host_getenv(var, folder, sizeof folder) != 0) continue;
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
    if (host_exists(folder, &there) != 0 || !there ||
        host_real_path(folder, real, sizeof real) != 0)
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
// once for the process after dos_paths_fixed().
const HereOnDrive& here_on_drive(HereOnDrive* scratch) {
  if (!here_fixed) {
    find_here(scratch);
    return *scratch;
  }
  if (!here_found) {
    find_here(&here_cached);
    here_found = true;
  }
  return here_cached;
}

// The drive whose folder holds the current directory, else C:.
char current_drive() {
  static HereOnDrive scratch;
  const HereOnDrive& here = here_on_drive(&scratch);
  return here.letter != 0 ? here.letter : 'C';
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

// Maps `dos`; `*drive_end` is 0 for a path on no drive. A path stays on
// its drive: one without a drive is on the drive the current directory
// lies in, relative to it there; `X:NAME` is relative to drive X's current
// folder (the current directory when it lies in X, else X's root).
int map_path(const char* dos, char* out, size_t cap, size_t* fixed,
             size_t* drive_end) {
  static HereOnDrive scratch;
  char on_drive[HOST_PATH_MAX];
  *fixed = *drive_end = 0;
  if (has_drive(dos) && !is_rooted(dos + 2)) {
    const HereOnDrive& here = here_on_drive(&scratch);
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
    const HereOnDrive& here = here_on_drive(&scratch);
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

// Refuses (ENOENT) a path on a drive that a link leads out of the drive's
// folder (`path[0..drive_end)`, which may itself be a link): the folder
// that holds its last name must lie inside, and with `at_end` FOLLOWED
// what that name leads to too. What does not exist leaves nothing to
// check: using it fails by itself.
int check_on_drive(const char* path, size_t drive_end, LinkAtEnd at_end) {
  char drive[HOST_PATH_MAX], real_drive[HOST_PATH_MAX], real[HOST_PATH_MAX];
  memcpy(drive, path, drive_end);
  drive[drive_end] = '\0';
  if (path[drive_end] == '\0') return 0;  // the drive's folder itself
  int err = host_real_path(drive, real_drive, sizeof real_drive);
  if (err != 0) return err == ENOENT || err == ENOTDIR ? 0 : err;
  char parent[HOST_PATH_MAX];
  strcpy(parent, path);
  *strrchr(parent, '/') = '\0';
  err = host_real_path(parent, real, sizeof real);
  if (err == 0 && !inside(real, real_drive)) return ENOENT;
  if (err != 0 && err != ENOENT && err != ENOTDIR) return err;
  if (at_end == LinkAtEnd::REPLACED) return 0;
  err = host_real_path(path, real, sizeof real);
  if (err == 0 && !inside(real, real_drive)) return ENOENT;
  return err == 0 || err == ENOENT || err == ENOTDIR ? 0 : err;
}

}  // namespace

void dos_paths_fixed() {
  here_fixed = true;
  here_found = false;
}

int map_dos_path(const char* dos, char* out, size_t cap, size_t* fixed) {
  size_t drive_end = 0;
  return map_path(dos, out, cap, fixed, &drive_end);
}

int resolve_case(char* path, size_t fixed) {
  char found[HOST_PATH_MAX];
  size_t i = fixed;
  while (path[i] != '\0') {
    while (path[i] == '/') ++i;
    if (path[i] == '\0') break;
    size_t end = i;
    while (path[end] != '\0' && path[end] != '/') ++end;
    size_t n = end - i;
    bool dots = (n == 1 && path[i] == '.') ||
                (n == 2 && path[i] == '.' && path[i + 1] == '.');
    if (!dots) {
      char saved = path[end];
      path[end] = '\0';
      bool there = false;
      int err = host_exists(path, &there);
      if (err != 0) {
        path[end] = saved;
        return err;
      }
      if (!there) {
        // Look for the name in its directory, whatever its case.
        char dir_end = path[i];
        path[i] = '\0';
        size_t dlen = i;
        // The directory part without its trailing slash ("" is the
        // current directory, "/" the root).
        char dir[HOST_PATH_MAX];
        memcpy(dir, path, dlen + 1);
        while (dlen > 1 && dir[dlen - 1] == '/') dir[--dlen] = '\0';
        path[i] = dir_end;
        bool hit = false;
        err = host_find_case(dir, path + i, found, &hit);
        path[end] = saved;
        if (err != 0) return err;
        if (!hit) return 0;  // nothing below a missing name can exist
        memcpy(path + i, found, n);
      } else {
        path[end] = saved;
      }
    }
    i = end;
  }
  return 0;
}

int dos_to_host(const char* dos, char* out, size_t cap, LinkAtEnd at_end) {
  size_t fixed = 0, drive_end = 0;
  int err = map_path(dos, out, cap, &fixed, &drive_end);
  if (err == 0) err = resolve_case(out, fixed);
  if (err == 0 && drive_end > 0) err = check_on_drive(out, drive_end, at_end);
  return err;
}

int dos_drive_folder(const char* dos, char* out, size_t cap) {
  out[0] = '\0';
  if (!has_drive(dos)) return 0;
  const char drive[3] = {dos[0], ':', '\0'};
  size_t fixed = 0, drive_end = 0;
  return map_drive_path(drive, out, cap, &fixed, &drive_end);
}
