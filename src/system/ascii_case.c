/* ASCII case, as DOS has it (ascii_case.h). */
#include "system/ascii_case.h"

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
}

char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? (char)(c - 32) : c;
}
