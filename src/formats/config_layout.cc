// The written form of an entry line.
#include "formats/config_layout.h"

#include <cstdio>

int format_entry_line(char* out, size_t cap, uint16_t code, char option,
                      const char* name, const char* path,
                      const char* comment) {
  return snprintf(out, cap, "%04X %c %-14s %-63s %-24s \n", code, option, name,
                  path, comment);
}
