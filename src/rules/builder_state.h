// What the entry rules carry from one entry line to the next: the icon
// table and its counters, the EXM numbering and the entry counts. SET
// builds its menu with one; GET replays the lines it writes on one of its
// own, to see what SET will make of them.
#pragma once

#include <array>
#include <cstdint>

#include "formats/entry_record.h"

using IconSlot = std::array<char, 64>;

struct BuilderState {
  std::array<IconSlot, ICON_MAX> icon_table = {};  // icon file names by slot
  uint16_t icon_count = 0;            // slots in use
  int16_t next_icon_id = -1;          // number of the next new icon slot
  int16_t next_exm_id = EXM_ID_BASE;  // last EXM number handed out
  uint16_t rom_count = 0;             // built-in entries
  uint16_t exm_count = 0;             // numbered EXM entries
};
