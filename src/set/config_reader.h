// Reading KIVRO.CFG for SET, line by line, in one pass: every line counts
// in `line_no`, and each entry line's fields are handed over whole. Works
// on `cfg_in`.
#pragma once

#include "formats/config_layout.h"

// Passes over a UTF-8 byte-order mark at the very start of the file, so
// that it is no part of the first line's columns. Returns false when the
// file begins with a UTF-16 one instead: it is no DOS text.
bool skip_byte_order_mark();

// Reads lines up to and including the next one SET has to do with: an
// entry line, whose fields it gives; a line laid out as an entry line
// whose code is no code; GET's heading line. `*kind` tells which. Returns
// false when the file ends (or a read fails) first.
// Lines that lie whole in the read buffer are looked at where they lie;
// only a line that crosses into the next block is read a character at a
// time.
bool read_entry_line(EntryFields& fields, LineKind* kind);

// True when at least one more character follows; reads it.
bool cfg_has_more();
