/* printf-style text into a fixed buffer: the one formatter of the tool,
   behind its messages, its failure lines and the text it writes, on
   every edition alike. It knows what the tool's texts use: %d %u %ld
   %lu %c %s %x %X %%, with the flags '-' and '0', a width, a precision
   for %s ("%.4s") and 'l'; hex digits are upper case for both. */
#ifndef KIVRO_TEXT_FORMAT_H
#define KIVRO_TEXT_FORMAT_H

#include <stdarg.h>

#include "system/system.h"

/* Gives each character of the formatted text to `put` with `ctx`, in
   order. */
void format_each(void (*put)(void *ctx, char c), void *ctx, const char *fmt,
                 va_list ap);

/* Formats into `out` (capacity `cap`, at least 5). Text longer than
   `cap - 1` is never cut unseen: it ends in "...\n" where it was cut.
   Returns the length written. */
unsigned format_text(char *out, unsigned cap, const char *fmt, ...)
    SYS_PRINTF(3, 4);
unsigned format_text_v(char *out, unsigned cap, const char *fmt, va_list ap);

/* The digits of a hex number, upper case as every text shows them. */
extern const char hex_digits[17];

#endif
