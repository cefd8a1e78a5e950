// Icon registration: names to slots and numbers.
#include "rules/icon_registration.h"

#include <cstring>

// Looks a name up before giving it a slot, so a repeated name gets its first number back.
int16_t register_icon(BuilderState& state, const char* word, bool* no_room) {
  *no_room = false;
  // Must precede the search, where an empty word would match an unused slot.
  if (*word == '\0') return 0;
  for (int k = 0; k < ICON_MAX; ++k)
    if (strcmp(state.icon_table[k].data(), word) == 0)
      return static_cast<int16_t>(-(k + 1));
  if (state.icon_count >= ICON_MAX) {
    *no_room = true;
    return 0;
  }
  IconSlot& slot = state.icon_table[state.icon_count];
  strncpy(slot.data(), word, slot.size() - 1);
  slot[slot.size() - 1] = '\0';
  // Number and count move together: with three slots in use the next number is -4.
  int16_t number = state.next_icon_id;
  --state.next_icon_id;
  ++state.icon_count;
  return number;
}
