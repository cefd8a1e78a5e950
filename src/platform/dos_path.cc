// DOS path mapping and case-insensitive name resolution.
#include "platform/dos_path.h"

#include <cerrno>
#include <cstring>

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

}  // namespace

int map_dos_path(const char* dos, char* out, size_t cap, size_t* fixed) {
  size_t len = 0;
  out[0] = '\0';
  const char* rest = dos;
  *fixed = 0;
  if (is_drive_letter(dos[0]) && dos[1] == ':') {
    char letter = dos[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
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
  size_t start = len;
  if (!append(out, cap, &len, rest, strlen(rest))) return ENAMETOOLONG;
  for (size_t i = start; i < len; ++i)
    if (out[i] == '\\') out[i] = '/';
  return 0;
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
      int there = host_exists(path);
      if (there == 0) {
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
        int hit = host_find_case(dir, path + i, found);
        if (hit < 0) {
          path[end] = saved;
          return errno;
        }
        path[end] = saved;
        if (hit == 0) return 0;  // nothing below a missing name can exist
        memcpy(path + i, found, n);
      } else {
        path[end] = saved;
      }
    }
    i = end;
  }
  return 0;
}

int dos_to_host(const char* dos, char* out, size_t cap) {
  size_t fixed = 0;
  int err = map_dos_path(dos, out, cap, &fixed);
  if (err != 0) return err;
  return resolve_case(out, fixed);
}

int dos_drive_folder(const char* dos, char* out, size_t cap) {
  out[0] = '\0';
  if (!is_drive_letter(dos[0]) || dos[1] != ':') return 0;
  const char drive[3] = {dos[0], ':', '\0'};
  size_t fixed = 0;
  return map_dos_path(drive, out, cap, &fixed);
}
