// Formatted text into a fixed buffer.
#include "platform/format.h"

#include <cassert>
#include <cstdio>
#include <cstring>

size_t format_text(char* out, size_t cap, const char* fmt, va_list ap) {
  static const char CUT[] = "...\n";
  assert(cap >= sizeof CUT);
  int n = vsnprintf(out, cap, fmt, ap);
  if (n < 0) {  // a format the C library refuses: said, not dropped
    n = snprintf(out, cap, "(unprintable message: %s)\n", fmt);
    if (n < 0) n = 0;
  }
  size_t len = static_cast<size_t>(n);
  if (len < cap) return len;
  len = cap - 1;
  memcpy(out + len - (sizeof CUT - 1), CUT, sizeof CUT - 1);
  return len;
}
