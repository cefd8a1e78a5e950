// DOS text stream translation and buffering.
#include "platform/dos_text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/dos_file.h"
#include "platform/host_break.h"
#include "platform/line_scan.h"

namespace {

void start_reading(TextIn& in, int fd, bool borrowed) {
  in.fd = fd;
  in.borrowed = borrowed;
  in.block_at = 0;
  in.end_mark = -1;
  in.block = in.buf;
  in.pos = in.len = 0;
  in.drained = in.eof = false;
  in.error = 0;
  in.map = nullptr;
  in.size = in.next = 0;
}

}  // namespace

int text_read_from(TextIn& in, int fd) {
  start_reading(in, fd, true);
  return host_seek(fd, 0, SEEK_SET, nullptr);
}

int text_open_read(TextIn& in, const char* dos) {
  int fd = -1;
  int err = dos_open(dos, OPEN_READ_FILE, &fd);
  start_reading(in, fd, false);
  if (err != 0) return err;
  // Mapping saves copying every byte, so that a large configuration costs
  // little more than looking at it.
  size_t size = 0;
  if (host_mappable(in.fd, &size)) {
    in.map = host_map(in.fd, size);
    if (in.map != nullptr) in.size = size;
  }
  return 0;
}

namespace {

// Brings in the next block. Returns true when there is at least one byte
// at `pos`; otherwise `drained` or `error` tells why not.
bool refill(TextIn& in) {
  if (in.map != nullptr && host_map_lost()) {
    in.error = EIO;  // the file was cut short while it was read
    return false;
  }
  if (in.map != nullptr) {
    // The window passed is let go, so that memory stays the same whatever
    // the size of the file.
    if (in.len > 0) host_release(in.block, in.len);
    in.pos = in.len = 0;
    if (in.next >= in.size) {
      in.drained = true;
      return false;
    }
    size_t left = in.size - in.next;
    in.block_at = static_cast<int64_t>(in.next);
    in.block = in.map + in.next;
    in.len = left < MAP_WINDOW_SIZE ? left : MAP_WINDOW_SIZE;
    in.next += in.len;
    return true;
  }
  in.block_at += static_cast<int64_t>(in.len);
  in.pos = in.len = 0;
  size_t got = 0;
  in.error = host_read(in.fd, in.buf, sizeof in.buf, &got);
  if (in.error != 0) return false;
  in.len = got;
  if (got == 0) in.drained = true;
  return got > 0;
}

}  // namespace

int text_getc_slow(TextIn& in) {
  if (in.error != 0) return EOF;
  if (in.drained) {
    in.eof = true;
    return EOF;
  }
  if (in.pos >= in.len && !refill(in)) {
    if (in.drained) in.eof = true;
    return EOF;
  }
  unsigned char c = in.block[in.pos];
  if (c == CTRL_Z) {
    in.drained = true;
    in.eof = true;
    in.end_mark = in.block_at + static_cast<int64_t>(in.pos);
    return EOF;
  }
  ++in.pos;
  if (c != '\r') return c;
  // A CR is a line end only when an LF follows it; the next byte may lie
  // in the next block. If that block cannot be had, the CR stands alone and
  // the next call meets the end or the error.
  if (in.pos >= in.len && !refill(in)) return '\r';
  if (in.block[in.pos] == '\n') {
    ++in.pos;
    return '\n';
  }
  return '\r';
}

bool text_begins_with(TextIn& in, const char* prefix, size_t n) {
  if (in.pos != 0 || in.drained || in.error != 0) return false;
  if (in.len == 0 && !refill(in)) return false;
  return in.len >= n && memcmp(in.block, prefix, n) == 0;
}

bool text_skip_prefix(TextIn& in, const char* prefix, size_t n) {
  if (!text_begins_with(in, prefix, n)) return false;
  in.pos = n;
  return true;
}

bool text_read_line(TextIn& in, unsigned char* kept, size_t cap,
                    const unsigned char** line, size_t* length,
                    bool* line_end) {
  *line_end = true;
  if (text_peek_line(in, line, length)) {
    text_consume(in, *length);
    --*length;  // the LF
    if (*length > 0 && (*line)[*length - 1] == '\r') --*length;
    return true;
  }
  size_t n = 0;
  int c;
  while ((c = text_getc(in)) != '\n' && c != EOF)
    if (n < cap) kept[n++] = static_cast<unsigned char>(c);
  if (c == EOF) {
    if (n == 0) return false;
    *line_end = false;
  }
  *line = kept;
  *length = n;
  return true;
}

size_t text_pass_lines(TextIn& in) {
  size_t lines = 0;
  in.pos += scan_note_lines(in.block + in.pos, in.len - in.pos, &lines);
  return lines;
}

int text_read_error(const TextIn& in) {
  if (in.error != 0) return in.error;
  return in.map != nullptr && host_map_lost() ? EIO : 0;
}

int text_close(TextIn& in) {
  if (in.map != nullptr) host_unmap(in.map, in.size);
  in.map = nullptr;
  in.block = in.buf;
  in.len = in.pos = 0;
  if (in.fd < 0 || in.borrowed) {
    in.fd = -1;
    return 0;
  }
  int err = host_close(in.fd);
  in.fd = -1;
  return err;
}

int text_open_write(TextOut& out, const char* dos) {
  out.len = 0;
  out.error = 0;
  out.borrowed = false;
  return dos_open(dos, OPEN_CREATE_NEW, &out.fd);
}

void text_write_to(TextOut& out, int fd) {
  out.len = 0;
  out.error = 0;
  out.fd = fd;
  out.borrowed = true;
}

int text_open_append(TextOut& out, const char* dos, bool* created) {
  out.len = 0;
  out.error = 0;
  out.borrowed = false;
  *created = false;
  // Open as it is, or make it; a file made by another run in between is
  // opened as it is on the next round.
  for (int round = 0; round < 8; ++round) {
    int err = dos_open(dos, OPEN_APPEND, &out.fd);
    if (err != ENOENT) return err;
    err = dos_open(dos, OPEN_APPEND_NEW, &out.fd);
    if (err == 0) *created = true;
    if (err != EEXIST) return err;
  }
  return EEXIST;
}

namespace {

// Waits for the lock a turn at a time (host_lock_file), so that a run
// asked to stop stops waiting: EINTR then, which the run tells as its
// stop. (A signal that comes on a POSIX host between the look and the
// start of a turn ends no turn: the run then stops at its first safe
// point once it has the lock.)
int wait_for_lock(int fd, bool exclusive) {
  while (!break_noted()) {
    int err = host_lock_file(fd, exclusive);
    if (err != EINTR) return err;
  }
  return EINTR;
}

}  // namespace

int text_lock_shared(TextIn& in) { return wait_for_lock(in.fd, false); }

int text_lock_exclusive(TextOut& out) { return wait_for_lock(out.fd, true); }

int text_prepare_append(TextOut& out, int64_t cut_at, AppendUndo& undo) {
  undo.size = -1;
  undo.cut_at = -1;
  undo.kept = 0;
  int64_t size = 0;
  int err = host_seek(out.fd, 0, SEEK_END, &size);
  if (err != 0) return err;
  int64_t end = size;
  if (cut_at >= 0 && cut_at < size) {
    if (size - cut_at > static_cast<int64_t>(sizeof undo.tail)) return EFBIG;
    const size_t n = static_cast<size_t>(size - cut_at);
    err = bin_seek(out.fd, cut_at);
    if (err == 0) err = read_exact(out.fd, undo.tail, n);
    if (err != 0) return err;
    err = host_truncate(out.fd, cut_at);
    if (err != 0) return err;
    undo.cut_at = cut_at;
    undo.kept = n;
    end = cut_at;
  }
  undo.size = size;
  if (end == 0) return 0;
  unsigned char last = 0;
  err = bin_seek(out.fd, end - 1);
  if (err == 0) err = read_exact(out.fd, &last, 1);
  if (err != 0) return err;
  return last == '\n' ? 0 : text_write(out, "\n", 1);
}

int text_cut_back(TextOut& out, const AppendUndo& undo) {
  out.len = 0;
  if (undo.size < 0) return 0;  // nothing changed
  const int64_t keep = undo.cut_at >= 0 ? undo.cut_at : undo.size;
  int err = host_truncate(out.fd, keep);
  if (err != 0 || undo.kept == 0) return err;
  return write_exact(out.fd, undo.tail, undo.kept);  // appends: lands at `keep`
}

int text_flush(TextOut& out) {
  if (out.error != 0) return out.error;
  if (out.fd < 0) return out.error = EBADF;
  if (out.len == 0) return 0;
  out.error = write_exact(out.fd, out.buf, out.len);
  if (out.error != 0) return out.error;
  out.len = 0;
  return 0;
}

int text_write(TextOut& out, const char* s, size_t n) {
  if (out.error != 0) return out.error;
  if (out.fd < 0) return out.error = EBADF;
  while (n > 0) {
    // Room for a CR LF pair at all times.
    if (out.len + 2 > sizeof out.buf && text_flush(out) != 0) return out.error;
    // The characters up to the next line end go over as they are.
    size_t room = sizeof out.buf - out.len - 1;
    const void* lf = memchr(s, '\n', n < room ? n : room);
    size_t plain = lf ? static_cast<size_t>(static_cast<const char*>(lf) - s)
                      : (n < room ? n : room);
    memcpy(out.buf + out.len, s, plain);
    out.len += plain;
    s += plain;
    n -= plain;
    if (lf != nullptr) {
      out.buf[out.len++] = '\r';
      out.buf[out.len++] = '\n';
      ++s;
      --n;
    }
  }
  return 0;
}

void text_discard(TextOut& out) {
  // Nothing is written; a close that fails loses nothing that was meant
  // to stay.
  if (out.fd >= 0 && !out.borrowed) (void)host_close(out.fd);
  out.fd = -1;
  out.len = 0;
}

int text_close(TextOut& out) {
  if (out.fd < 0) return 0;
  int err = text_flush(out);
  if (!out.borrowed) {
    int close_err = host_close(out.fd);
    if (err == 0) err = close_err;
  }
  out.fd = -1;
  out.len = 0;
  return err;
}
