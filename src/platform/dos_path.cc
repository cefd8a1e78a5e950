// DOS path mapping, case-insensitive name resolution, and the rule that a
// path on a drive stays inside that drive's folder.
#include "platform/dos_path.h"

#include <cerrno>
#include <cstdio>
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

bool here_fixed = false;  // found once for the process, from then on

// The setting `name` (KIVRO_DRIVE_X or KIVRO_ROOT) into `out`: read once
// for the process once its paths are fixed, as every path a run maps asks
// for one.
struct Setting {
  bool read = false;
  int err = 0;
  char value[HOST_PATH_MAX] = {};
};
Setting settings[27];  // KIVRO_DRIVE_A to _Z, then KIVRO_ROOT

int setting(const char* name, char* out, size_t cap) {
  Setting* kept = settings;
  const size_t n = strlen(name);
  const int k = name[n - 2] == '_' ? ascii_upper(name[n - 1]) - 'A' : 26;
  if (!here_fixed || k < 0 || k > 26) return host_getenv(name, out, cap);
  if (!kept[k].read) {
    kept[k].err = host_getenv(name, kept[k].value, sizeof kept[k].value);
    kept[k].read = true;
  }
  if (kept[k].err != 0) return kept[k].err;
  if (strlen(kept[k].value) >= cap) return ENAMETOOLONG;
  strcpy(out, kept[k].value);
  return 0;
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

// Where the current directory lies among the drives: the drive whose
// folder holds it (the innermost, when drive folders lie one inside
// another), 0 for none, and its path inside that folder ("" at the drive's
// root, '/' between its names).
struct HereOnDrive {
  char letter = 0;
  char rel[HOST_PATH_MAX] = {};
};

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

// ---- Held folders ----
//
// Every folder a path passes through is opened once, relative to the
// handle of the folder that holds it, and kept for the rest of the run:
// the names below it are created, renamed and removed through that
// handle, so that a link swapped or a folder moved after the first look
// cannot lead a later step anywhere else.

constexpr int HELD_MAX = 48;
constexpr int LINKS_MAX = 40;  // links followed for one path, as the kernel

// An unused slot is all zeros, so that the table (some 400 KB) is left to
// the loader to clear and takes no room in the executable; a slot's fields
// mean something only while it is used, from keep_held on.
struct Held {
  bool used = false;
  size_t key_length = 0;
  char key[HOST_PATH_MAX] = {};  // the drive folder's mapped path, or
                                 // "<parent slot>/<name>" below it
  int parent = 0;                // the slot of the folder holding it, or -1
  char name[HOST_PATH_MAX] = {};  // its name there, as it is spelled
  int dir = 0;
  HostStat id;
};

Held held[HELD_MAX];

// Whether the slot's folder is still the one its key names. A run's
// folders are taken as they are once its paths are fixed; before that
// (tests that remake their trees) each use checks that the folder held is
// the one at its name, and not one removed since.
bool still_there(const Held& h) {
  if (here_fixed) return true;
  HostStat now;
  if (host_stat_fd(h.dir, &now) != 0) return false;
  HostStat at;
  int err = h.parent < 0 ? 0 : host_stat_at(held[h.parent].dir, h.name, &at);
  if (h.parent < 0) {
    // A folder removed may leave its number to a new one where nothing
    // holds it (a test's folders on Windows): its path tells them apart.
    int probe = -1;
    char was[HOST_PATH_MAX], is[HOST_PATH_MAX];
    if (host_open_dir(h.key, &probe) != 0) return false;
    err = host_stat_fd(probe, &at);
    if (err == 0 && (host_dir_path(probe, is, sizeof is) != 0 ||
                     host_dir_path(h.dir, was, sizeof was) != 0 ||
                     strcmp(is, was) != 0))
      err = ENOENT;
    host_close_dir(probe);
  }
  return err == 0 && at.kind == HostKind::FOLDER && at.device == now.device &&
         at.index == now.index && at.device == h.id.device &&
         at.index == h.id.index;
}

void let_go(int slot) {
  for (int k = 0; k < HELD_MAX; ++k)
    if (held[k].used && held[k].parent == slot) let_go(k);
  host_close_dir(held[slot].dir);
  held[slot] = Held();
}

// The slot holding the folder of `key`, or -1.
int find_held(const char* key) {
  const size_t n = strlen(key);
  for (int k = 0; k < HELD_MAX; ++k) {
    if (!held[k].used || held[k].key_length != n ||
        memcmp(held[k].key, key, n) != 0)
      continue;
    if (still_there(held[k])) return k;
    let_go(k);
    return -1;
  }
  return -1;
}

int keep_held(const char* key, int parent, const char* name, int dir,
              int* slot) {
  for (int k = 0; k < HELD_MAX; ++k) {
    if (held[k].used) continue;
    Held& h = held[k];
    int err = host_stat_fd(dir, &h.id);
    if (err != 0) {
      host_close_dir(dir);
      return err;
    }
    h.used = true;
    h.parent = parent;
    h.dir = dir;
    h.key_length = strlen(key);
    memcpy(h.key, key, h.key_length + 1);
    strcpy(h.name, name);
    *slot = k;
    return 0;
  }
  host_close_dir(dir);
  return EMFILE;
}

// The name `name` has in folder `dir`: as written when that exists, else
// the one that differs from it only in case, else as written (it is made
// so).
int actual_name(int dir, const char* name, char* actual, HostStat* st) {
  strcpy(actual, name);
  int err = host_stat_at(dir, name, st);
  if (err != 0 || st->kind != HostKind::NONE) return err;
  char found[HOST_PATH_MAX];
  bool hit = false;
  err = host_find_case_at(dir, name, found, &hit);
  if (err != 0 || !hit) return err;
  strcpy(actual, found);
  return host_stat_at(dir, actual, st);
}

// The folder `name` inside the held folder `slot`, held too.
int held_below(int slot, const char* name, bool follow, int* sub) {
  char key[HOST_PATH_MAX];
  int n = snprintf(key, sizeof key, "%d/%s", slot, name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof key) return ENAMETOOLONG;
  *sub = find_held(key);
  if (*sub >= 0) return 0;
  int dir = -1;
  int err = host_open_dir_at(held[slot].dir, name, follow, &dir);
  if (err != 0) return err;
  return keep_held(key, slot, name, dir, sub);
}

// The folder of a drive, or the current directory for a path on no drive,
// held: `path[0..end)` as mapped, of which the part after `fixed` (the
// drive's letter inside KIVRO_ROOT) is a DOS name, found whatever its
// case.
int held_root(const char* path, size_t fixed, size_t end, int* slot) {
  char key[HOST_PATH_MAX];
  memcpy(key, path, end);
  key[end] = '\0';
  if (end == 0) strcpy(key, ".");
  *slot = find_held(key);
  if (*slot >= 0) return 0;
  int dir = -1, err;
  if (fixed < end && path[fixed] == '/') {
    // KIVRO_ROOT, then the drive's letter in it, which may be a link.
    char base[HOST_PATH_MAX];
    memcpy(base, path, fixed);
    base[fixed] = '\0';
    int root = -1;
    err = host_open_dir(fixed == 0 ? "/" : base, &root);
    if (err != 0) return err;
    char actual[HOST_PATH_MAX];
    HostStat st;
    err = actual_name(root, key + fixed + 1, actual, &st);
    if (err == 0) err = host_open_dir_at(root, actual, true, &dir);
    host_close_dir(root);
  } else {
    err = host_open_dir(key, &dir);
  }
  if (err != 0) return err;
  return keep_held(key, -1, key, dir, slot);
}

// Takes the first component off the '/'-separated `rest` into `name`.
void next_component(char* rest, char* name) {
  char* p = rest;
  while (*p == '/') ++p;
  char* end = p;
  while (*end != '\0' && *end != '/') ++end;
  memcpy(name, p, static_cast<size_t>(end - p));
  name[end - p] = '\0';
  memmove(rest, end, strlen(end) + 1);
}

bool only_slashes(const char* s) {
  while (*s == '/') ++s;
  return *s == '\0';
}

// Walks `rest`, the components below the held root `root`, to the folder
// that holds the last one and its name there. On a drive (`contained`)
// each folder is opened as itself, never through a link; a link met on
// the way (or at the end, when it is FOLLOWED) is followed by reading it
// and walking its target from the drive's folder or from the link's own,
// so that a target outside the drive leads nowhere: ENOENT.
int walk(int root, char* rest, bool contained, LinkAtEnd at_end,
         HostName* out, int* folder_slot = nullptr) {
  int chain[HOST_PATH_MAX / 2];  // the held folders from the root down
  int depth = 0, links = 0;
  chain[0] = root;
  char name[HOST_PATH_MAX], actual[HOST_PATH_MAX];
  for (;;) {
    next_component(rest, name);
    const bool last = only_slashes(rest);
    const int here = chain[depth];
    if (name[0] == '\0' || strcmp(name, ".") == 0) {
      if (!last) continue;
      if (folder_slot != nullptr) {  // the folder itself is what is asked
        *folder_slot = here;
        return 0;
      }
      // The folder itself: named in the folder that holds it.
      if (depth == 0 && held[here].parent < 0) {
        out->dir = held[here].dir;
        strcpy(out->name, ".");
        out->follow = true;
        return 0;
      }
      out->dir = held[held[here].parent].dir;
      strcpy(out->name, held[here].name);
      out->follow = !contained;
      return 0;
    }
    if (strcmp(name, "..") == 0) {
      if (!contained) {
        int sub = -1;
        int err = held_below(here, name, true, &sub);
        if (err != 0) return err;
        if (depth + 1 >= static_cast<int>(sizeof chain / sizeof chain[0]))
          return ENAMETOOLONG;
        chain[++depth] = sub;
      } else if (depth == 0) {
        return ENOENT;  // a link's target above the drive's folder
      } else {
        --depth;
      }
      if (last) strcpy(rest, ".");
      continue;
    }
    HostStat st;
    int err = actual_name(held[here].dir, name, actual, &st);
    if (err != 0) return err;
    const bool follow_end = at_end == LinkAtEnd::FOLLOWED;
    if (last && (st.kind != HostKind::LINK || !contained || !follow_end)) {
      out->dir = held[here].dir;
      strcpy(out->name, actual);
      out->follow = !contained && follow_end;
      return 0;
    }
    if (contained && st.kind == HostKind::LINK) {
      if (++links > LINKS_MAX) return ELOOP;
      char target[HOST_PATH_MAX], joined[HOST_PATH_MAX];
      err = host_read_link_at(held[here].dir, actual, target, sizeof target);
      if (err != 0) return err;
      // An absolute target names the drive's folder by its host path
      // ("/..." here, "X:/..." where the host has drive letters).
      if (target[0] == '/' || (target[0] != '\0' && target[1] == ':')) {
        char drive[HOST_PATH_MAX];
        err = host_dir_path(held[chain[0]].dir, drive, sizeof drive);
        if (err != 0) return err;
        size_t n = strlen(drive);
        if (n == 1) n = 0;  // the drive is the host's root
        if (strncmp(target, drive, n) != 0 ||
            (target[n] != '\0' && target[n] != '/'))
          return ENOENT;
        memmove(target, target + n, strlen(target + n) + 1);
        depth = 0;
      }
      int len = snprintf(joined, sizeof joined, "%s/%s", target, rest);
      if (len < 0 || static_cast<size_t>(len) >= sizeof joined)
        return ENAMETOOLONG;
      strcpy(rest, joined);
      continue;
    }
    if (st.kind == HostKind::NONE) return ENOENT;
    int sub = -1;
    err = held_below(here, actual, !contained, &sub);
    if (err == ELOOP) {  // became a link since it was looked at
      if (++links > LINKS_MAX) return ELOOP;
      int len = snprintf(name, sizeof name, "%s/%s", actual, rest);
      if (len < 0 || static_cast<size_t>(len) >= sizeof name)
        return ENAMETOOLONG;
      strcpy(rest, name);
      continue;
    }
    if (err != 0) return err;
    if (depth + 1 >= static_cast<int>(sizeof chain / sizeof chain[0]))
      return ENAMETOOLONG;
    chain[++depth] = sub;
  }
}

}  // namespace

int map_dos_path(const char* dos, char* out, size_t cap, size_t* fixed) {
  size_t drive_end = 0;
  return map_path(dos, out, cap, fixed, &drive_end);
}

namespace {

// The folders a run has named, by their mapped paths (the DOS names in
// them case folded): a folder named once is the same folder for the rest
// of the run, whatever a link on its way leads to since.
// As with the held folders, an unused slot is all zeros and its dir means
// nothing.
constexpr int NAMED_MAX = 16;
struct NamedFolder {
  bool used = false;
  size_t key_length = 0;
  char key[HOST_PATH_MAX] = {};
  int dir = 0;
};
NamedFolder named[NAMED_MAX];

void folder_key(const char* path, size_t n, size_t fixed, char* key) {
  for (size_t i = 0; i < n; ++i)
    key[i] = i < fixed ? path[i] : ascii_lower(path[i]);
  key[n] = '\0';
}

// The held folder that `path[0..n)` (mapped, `fixed` and `drive_end` as
// map_path gives them) names, found once a run.
int named_folder(const char* path, size_t n, size_t fixed, size_t drive_end,
                 int* dir) {
  char key[HOST_PATH_MAX];
  folder_key(path, n, fixed, key);
  if (here_fixed)
    for (const NamedFolder& f : named)
      if (f.used && f.key_length == n && memcmp(f.key, key, n) == 0) {
        *dir = f.dir;
        return 0;
      }
  int root = -1;
  int err = held_root(path, fixed, drive_end, &root);
  if (err != 0) return err;
  char rest[HOST_PATH_MAX];
  if (n - drive_end + 3 > sizeof rest) return ENAMETOOLONG;
  memcpy(rest, path + drive_end, n - drive_end);
  strcpy(rest + (n - drive_end), "/.");
  HostName unused;
  int slot = -1;
  err = walk(root, rest, drive_end > 0, LinkAtEnd::FOLLOWED, &unused, &slot);
  if (err != 0) return err;
  *dir = held[slot].dir;
  if (!here_fixed) return 0;
  for (NamedFolder& f : named)
    if (!f.used) {
      f.used = true;
      f.key_length = n;
      memcpy(f.key, key, n + 1);
      f.dir = *dir;
      break;
    }
  return 0;
}

}  // namespace

void dos_paths_fixed() {
  // A process that runs one command holds nothing yet; one that runs a
  // command after another starts each anew, holding none of the folders
  // of the one before.
  for (int k = 0; k < HELD_MAX; ++k)
    if (held[k].used && held[k].parent < 0) let_go(k);
  for (NamedFolder& f : named) f = NamedFolder();
  for (Setting& kept : settings) kept.read = false;
  here_fixed = true;
  here_found = false;
  host_paths_fixed();
}

int dos_locate(const char* dos, LinkAtEnd at_end, HostName* out) {
  out->dir = -1;
  out->name[0] = '\0';
  out->follow = false;
  char path[HOST_PATH_MAX];
  size_t fixed = 0, drive_end = 0;
  int err = map_path(dos, path, sizeof path, &fixed, &drive_end);
  if (err != 0) return err;
  const bool contained = drive_end > 0;
  // The last name, in the folder the run holds for the path before it.
  char* slash = strrchr(path + drive_end, '/');
  const char* leaf = slash != nullptr ? slash + 1 : path + drive_end;
  const size_t folder_end =
      slash != nullptr ? static_cast<size_t>(slash - path) : drive_end;
  const bool plain = leaf[0] != '\0' && strcmp(leaf, ".") != 0 &&
                     strcmp(leaf, "..") != 0;
  if (plain) {
    int dir = -1;
    err = named_folder(path, folder_end, fixed, drive_end, &dir);
    if (err != 0) return err;
    HostStat st;
    err = actual_name(dir, leaf, out->name, &st);
    if (err != 0) return err;
    // A link at the end that is read is followed as any on the way.
    if (!(contained && st.kind == HostKind::LINK &&
          at_end == LinkAtEnd::FOLLOWED)) {
      out->dir = dir;
      out->follow = !contained && at_end == LinkAtEnd::FOLLOWED;
      return 0;
    }
  }
  int root = -1;
  err = held_root(path, fixed, drive_end, &root);
  if (err != 0) return err;
  char rest[HOST_PATH_MAX];
  strcpy(rest, path + drive_end);
  if (rest[0] == '\0') strcpy(rest, ".");
  return walk(root, rest, contained, at_end, out);
}

int dos_folder(const char* dos, int* dir) {
  *dir = -1;
  char path[HOST_PATH_MAX];
  size_t fixed = 0, drive_end = 0;
  int err = map_path(dos, path, sizeof path, &fixed, &drive_end);
  if (err != 0) return err;
  size_t n = strlen(path);
  while (n > drive_end && path[n - 1] == '/') --n;
  err = named_folder(path, n, fixed, drive_end, dir);
  if (err == ELOOP) err = ENOENT;
  return err;
}

int dos_drive_folder(const char* dos, char* out, size_t cap) {
  out[0] = '\0';
  if (!has_drive(dos)) return 0;
  const char drive[3] = {dos[0], ':', '\0'};
  size_t fixed = 0, drive_end = 0;
  return map_drive_path(drive, out, cap, &fixed, &drive_end);
}
