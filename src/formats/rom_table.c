/* The built-in application table, in the order it is searched. */
#include "formats/rom_table.h"

#include <string.h>

/* Holds the built-in applications and finds a row by key or by id, scanning from the top so that
   the first match wins. Both searches return a pointer into this constant table, which the caller
   must not free, or 0 when no row fits. */
const struct rom_row rom_table[ROM_ROWS] = {
    {"setup", 0, 0xAE00, 13, 0x0001, "&Setup"},
    {"datacomm", 1, 0xB200, 12, 0x0001, "Data &Comm"},
    {"stopwatch", 2, 0xB600, 8, 0x0001, "Stop &watch"},
    {"database", 3, 0xBA00, 3, 0x0001, "Data&base"},
    {"notetaker", 4, 0xBE00, 4, 0x0001, "&Note Taker"},
    {"dos", 15, 0xC200, -1, 0x0001, "&DOS"},
    {"worldtime", 5, 0xC600, 5, 0x0001, "World &Time"},
    {"systemmacros", 6, 0xAA00, 9, 0x0001, "System &Macros"},
    {"filer", 7, 0xA800, 18, 0x0011, "&Filer"},
    {"cc:mail", 8, 0xAC00, 1, 0x0001, "cc:Ma&il"},
    {"appointments", 9, 0xB000, 11, 0x0001, "&Appointments"},
    {"phonebook", 10, 0xB400, 2, 0x0001, "&Phone Book"},
    {"memo", 11, 0xB800, 14, 0x0001, "Memo"},
    {"lotus123", 12, 0xBC00, 16, 0x0001, "&Lotus 123"},
    {"hpcalc", 13, 0xC000, 7, 0x0001, "&HP Calc"},
    {"appmanager", 14, 0xA400, 19, 0x0001, "App Manager"},
};

/* The comparison heeds case and the keys are lower case, so "FILER" finds nothing while "filer"
   does. */
const struct rom_row *find_rom_by_key(const char *key) {
  int k;
  for (k = 0; k < ROM_ROWS; ++k)
    if (strcmp(rom_table[k].key, key) == 0) return &rom_table[k];
  return 0;
}

/* An id of -1 is a match too: it finds the "dos" row, whose id is -1. */
const struct rom_row *find_rom_by_id(int app_id) {
  int k;
  for (k = 0; k < ROM_ROWS; ++k)
    if (rom_table[k].app_id == app_id) return &rom_table[k];
  return 0;
}
