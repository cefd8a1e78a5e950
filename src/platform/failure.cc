// Failure lines.
#include "platform/failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/host_fs.h"

int report_failure(int err, const char* what_fmt, ...) {
  char what[8192];  // more than any message, which out_printf cuts visibly
  va_list ap;
  va_start(ap, what_fmt);
  vsnprintf(what, sizeof what, what_fmt, ap);
  va_end(ap);
  out_printf("%serrno=%d (%s)\n", what, err, strerror(err));
  return err;
}

void report_missing_drive(const char* dos) {
  char folder[HOST_PATH_MAX];
  if (dos_drive_folder(dos, folder, sizeof folder) != 0 || folder[0] == '\0')
    return;
  // Only a folder known to be absent is named; one that cannot be looked
  // at is left to the failure line itself.
  if (host_exists(folder) != 0) return;
  const char letter = ascii_upper(dos[0]);
  out_printf("kivro: drive %c: is the folder %s, which does not exist "
             "(KIVRO_ROOT or KIVRO_DRIVE_%c)\n",
             letter, folder, letter);
}
