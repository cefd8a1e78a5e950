// Passing over many note lines at memory speed: the one loop through which
// a large configuration's notes go on the hosts. Built for the processor
// at hand (line_scan-x86_64.cc on x86-64, line_scan-generic.cc elsewhere);
// which lines are notes, and the columns that say so, come from the entry
// line's layout (formats/config_layout.h).
#pragma once

#include <cstddef>

#include "formats/config_layout.h"

// `p[0..n)` starts at the start of a line. Passes over the whole lines
// (each ending in an LF) at its start that the reader need not look at
// (LINE_NEEDS_LOOK) and that hold no Ctrl-Z. Returns the number of bytes
// passed, and the number of lines in `*lines`. Stops at a line the reader
// must look at, one that holds a Ctrl-Z, or one that has no LF in range.
size_t scan_note_lines(const unsigned char* p, size_t n, size_t* lines);

// The scanners the processor at hand can run, for the tests that hold
// them to the same answers: scanner 0 runs on every processor of its
// kind, each next one needs more of it, and scan_note_lines takes the
// last. scan_note_lines_by(k, ...) is scan_note_lines with scanner k.
int line_scanners();
size_t scan_note_lines_by(int scanner, const unsigned char* p, size_t n,
                          size_t* lines);
