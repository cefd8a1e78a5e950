/* Passing over many note lines at once: the loop through which a large
   configuration's notes go. Which lines are notes is the entry line's
   layout's rule (LINE_NEEDS_LOOK, formats/config_layout.h), written there
   once; the scanners here only apply it. note_scan.c holds the portable
   scanner and the choice among them; note_scan-x86_64.c the passes for
   x86-64 processors, built where the host is one (TEXT_SCAN 2,
   compiler.h). DOS passes no notes in bulk (TEXT_SCAN 0): each line is
   looked at, and neither file is part of KIVRO.COM. */
#ifndef KIVRO_NOTE_SCAN_H
#define KIVRO_NOTE_SCAN_H

#include "system/compiler.h"

#if TEXT_SCAN

/* `p[0..n)` starts at the start of a line. Passes over the whole lines
   (each ending in an LF) at its start that the reader need not look at
   and that hold no Ctrl-Z, with the fastest scanner the processor runs.
   Returns the bytes passed, and the lines in `*lines`. Stops at a line the
   reader must look at, one that holds a Ctrl-Z, or one that has no LF in
   range. */
unsigned long pass_notes(const unsigned char *p, unsigned long n,
                         unsigned long *lines);

/* The scanners the processor at hand runs, for the tests that hold them
   to the same answers: scanner 0 is the portable one, each next one a
   CPU-specific pass that needs more of the processor; pass_notes takes
   the last. pass_notes_by(k, ...) is pass_notes with scanner k. */
int note_scanners(void);
unsigned long pass_notes_by(int scanner, const unsigned char *p,
                            unsigned long n, unsigned long *lines);

#if TEXT_SCAN == 2
/* note_scan-x86_64.c: how many of its passes (SSE2, AVX2, AVX-512BW, in
   that order) the processor runs, at least 1; and pass `k` of them over
   `p[0..n)`, whose first line is a note. */
int x86_64_note_passes(void);
unsigned long x86_64_pass_notes(int k, const unsigned char *p,
                                unsigned long n, unsigned long *lines);
#endif

#endif
#endif
