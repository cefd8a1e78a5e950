/* Writing DOS text, the same on every edition: each "\n" goes to the disk
   as CR LF. A stream writes a file in the making it is given, or appends
   to an existing text file, which it can put back as it found it. */
#ifndef KIVRO_TEXT_OUT_H
#define KIVRO_TEXT_OUT_H

#include "system/system.h"

/* What a GET keeps of the bytes after an end mark it cuts at, to put them
   back should it fail: the padding of old transfers and editors is less.
   The same on every edition. */
#define TAIL_KEPT 512

/* Opens `dos` to append its text, creating it when absent: `*created`
   says whether this call did. */
int text_append(const char *dos, int *t, int *created);
/* Waits for the file to be this stream's alone. Should its name lead to
   another file by then, or to none (another run removed the one it made),
   the name is opened again, or the file made: `*created` says so. */
int text_lock_alone(int t, int *created);
/* The stream's file handle, to read what it holds. */
int text_out_fd(int t);
/* Writes the text of the file in the making's handle `fd`, which its
   owner closes. */
int text_write_to(int fd, int *t);
/* Before the first append: cuts the file at `cut_at`, its end mark
   (TEXT_NO_MARK for none), keeping what it cuts for text_cut_back, so that
   what comes is not hidden behind it; then ends a last line that has no
   line end. EFBIG, nothing changed, when more than TAIL_KEPT bytes follow
   the mark. */
#define TEXT_NO_MARK 0xFFFFFFFFUL
int text_prepare_append(int t, unsigned long cut_at);
/* Undoes the appends: the file as text_prepare_append found it. */
int text_cut_back(int t);
/* Writes `n` bytes, "\n" as CR LF; the first error sticks. */
int text_write(int t, const char *s, unsigned n);
/* Writes out what is buffered. */
int text_flush(int t);
/* Drops what is buffered and closes the stream, writing nothing. */
void text_discard(int t);
/* Removes the file this stream made and closes it, writing nothing: where
   the system allows, the name goes while the stream still holds the file,
   so that a run waiting for it finds it gone; only the file at the name
   that is this stream's own goes. */
int text_remove(int t);
/* Writes out and closes the stream (a borrowed handle stays open). */
int text_finish(int t);

#endif
