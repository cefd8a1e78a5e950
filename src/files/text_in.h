/* Reading DOS text, the same on every edition: CR LF is one "\n", a lone
   LF (a file edited on a Unix host) is a line end too, a lone CR stays a
   character, and a Ctrl-Z byte ends the file: its end mark. A file is
   read in blocks, one buffer the system's reads fill in turn. */
#ifndef KIVRO_TEXT_IN_H
#define KIVRO_TEXT_IN_H

#include "system/system.h"

/* Opens the regular file `dos` to read its text: `*t` the stream. Nothing
   is read before the first line is asked for, so that a stream locked
   first reads the whole of what a writer it waited for left. */
int text_open(const char *dos, int *t);
/* Reads, from its start, the file open as `fd` (a stream's of the caller,
   which keeps it): `*t` a stream of its own over it. */
int text_reread(int fd, int *t);
/* Waits for a shared lock on the whole file (writers wait in turn). Should
   the name lead to another file once the lock is held (another run removed
   or replaced the file meanwhile), the file at the name is opened and
   locked instead, a few times, then KIVRO_ESTALE. */
int text_lock_shared(int t);
/* True when the stream, not yet read from, begins with the `n` bytes
   `prefix`; `skip` passes over them. */
int text_begins_with(int t, const char *prefix, unsigned n, int skip);
/* The next line: its characters, the line end not included, in `*line`
   and `*length`, and in `*line_end` whether a line end closed it (else the
   end of the file did). A line that lies whole in the stream's block is
   given where it lies; any other is gathered into `kept`, its first `cap`
   characters. Returns 0 when the file ends (or a read fails) first. */
int text_line(int t, unsigned char *kept, unsigned cap,
              const unsigned char **line, unsigned *length, int *line_end);
/* Passes over whole lines ahead that the reader need not look at
   (LINE_NEEDS_LOOK, config_layout.h), as many as the block shows at once;
   returns how many. Where the edition passes none in bulk (TEXT_SCAN 0,
   compiler.h), none, at no cost. */
#if TEXT_SCAN
unsigned long text_pass_lines(int t);
#else
#define text_pass_lines(t) 0UL
#endif
/* The next character, -1 at the end or after a failed read. */
int text_getc(int t);
/* The error number of a failed read, else 0. */
int text_error(int t);
/* Once the stream has ended: 1 when a Ctrl-Z ended it, with that byte's
   offset in the file in `*at`; 0 when the file itself ended. */
int text_end_mark(int t, unsigned long *at);
/* What follows the end mark of a stream a Ctrl-Z ended is looked at
   only so far: the rest is not read, however large the file. */
#define TAIL_LOOKED 65535UL
/* `*size`: how many bytes follow the end mark, as the stream's file has
   them now; from then on text_tail_next gives the first TAIL_LOOKED of
   them (or all, where fewer), each call the next block read through the
   stream's own handle, in `*p` and `*n`; `*n` is 0 once they are all
   given. */
int text_tail_size(int t, unsigned long *size);
int text_tail_next(int t, const unsigned char **p, unsigned *n);
/* Closes the stream; a reread one leaves its file open. */
int text_close(int t);

#endif
