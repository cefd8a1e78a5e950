// Formatted text into a fixed buffer, for the console, the failure line and
// text files alike: the one place where printf-style text is made.
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats like vsnprintf into `out` (capacity `cap`, at least 8). Text
// longer than `cap - 1` is never cut unseen: it ends in "...\n" where it
// was cut. Returns the length written.
size_t format_text(char* out, size_t cap, const char* fmt, va_list ap)
    __attribute__((format(printf, 3, 0)));
