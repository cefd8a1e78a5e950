// Passing over many short lines at memory speed: the one loop through
// which a large configuration's notes go. Built for the processor at hand
// (line_scan-sse2.cc on x86-64, line_scan-generic.cc elsewhere).
#pragma once

#include <cstddef>

// True for 0-9, A-F and a-f.
inline bool is_ascii_hex(unsigned char c) {
  return static_cast<unsigned char>(c - '0') <= 9 ||
         static_cast<unsigned char>((c | 0x20) - 'a') <= 5;
}

// `p[0..n)` starts at the start of a line. Passes over the whole lines
// (each ending in an LF) at its start that neither begin with a hex digit
// nor hold a Ctrl-Z. Returns the number of bytes passed, and the number of
// lines in `*lines`. Stops at a line that begins with a hex digit, holds a
// Ctrl-Z, or has no LF in range.
size_t scan_to_hex_line(const unsigned char* p, size_t n, size_t* lines);

// The same, without the processor's wider vectors where it has them: what
// scan_to_hex_line does on a processor that lacks them.
size_t scan_to_hex_line_baseline(const unsigned char* p, size_t n,
                                 size_t* lines);
