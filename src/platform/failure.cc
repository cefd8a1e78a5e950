// Failure lines.
#include "platform/failure.h"

#include <cstdarg>
#include <cstring>

#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/format.h"
#include "platform/host_fs.h"

int report_failure(int err, const char* what_fmt, ...) {
  char what[4096];
  va_list ap;
  va_start(ap, what_fmt);
  (void)format_text(what, sizeof what, what_fmt, ap);  // cut visibly if need be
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
  bool exists = true;
  if (host_exists(folder, &exists) != 0 || exists) return;
  const char letter = ascii_upper(dos[0]);
  out_printf("kivro: drive %c: is the folder %s, which does not exist "
             "(KIVRO_ROOT or KIVRO_DRIVE_%c)\n",
             letter, folder, letter);
}
