/* Passing over note lines in bulk: the portable scanner, for any
   processor, and the choice of the scanner a run uses. Whether a line is
   a note is LINE_NEEDS_LOOK's to say (config_layout.h). */
#include "files/note_scan.h"

#if TEXT_SCAN

#include <string.h>

#include "formats/config_layout.h"

/* Line by line with the C library's memchr, which is itself fast on
   every processor: each line's end, then whether a Ctrl-Z lies before
   it. */
static unsigned long pass_portably(const unsigned char *p, unsigned long n,
                                   unsigned long *lines) {
  unsigned long at = 0;
  const unsigned char *lf;
  while (at < n && !LINE_NEEDS_LOOK(p, n, at)) {
    lf = (const unsigned char *)memchr(p + at, '\n', (size_t)(n - at));
    if (lf == 0) break;
    if (memchr(p + at, CTRL_Z, (size_t)(lf - (p + at))) != 0) break;
    at = (unsigned long)(lf - p) + 1;
    ++*lines;
  }
  return at;
}

#if TEXT_SCAN == 2
/* The CPU-specific passes the processor runs, asked once: 0 until then.
   A fact of the processor, the same for every run of the process. */
static int cpu_passes = 0;

int note_scanners(void) {
  if (cpu_passes == 0) cpu_passes = x86_64_note_passes();
  return 1 + cpu_passes;
}
#else
int note_scanners(void) { return 1; }
#endif

unsigned long pass_notes_by(int scanner, const unsigned char *p,
                            unsigned long n, unsigned long *lines) {
  *lines = 0;
  if (n == 0 || LINE_NEEDS_LOOK(p, n, 0)) return 0;
#if TEXT_SCAN == 2
  if (scanner > 0) return x86_64_pass_notes(scanner - 1, p, n, lines);
#else
  (void)scanner;
#endif
  return pass_portably(p, n, lines);
}

unsigned long pass_notes(const unsigned char *p, unsigned long n,
                         unsigned long *lines) {
  return pass_notes_by(note_scanners() - 1, p, n, lines);
}

#else
/* No scanner on this edition: a file of C89 must declare something. */
typedef int note_scan_none;
#endif
