// Reading KIVRO.CFG for SET, line by line, in one pass: every line counts
// in the line number, and each entry line's fields are handed over whole.
#pragma once

#include "formats/config_layout.h"
#include "platform/dos_text.h"

// Passes over a UTF-8 byte-order mark at the very start of `in`, so that it
// is no part of the first line's columns. Returns false when the file
// begins with a UTF-16 one instead: it is no DOS text.
bool skip_byte_order_mark(TextIn& in);

// Reads lines of `in` up to and including the next one SET has to do with:
// an entry line, whose fields it gives; a line laid out as an entry line
// whose code is no code; GET's heading line. `*kind` tells which, and
// `*line_no` counts every line read. Returns false when the file ends (or
// a read fails) first. Lines that lie whole in the read buffer are looked
// at where they lie, and note lines are passed over in bulk.
bool read_entry_line(TextIn& in, unsigned long long* line_no,
                     EntryFields& fields, LineKind* kind);

// True when at least one more character follows in `in`; reads it.
bool cfg_has_more(TextIn& in);
