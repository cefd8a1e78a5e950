/* The sixteen applications built into the handheld, by key word, category,
   code, id, flags and menu name. SET finds a row by key, GET by id. */
#ifndef KIVRO_ROM_TABLE_H
#define KIVRO_ROM_TABLE_H

#include "system/compiler.h"

#define ROM_ROWS 16

struct rom_row {
  const char *key; /* lower case */
  int category;
  unsigned code;
  int app_id;
  unsigned flags;
  const char *name;
};

extern const struct rom_row rom_table[ROM_ROWS];

/* The first row whose key equals `key` exactly, or 0. */
const struct rom_row *find_rom_by_key(const char *key);

/* The first row whose id equals `app_id`, or 0. */
const struct rom_row *find_rom_by_id(int app_id);

#endif
