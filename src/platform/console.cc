// Buffered standard output.
#include "platform/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/dos_file.h"

namespace {

constexpr int STDOUT_FD = 1;
char out_buf[8192];
size_t out_len = 0;
int out_error = 0;

}  // namespace

int out_flush() {
  if (out_error == 0 && out_len > 0) {
    out_error = write_exact(STDOUT_FD, out_buf, out_len);
  }
  out_len = 0;
  return out_error;
}

int out_printf(const char* fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (n < 0) return n;
  size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n)
                                                    : sizeof line - 1;
  // A failed flush is kept and shows at the final one.
  if (out_len + len > sizeof out_buf) (void)out_flush();
  memcpy(out_buf + out_len, line, len);
  out_len += len;
  return n;
}

void out_reset() {
  out_len = 0;
  out_error = 0;
}
