// Icon numbers: each distinct icon file named on an entry line gets a slot
// in the icon table and the number -(slot + 1), in the order first named.
#pragma once

#include <cstdint>

#include "rules/builder_state.h"

// Gives `word` ("" for none) its icon number in `state`: 0 for none, or
// when all 22 slots are taken (then `*no_room` is set); otherwise the
// number of the slot holding exactly that name, a new one if need be.
int16_t register_icon(BuilderState& state, const char* word, bool* no_room);
