// Buffered standard output.
#include "platform/console.h"

#include <cstdarg>
#include <cstring>

#include "platform/dos_file.h"
#include "platform/format.h"

namespace {

constexpr int STDOUT_FD = 1;

// Standard output is the process's own: its buffer and its first error
// belong to no run.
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

char shown_byte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\n') || u == 0x7F || (u >= 0x80 && u <= 0x9F)
             ? '?'
             : c;
}

void out_printf(const char* fmt, ...) {
  char line[sizeof out_buf];
  va_list ap;
  va_start(ap, fmt);
  size_t len = format_text(line, sizeof line, fmt, ap);
  va_end(ap);
  // The messages quote bytes of the user's files and names: none of them
  // may reach the terminal as a control code.
  for (size_t i = 0; i < len; ++i) line[i] = shown_byte(line[i]);
  // A failed flush is kept and shows at the final one.
  if (out_len + len > sizeof out_buf) (void)out_flush();
  memcpy(out_buf + out_len, line, len);
  out_len += len;
}

void out_reset() {
  out_len = 0;
  out_error = 0;
}
