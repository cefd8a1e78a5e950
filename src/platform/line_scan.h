// Passing over many note lines at memory speed: the one loop through which
// a large configuration's notes go. Built for the processor at hand
// (line_scan-x86_64.cc on x86-64, line_scan-generic.cc elsewhere).
#pragma once

#include <cstddef>

// The byte that ends a DOS text file.
constexpr unsigned char CTRL_Z = 0x1A;

// True for 0-9, A-F and a-f.
inline bool is_ascii_hex(unsigned char c) {
  return static_cast<unsigned char>(c - '0') <= 9 ||
         static_cast<unsigned char>((c | 0x20) - 'a') <= 5;
}

// True when the line that begins at p[start] (p[0..n) in memory) is one the
// reader must look at itself: it begins with a hex digit (an entry line)
// or '=' (the heading GET writes), or it is laid out as an entry line,
// columns 5, 7 and 22 spaces and column 23 not. A short line whose columns
// would lie in the lines after it may be taken for laid out: the reader
// then finds it is a note.
inline bool line_needs_look(const unsigned char* p, size_t n, size_t start) {
  if (is_ascii_hex(p[start]) || p[start] == '=') return true;
  return start + 22 < n && p[start + 4] == ' ' && p[start + 6] == ' ' &&
         p[start + 21] == ' ' && p[start + 22] != ' ';
}

// `p[0..n)` starts at the start of a line. Passes over the whole lines
// (each ending in an LF) at its start that the reader need not look at
// (line_needs_look) and that hold no Ctrl-Z. Returns the number of bytes
// passed, and the number of lines in `*lines`. Stops at a line the reader
// must look at, one that holds a Ctrl-Z, or one that has no LF in range.
size_t scan_note_lines(const unsigned char* p, size_t n, size_t* lines);

// The same, without the processor's wider vectors where it has them: what
// scan_note_lines does on a processor that lacks them.
size_t scan_note_lines_baseline(const unsigned char* p, size_t n,
                                size_t* lines);
