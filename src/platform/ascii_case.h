// ASCII-only case rules, as DOS has them (system/ascii_case.h), and the
// comparison of two names by them.
#pragma once

#include "system/ascii_case.h"

// True when `a` and `b` differ at most in the case of ASCII letters.
inline bool ascii_equal_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (ascii_lower(*a) != ascii_lower(*b)) return false;
  return *a == *b;
}
