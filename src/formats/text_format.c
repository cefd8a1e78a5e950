/* The formatter: a printf subset, written once for every edition, so
   that each prints the same bytes. */
#include "formats/text_format.h"

#include <string.h>

/* Pads with `n` characters `c`. */
static void pad(void (*put)(void *, char), void *ctx, int n, char c) {
  for (; n > 0; --n) put(ctx, c);
}

void format_each(void (*put)(void *ctx, char c), void *ctx, const char *fmt,
                 va_list ap) {
  static const char HEX[] = "0123456789ABCDEF";
  for (; *fmt != '\0'; ++fmt) {
    int left = 0, zero = 0, width = 0, precision = -1, is_long = 0, neg = 0;
    int len = 0, i;
    char digits[24];
    const char *text = digits;
    unsigned long v = 0;
    if (*fmt != '%') {
      put(ctx, *fmt);
      continue;
    }
    ++fmt;
    for (;; ++fmt) {
      if (*fmt == '-') left = 1;
      else if (*fmt == '0') zero = 1;
      else break;
    }
    while (*fmt >= '0' && *fmt <= '9') width = width * 10 + (*fmt++ - '0');
    if (*fmt == '.') {
      precision = 0;
      for (++fmt; *fmt >= '0' && *fmt <= '9'; ++fmt)
        precision = precision * 10 + (*fmt - '0');
    }
    if (*fmt == 'l') is_long = 1, ++fmt;
    switch (*fmt) {
      case 'd':
        if (is_long) {
          long s = va_arg(ap, long);
          neg = s < 0;
          v = neg ? 0UL - (unsigned long)s : (unsigned long)s;
        } else {
          int s = va_arg(ap, int);
          neg = s < 0;
          v = neg ? 0UL - (unsigned long)(long)s : (unsigned long)s;
        }
        do {
          digits[len++] = (char)('0' + (int)(v % 10));
          v /= 10;
        } while (v != 0);
        break;
      case 'u':
        v = is_long ? va_arg(ap, unsigned long)
                    : (unsigned long)va_arg(ap, unsigned);
        do {
          digits[len++] = (char)('0' + (int)(v % 10));
          v /= 10;
        } while (v != 0);
        break;
      case 'x':
      case 'X':
        v = is_long ? va_arg(ap, unsigned long)
                    : (unsigned long)va_arg(ap, unsigned);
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
        while (text[len] != '\0' && (precision < 0 || len < precision)) ++len;
        break;
      case '\0':
        return;
      default:
        put(ctx, *fmt);
        continue;
    }
    if (*fmt == 's' || *fmt == 'c') {
      if (!left) pad(put, ctx, width - len, ' ');
      for (i = 0; i < len; ++i) put(ctx, text[i]);
      if (left) pad(put, ctx, width - len, ' ');
      continue;
    }
    /* Numbers: the digits were gathered lowest first. */
    if (!left && !zero) pad(put, ctx, width - len - neg, ' ');
    if (neg) put(ctx, '-');
    if (!left && zero) pad(put, ctx, width - len - neg, '0');
    for (i = len - 1; i >= 0; --i) put(ctx, digits[i]);
    if (left) pad(put, ctx, width - len - neg, ' ');
  }
}

struct into_buffer {
  char *out;
  unsigned cap, n;
};

static void put_into(void *ctx, char c) {
  struct into_buffer *b = (struct into_buffer *)ctx;
  if (b->n + 1 < b->cap) b->out[b->n] = c;
  ++b->n;
}

unsigned format_text_v(char *out, unsigned cap, const char *fmt, va_list ap) {
  struct into_buffer b;
  b.out = out;
  b.cap = cap;
  b.n = 0;
  format_each(put_into, &b, fmt, ap);
  if (b.n >= cap) {
    /* Cut, but never unseen. */
    memcpy(out + cap - 5, "...\n", 4);
    b.n = cap - 1;
  }
  out[b.n] = '\0';
  return b.n;
}

unsigned format_text(char *out, unsigned cap, const char *fmt, ...) {
  va_list ap;
  unsigned n;
  va_start(ap, fmt);
  n = format_text_v(out, cap, fmt, ap);
  va_end(ap);
  return n;
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
}

char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? (char)(c - 32) : c;
}
