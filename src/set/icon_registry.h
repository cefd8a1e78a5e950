// Icon files for SET: each distinct icon word of the configuration gets a
// slot in the builder's icon table and the number -(slot + 1); after the
// records, the files' images are copied into the icon area in slot order.
#pragma once

#include <cstdint>

#include "state/program_state.h"

// Gives `word` ("" for none) its icon number in `state`: 0 for none, or
// when all 22 slots are taken (then `*no_room` is set); otherwise the
// number of the slot holding exactly that name, a new one if need be.
int16_t register_icon(SetState& state, const char* word, bool* no_room);

// Copies the first 200 bytes of the icon file `name` to the data file at
// its current position. A file that cannot be opened or read in full is
// reported and a block of zeros takes its place, so that every later block
// stays at its slot. Returns 0 (also after those reports), or the error
// number after "set_icon: could not write ICON, ..." when the block cannot
// be written to the data file.
[[nodiscard]] int set_icon(const char* name);
