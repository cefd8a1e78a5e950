// DOS text streams, the same on every host: CR LF on disk is one "\n" in
// memory, a lone CR stays a character, a lone LF (a file edited on a Unix
// host) is a line end too, and a Ctrl-Z byte ends the file. Buffered in
// large blocks (windows of the file mapped into memory where the host
// allows it, each let go once passed, or read into a buffer); the common
// character costs no call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/line_scan.h"

constexpr size_t TEXT_BUFFER_SIZE = 256 * 1024;  // a read block
// A mapped window: larger, as each window let go costs a call that also
// flushes the processor's cache of the mapping (at 2 MB, a tenth of the
// calls of 256 KB windows and some 4% off the time of 100 MB of notes).
constexpr size_t MAP_WINDOW_SIZE = 2 * 1024 * 1024;
// What one write of a text file gathers: more than the longest text the
// tool writes at once (a GET block is under 5 KB).
constexpr size_t TEXT_OUT_SIZE = 8 * 1024;

struct TextIn {
  int fd = -1;
  const unsigned char* block = nullptr;  // `buf` or a mapped window
  size_t pos = 0;
  size_t len = 0;
  bool drained = false;  // no more characters: real end or Ctrl-Z met
  bool eof = false;      // end-of-file indicator: a read ran into the end
  int error = 0;         // error indicator: the error number of a failed read
  const unsigned char* map = nullptr;  // the whole file, where mapped
  size_t size = 0;       // its size
  size_t next = 0;       // offset of the next window of the mapping
  int64_t block_at = 0;  // file offset of `block`'s first byte
  int64_t end_mark = -1;  // file offset of the Ctrl-Z that ended it
  bool borrowed = false;  // `fd` belongs to another stream: not closed
  unsigned char buf[TEXT_BUFFER_SIZE];
};

struct TextOut {
  int fd = -1;
  size_t len = 0;
  int error = 0;  // first error met; later writes fail with it too
  bool borrowed = false;  // `fd` is another's (a TempFile's): not closed
  unsigned char buf[TEXT_OUT_SIZE];
};

// Opens `dos`, a regular file, for reading. Returns 0 or the error number.
[[nodiscard]] int text_open_read(TextIn& in, const char* dos);

// Reads the file open as `fd` (a stream's own, which keeps it) from its
// start. Returns 0 or the error number.
[[nodiscard]] int text_read_from(TextIn& in, int fd);

// Reads the next character; EOF at the end of the file or on a read error.
int text_getc_slow(TextIn& in);
inline int text_getc(TextIn& in) {
  if (in.pos < in.len) {
    unsigned char c = in.block[in.pos];
    if (c != '\r' && c != CTRL_Z) {
      ++in.pos;
      return c;
    }
  }
  return text_getc_slow(in);
}

// The rest of the current line, up to and including its LF, when all of it
// lies in the block already read and holds no Ctrl-Z: lets a reader pass
// over whole lines without a call per character. Returns false otherwise
// (the line must then be read with text_getc).
inline bool text_peek_line(const TextIn& in, const unsigned char** line,
                           size_t* length) {
  const void* lf = memchr(in.block + in.pos, '\n', in.len - in.pos);
  if (lf == nullptr) return false;
  size_t end =
      static_cast<size_t>(static_cast<const unsigned char*>(lf) - in.block);
  if (memchr(in.block + in.pos, CTRL_Z, end - in.pos) != nullptr) return false;
  *line = in.block + in.pos;
  *length = end + 1 - in.pos;
  return true;
}

// Passes over `n` bytes that text_peek_line has shown.
inline void text_consume(TextIn& in, size_t n) { in.pos += n; }

// Reads the next line: its characters, the line end not included, in
// `*line` and `*length`, and in `*line_end` whether a line end closed it
// (else the end of the file did). A line that lies whole in the block is
// given where it lies; any other is gathered into `kept`, its first `cap`
// characters (the rest passed over). Returns false when the file ends (or
// a read fails) before a character.
bool text_read_line(TextIn& in, unsigned char* kept, size_t cap,
                    const unsigned char** line, size_t* length,
                    bool* line_end);

// Passes over the whole lines ahead in the current block that do not begin
// with a hex digit. Stops at one that does, or at one that does not end in
// this block (or holds a Ctrl-Z). Returns the number of lines passed.
size_t text_pass_lines(TextIn& in);

// The error number of a failed read, EIO when the file was cut short
// while it was read (what was read since may be zeros), else 0.
[[nodiscard]] int text_read_error(const TextIn& in);

// True once a read has run into the end of the file or has failed: no
// further characters will come.
inline bool text_ended(const TextIn& in) { return in.eof || in.error != 0; }

// Passes over the `n` bytes `prefix` when the stream, not yet read from,
// begins with them. Returns true when it did.
bool text_skip_prefix(TextIn& in, const char* prefix, size_t n);

// True when the stream, not yet read from past its start, begins with the
// `n` bytes `prefix`; reads nothing away.
bool text_begins_with(TextIn& in, const char* prefix, size_t n);

// Closes the stream if open. Returns 0 or the error number.
[[nodiscard]] int text_close(TextIn& in);

// Waits for a shared lock on the file read (writers wait for it in turn).
// Returns 0 or the error number: EINTR when the run is asked to stop
// (host_break.h) before it has the lock.
[[nodiscard]] int text_lock_shared(TextIn& in);

// Creates `dos` as a new file for writing (whatever stood at the name, a
// link included, is replaced). Returns 0 or the error number.
[[nodiscard]] int text_open_write(TextOut& out, const char* dos);

// Writes to the file open as `fd`, which another keeps and closes.
void text_write_to(TextOut& out, int fd);

// Opens `dos` for appending, creating it if absent; `*created` tells
// whether this call made it. Returns 0 or the error number.
[[nodiscard]] int text_open_append(TextOut& out, const char* dos,
                                   bool* created);

// Waits for the file to be this stream's alone while it appends. Returns 0
// or the error number, EINTR as text_lock_shared.
[[nodiscard]] int text_lock_exclusive(TextOut& out);

// What text_prepare_append changed, for text_cut_back to undo: the
// file's size before, and the bytes it cut at the end mark.
constexpr size_t APPEND_TAIL_KEPT = 64 * 1024;
struct AppendUndo {
  int64_t size = -1;  // -1: nothing changed yet
  int64_t cut_at = -1;
  size_t kept = 0;
  unsigned char tail[APPEND_TAIL_KEPT];
};

// Before the first append: cuts the file at `cut_at` (its end mark, -1 for
// none), keeping the bytes cut in `undo` (EFBIG, nothing changed, when
// they are more than it holds), so that what is appended is not hidden
// behind them, and ends a last line that has no line end, so that what is
// appended starts a line of its own. Returns 0 or the error number.
[[nodiscard]] int text_prepare_append(TextOut& out, int64_t cut_at,
                                      AppendUndo& undo);

// Undoes an append: drops what is buffered and puts the file back as
// text_prepare_append found it. Returns 0 or the error number.
[[nodiscard]] int text_cut_back(TextOut& out, const AppendUndo& undo);

// Writes `n` bytes with "\n" turned into CR LF. Returns 0 or the error
// number; EBADF when the stream was never opened.
[[nodiscard]] int text_write(TextOut& out, const char* s, size_t n);

// Writes out what is buffered. Returns 0 or the error number.
[[nodiscard]] int text_flush(TextOut& out);

// Drops what is buffered and closes the stream (a borrowed handle stays
// open), for a file whose new text is being taken away.
void text_discard(TextOut& out);

// Flushes and closes the stream (a borrowed handle stays open); a stream
// that was never opened closes without error. Returns 0 or the first error
// number met.
[[nodiscard]] int text_close(TextOut& out);
