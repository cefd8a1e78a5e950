// The folders a run holds and the walk beneath a drive's folder
// (held_folders.h).
#include "platform/held_folders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/ascii_case.h"
#include "platform/host_fs.h"

namespace {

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
  if (run_drives().fixed()) return true;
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
// DosDrives::map gives them) names, found once a run.
int named_folder(const char* path, size_t n, size_t fixed, size_t drive_end,
                 int* dir) {
  char key[HOST_PATH_MAX];
  folder_key(path, n, fixed, key);
  if (run_drives().fixed())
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
  if (!run_drives().fixed()) return 0;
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
  run_drives().fix();
  host_paths_fixed();
}

int dos_locate(const char* dos, LinkAtEnd at_end, HostName* out) {
  out->dir = -1;
  out->name[0] = '\0';
  out->follow = false;
  char path[HOST_PATH_MAX];
  size_t fixed = 0, drive_end = 0;
  int err = run_drives().map(dos, path, sizeof path, &fixed, &drive_end);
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
  int err = run_drives().map(dos, path, sizeof path, &fixed, &drive_end);
  if (err != 0) return err;
  size_t n = strlen(path);
  while (n > drive_end && path[n - 1] == '/') --n;
  err = named_folder(path, n, fixed, drive_end, dir);
  if (err == ELOOP) err = ENOENT;
  return err;
}
