// The sixteen applications built into the handheld, by key word, category,
// code, id, flags and menu name. SET finds a row by key, GET by id.
#pragma once

#include <array>
#include <cstdint>

struct RomRow {
  char key[15];  // lower case, NUL-padded
  int16_t category;
  uint16_t code;
  int16_t app_id;
  uint16_t flags;
  char name[15];
};

extern const std::array<RomRow, 16> rom_table;

// The first row whose key equals `key` exactly, or nullptr.
const RomRow* find_rom_by_key(const char* key);

// The first row whose id equals `app_id`, or nullptr.
const RomRow* find_rom_by_id(int16_t app_id);
