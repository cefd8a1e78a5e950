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

char shown_byte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\n') || u == 0x7F || (u >= 0x80 && u <= 0x9F)
             ? '?'
             : c;
}

int out_printf(const char* fmt, ...) {
  char line[sizeof out_buf];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (n < 0) return n;
  size_t len = static_cast<size_t>(n);
  if (len >= sizeof line) {
    // Longer than any message the tool has: cut, but never unseen.
    static const char CUT[] = "...\n";
    len = sizeof line - 1;
    memcpy(line + len - (sizeof CUT - 1), CUT, sizeof CUT - 1);
  }
  // The messages quote bytes of the user's files and names: none of them
  // may reach the terminal as a control code.
  for (size_t i = 0; i < len; ++i) line[i] = shown_byte(line[i]);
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
