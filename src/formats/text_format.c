/* The formatter: a printf subset, written once for every edition, so
   that each prints the same bytes. */
#include "formats/text_format.h"

#include <string.h>

/* Expands a format string and hands the result on one character at a time through a caller's
   function. The buffer versions pass put_into, which counts each character even when it no longer
   fits; that count then shows whether the text was cut. */
const char hex_digits[17] = "0123456789ABCDEF";

/* Pads with `n` characters `c`. */
static void pad(void (*put)(void *, char), void *ctx, int n, char c) {
  for (; n > 0; --n) put(ctx, c);
}

void format_each(void (*put)(void *ctx, char c), void *ctx, const char *fmt,
                 va_list ap) {
  for (; *fmt != '\0'; ++fmt) {
    int left = 0, zero = 0, width = 0, precision = -1, is_long = 0, neg = 0;
    int len = 0, i;
    unsigned base = 10;
    char digits[24], conv;
    const char *text = digits;
    unsigned long v = 0;
    if (*fmt != '%') {
      put(ctx, *fmt);
      continue;
    }
    /* Flags may come in either order and repeat; a '0' met here is a flag, while one after a
       nonzero digit belongs to the width. */
    for (++fmt; *fmt == '-' || *fmt == '0'; ++fmt)
      if (*fmt == '-') left = 1;
      else zero = 1;
    while (*fmt >= '0' && *fmt <= '9') width = width * 10 + (*fmt++ - '0');
    if (*fmt == '.')
      for (precision = 0, ++fmt; *fmt >= '0' && *fmt <= '9'; ++fmt)
        precision = precision * 10 + (*fmt - '0');
    if (*fmt == 'l') is_long = 1, ++fmt;
    conv = *fmt;
    /* A format that ends inside a conversion stops the output there. */
    if (conv == '\0') return;
    if (conv == 's') {
      /* The precision is tested after the character is read, so a string without a NUL needs one
         readable byte beyond it. */
      text = va_arg(ap, const char *);
      while (text[len] != '\0' && (precision < 0 || len < precision)) ++len;
    } else if (conv == 'c') {
      digits[len++] = (char)va_arg(ap, int);
    } else if (conv == 'd' || conv == 'u' || conv == 'x' || conv == 'X') {
      /* The value as an unsigned long, its sign apart. */
      if (conv == 'd') {
        long s = is_long ? va_arg(ap, long) : (long)va_arg(ap, int);
        neg = s < 0;
        /* Subtracting as unsigned long gives the size of the lowest long too, which a plain
           negation could not hold. */
        v = neg ? 0UL - (unsigned long)s : (unsigned long)s;
      } else {
        v = is_long ? va_arg(ap, unsigned long)
                    : (unsigned long)va_arg(ap, unsigned);
        if (conv != 'u') base = 16;
      }
      /* The digits are gathered lowest first. */
      do {
        /* The loop runs at least once, so zero prints as "0". */
        digits[len++] = hex_digits[(int)(v % base)];
        v /= base;
      } while (v != 0);
      for (i = 0; i < len / 2; ++i) {
        char c = digits[i];
        digits[i] = digits[len - 1 - i];
        digits[len - 1 - i] = c;
      }
    } else {
      /* This is how "%%" prints '%'; another unknown letter prints as itself and takes no
         argument. */
      put(ctx, conv);
      continue;
    }
    /* For "%05d" and -42, width becomes 5 - (2 + 1) = 2, and the sign goes before the zeros:
       "-0042". Text wider than the width leaves it negative, and pad then writes nothing. */
    width -= len + neg;
    if (!left && !zero) pad(put, ctx, width, ' ');
    if (neg) put(ctx, '-');
    if (!left && zero) pad(put, ctx, width, '0');
    for (i = 0; i < len; ++i) put(ctx, text[i]);
    if (left) pad(put, ctx, width, ' ');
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
  /* With cap 8, "abcdefghij" counts 10: bytes 3 to 6 become "...\n", the NUL goes in byte 7, and 7
     is returned. */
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
