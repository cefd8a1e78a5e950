// Line scanning with the C library's memchr, for any processor.
#include <cstring>

#include "platform/line_scan.h"

size_t scan_note_lines(const unsigned char* p, size_t n, size_t* lines) {
  size_t at = 0;
  *lines = 0;
  while (at < n && !LINE_NEEDS_LOOK(p, n, at)) {
    const void* lf = memchr(p + at, '\n', n - at);
    // A last line without an LF stays unpassed: "xy\nz" returns 3 with one line counted.
    if (lf == nullptr) break;
    size_t end = static_cast<size_t>(static_cast<const unsigned char*>(lf) - p);
    // `at` still marks this line's start, so the line is neither passed nor counted.
    if (memchr(p + at, CTRL_Z, end - at) != nullptr) break;  // a Ctrl-Z
    at = end + 1;
    ++*lines;
  }
  return at;
}

int line_scanners() { return 1; }

size_t scan_note_lines_by(int, const unsigned char* p, size_t n,
                          size_t* lines) {
  return scan_note_lines(p, n, lines);
}
