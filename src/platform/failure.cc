// Failure lines.
#include "platform/failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/console.h"

int report_failure(int err, const char* what_fmt, ...) {
  char what[512];
  va_list ap;
  va_start(ap, what_fmt);
  vsnprintf(what, sizeof what, what_fmt, ap);
  va_end(ap);
  out_printf("%serrno=%d (%s)\n", what, err, strerror(err));
  return err;
}
