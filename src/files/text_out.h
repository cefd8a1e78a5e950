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

/* Opens `dos` to append its text: `*created` when nothing stands at the
   name, and the file is then made, new, at the first write out of the
   stream (text_flush), and fails with KIVRO_EEXIST should a file have taken
   the name by then. What is appended is held in memory until then, at
   most APPEND_BLOCK bytes (KIVRO_EFBIG past them). One append at a time. */
int text_append(const char *dos, int *t, int *created);
/* Waits for the file to be this stream's alone. Should its name lead to
   another file by then, or to none (another run removed the one it made),
   the name is opened again, or the file is to be made: `*created` says
   so; KIVRO_ESTALE after a few rounds of it. */
int text_lock_alone(int t, int *created);
/* The stream's file handle, to read what it holds; -1 for a file still
   to be made. */
int text_out_fd(int t);
/* Memory of the streams that no stream uses but an append: TEXT_SPARE
   bytes (`*size`), for a run that appends to nothing. */
unsigned char *text_spare(unsigned *size);
/* The buffers of the streams besides an append's, while none of them is
   open: `*size` bytes, for a run that compares what it would write with
   what is there before it opens any. */
unsigned char *text_idle(unsigned *size);
/* Writes the text of the file in the making's handle `fd`, which its
   owner closes (two such streams at once, and none while an append is
   open). */
int text_write_to(int fd, int *t);
/* Before the first append: notes `cut_at`, its end mark (TEXT_NO_MARK for
   none), where the file is cut at the first write out, so that what comes
   is not hidden behind it, keeping what it cuts for text_cut_back; then
   ends a last line that has no line end. KIVRO_EFBIG when more than TAIL_KEPT
   bytes follow the mark. Nothing changes on the disk. */
#define TEXT_NO_MARK 0xFFFFFFFFUL
int text_prepare_append(int t, unsigned long cut_at);
/* Undoes the appends: the file as text_prepare_append found it. A file
   at the length it is cut back to already is not cut again; the bytes
   cut at the mark are written back there. */
int text_cut_back(int t);
/* Writes `n` bytes, "\n" as CR LF; the first error sticks. */
int text_write(int t, const char *s, unsigned n);
/* Writes out what is buffered. */
int text_flush(int t);
/* Drops what is buffered and closes the stream, writing nothing. */
void text_discard(int t);
/* Whether the stream made its file. */
int text_made(int t);
/* Takes away the file this stream made, and closes the stream, writing
   nothing: its name is moved to `aside`, a name of the run's own, the
   file found there checked to be the stream's, then removed. `*left` 0
   then; TEXT_LEFT_AT_NAME when the name could not be moved (the status
   says why), the file made left there; TEXT_LEFT_OTHER when the file
   found is not the stream's: it goes back to its name (never over
   another; the status says when it could not). A stream that made
   nothing only closes. */
#define TEXT_LEFT_AT_NAME 1 /* the name could not be moved */
#define TEXT_LEFT_OTHER 2   /* another file was at the name */
int text_remove(int t, const char *aside, int *left);
/* Writes out and closes the stream (a borrowed handle stays open). */
int text_finish(int t);

#endif
