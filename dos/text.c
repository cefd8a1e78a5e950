/* Standard output, the one failure line, the formatter behind both, and
   DOS text files (CR LF on disk, a Ctrl-Z at the end). */
#include <stdarg.h>
#include <string.h>

#include "kivro.h"

/* The texts the host edition prints for the numbers this edition uses. */
static const char *error_text(int err) {
  switch (err) {
    case 0: return "Success";
    case K_ENOENT: return "No such file or directory";
    case K_EIO: return "Input/output error";
    case K_EBADF: return "Bad file descriptor";
    case K_ENOMEM: return "Cannot allocate memory";
    case K_EACCES: return "Permission denied";
    case K_EEXIST: return "File exists";
    case K_EXDEV: return "Invalid cross-device link";
    case K_ENOTDIR: return "Not a directory";
    case K_EISDIR: return "Is a directory";
    case K_EINVAL: return "Invalid argument";
    case K_EMFILE: return "Too many open files";
    case K_ENOSPC: return "No space left on device";
    case K_ENOSYS: return "Function not implemented";
  }
  return "Unknown error";
}

/* Counts each character asked for, stored or not, so n >= cap tells vformat of a cut. The last
   byte stays free for the NUL. */
static void put(char *out, unsigned cap, unsigned *n, char c) {
  if (*n + 1 < cap) out[*n] = c;
  ++*n;
}

/* Takes '-', '0', a width and 'l' in that order, each optional, before d, u, x, X, c or s; x
   prints capitals too. Returns the length stored. */
static int vformat(char *out, unsigned cap, const char *fmt, va_list ap) {
  static const char HEX[] = "0123456789ABCDEF";
  unsigned n = 0;
  for (; *fmt; ++fmt) {
    int left = 0, zero = 0, width = 0, is_long = 0, neg = 0, len = 0, i;
    char digits[12];
    const char *text = digits;
    unsigned long v = 0;
    if (*fmt != '%') {
      put(out, cap, &n, *fmt);
      continue;
    }
    ++fmt;
    if (*fmt == '-') left = 1, ++fmt;
    if (*fmt == '0') zero = 1, ++fmt;
    while (*fmt >= '0' && *fmt <= '9') width = width * 10 + (*fmt++ - '0');
    if (*fmt == 'l') is_long = 1, ++fmt;
    switch (*fmt) {
      case 'd':
        if (is_long) {
          long s = va_arg(ap, long);
          neg = s < 0;
          v = neg ? (unsigned long)-s : (unsigned long)s;
        } else {
          int s = va_arg(ap, int);
          neg = s < 0;
          /* Widened before the minus: with a 16-bit int, -32768 has no positive int, but 32768
             fits a long. */
          v = neg ? (unsigned long)-(long)s : (unsigned long)s;
        }
        goto decimal;
      case 'u':
        v = is_long ? va_arg(ap, unsigned long) : va_arg(ap, unsigned);
      decimal:
        /* Runs at least once, so that 0 gives one digit. */
        do {
          digits[len++] = (char)('0' + (int)(v % 10));
          v /= 10;
        } while (v != 0);
        break;
      case 'x':
      case 'X':
        v = is_long ? va_arg(ap, unsigned long) : va_arg(ap, unsigned);
        do {
          digits[len++] = HEX[(int)(v & 15)];
          v >>= 4;
        } while (v != 0);
        break;
      case 'c':
        digits[0] = (char)va_arg(ap, int);
        len = 1;
        break;
      case 's':
        text = va_arg(ap, const char *);
        len = (int)strlen(text);
        break;
      default:
        /* This makes %% a single percent sign. */
        put(out, cap, &n, *fmt);
        continue;
    }
    if (*fmt == 's' || *fmt == 'c') {
      for (i = len; !left && i < width; ++i) put(out, cap, &n, ' ');
      for (i = 0; i < len; ++i) put(out, cap, &n, text[i]);
      for (i = len; left && i < width; ++i) put(out, cap, &n, ' ');
      continue;
    }
    /* Numbers: digits were gathered lowest first. */
    for (i = len + neg; !left && i < width; ++i) put(out, cap, &n, zero ? '0' : ' ');
    if (neg) put(out, cap, &n, '-');
    for (i = len - 1; i >= 0; --i) put(out, cap, &n, digits[i]);
    for (i = len + neg; left && i < width; ++i) put(out, cap, &n, ' ');
  }
  /* With cap 8, "abcdefghij" counts n to 10 but stores "abcdefg"; the mark goes over the last
     four, leaving "abc..." and a newline, length 7. */
  if (n >= cap && cap >= 5) {
    /* Cut, but never unseen. */
    memcpy(out + cap - 5, "...\n", 4);
    n = cap - 1;
  }
  if (cap > 0) out[n < cap ? n : cap - 1] = '\0';
  return (int)(n < cap ? n : cap - 1);
}

int k_format(char *out, unsigned cap, const char *fmt, ...) {
  va_list ap;
  int n;
  va_start(ap, fmt);
  n = vformat(out, cap, fmt, ap);
  va_end(ap);
  return n;
}

/* Standard output, CR LF line ends, checked when flushed. */
static char out_buf[1024];
static unsigned out_len;
/* The first failed write, kept for good: later output is dropped, and out_flush returns the same
   error again. */
static int out_error;

int out_flush(void) {
  if (out_error == 0) out_error = k_write(1, out_buf, out_len);
  out_len = 0;
  return out_error;
}

/* Makes room for two first, since a newline takes CR and LF. A failed flush here is told by the
   next out_flush. */
static void out_char(char c) {
  if (out_len + 2 > sizeof out_buf) (void)out_flush();
  if (c == '\n') out_buf[out_len++] = '\r';
  out_buf[out_len++] = c;
}

/* A control byte of the user's files shows as '?': nothing may reach the
   screen as a control code. */
static char shown_byte(char c) {
  /* Where char is signed, bytes from 0x80 up are negative and would pass for codes below 0x20. */
  unsigned char u = (unsigned char)c;
  return (u < 0x20 && c != '\n') || u == 0x7F || (u >= 0x80 && u <= 0x9F) ? '?'
                                                                          : c;
}

static void out_text(const char *s, int n) {
  int i;
  for (i = 0; i < n; ++i) out_char(shown_byte(s[i]));
}

/* At most 383 characters a call, which wait in out_buf until it fills or out_flush is called. */
void out_printf(const char *fmt, ...) {
  char line[384];
  va_list ap;
  int n;
  va_start(ap, fmt);
  n = vformat(line, sizeof line, fmt, ap);
  va_end(ap);
  out_text(line, n);
}

/* The finished message goes through %s, so a percent sign in it is not read as a format again. At
   319 characters at most, it leaves 64 of out_printf's line for the number and its text. */
int report_failure(int err, const char *fmt, ...) {
  char what[320];
  va_list ap;
  va_start(ap, fmt);
  (void)vformat(what, sizeof what, fmt, ap);
  va_end(ap);
  out_printf("%serrno=%d (%s)\n", what, err, error_text(err));
  return err;
}

/* DOS text read: CR LF is one line end, a lone LF is one too, a lone CR
   stays a character, and a Ctrl-Z ends the file. */
void text_start(struct text_in *in, int fd) {
  in->fd = fd;
  in->pos = in->len = 0;
  in->drained = in->error = 0;
}

/* An error and the end of the file both set drained; in->error alone tells them apart. */
static int refill(struct text_in *in) {
  in->pos = 0;
  in->error = k_read(in->fd, in->buf, TEXT_BUF, &in->len);
  if (in->error != 0) in->len = 0;
  if (in->len == 0) in->drained = 1;
  return in->len > 0;
}

static int next_byte(struct text_in *in) {
  if (in->drained) return -1;
  if (in->pos >= in->len && !refill(in)) return -1;
  return in->buf[in->pos];
}

/* For the start of the file, before text_getc. Takes nothing unless skip is set; the first block
   must hold the whole prefix. */
int text_begins_with(struct text_in *in, const char *prefix, unsigned n,
                     int skip) {
  if (in->pos != 0 || in->drained) return 0;
  if (in->len == 0 && !refill(in)) return 0;
  if (in->len < n || memcmp(in->buf, prefix, n) != 0) return 0;
  if (skip) in->pos = n;
  return 1;
}

int text_getc(struct text_in *in) {
  int c = next_byte(in);
  if (c < 0) return -1;
  if (c == CTRL_Z) {
    in->drained = 1;
    return -1;
  }
  ++in->pos;
  if (c != '\r') return c;
  /* This look ahead may refill the buffer, so a CR LF split between two blocks is still one line
     end. */
  if (next_byte(in) == '\n') {
    ++in->pos;
    return '\n';
  }
  return '\r';
}

/* A line over cap is read to its end, but only its first cap bytes are kept: with cap 3, "abcdef"
   gives "abc" and length 3. No NUL is added. */
int text_read_line(struct text_in *in, unsigned char *kept, unsigned cap,
                   unsigned *length, int *line_end) {
  int c;
  unsigned n = 0;
  *line_end = 1;
  while ((c = text_getc(in)) != '\n' && c >= 0)
    if (n < cap) kept[n++] = (unsigned char)c;
  if (c < 0) {
    /* A last line without a line end still counts, with *line_end 0; so does what came before a
       read error, which in->error tells. */
    if (n == 0) return 0;
    *line_end = 0;
  }
  *length = n;
  return 1;
}

void text_out_start(struct text_out *out, int fd) {
  out->fd = fd;
  out->len = 0;
  out->error = 0;
}

/* Needed after the last text_write, which may leave bytes in the buffer. After an error nothing
   more is written. */
int text_flush(struct text_out *out) {
  if (out->error == 0 && out->len > 0) out->error = k_write(out->fd, out->buf, out->len);
  out->len = 0;
  return out->error;
}

int text_write(struct text_out *out, const char *s, unsigned n) {
  unsigned i;
  if (out->fd < 0) return out->error = K_EBADF;
  for (i = 0; i < n && out->error == 0; ++i) {
    if (out->len + 2 > sizeof out->buf) (void)text_flush(out);
    if (s[i] == '\n') out->buf[out->len++] = '\r';
    out->buf[out->len++] = s[i];
  }
  return out->error;
}
