/* The one table of the file objects' slots, and its reset. */
#include "files/file_slots.h"

#include <string.h>

char slot_used[SLOTS];

int slot_take(int first, int n) {
  REGISTER char *used = slot_used + first;
  int k;
  for (k = 0; k < n; ++k, ++used)
    if (!*used) {
      *used = 1;
      return k;
    }
  return -1;
}

void files_reset(void) { memset(slot_used, 0, sizeof slot_used); }
