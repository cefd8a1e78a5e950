// GET's check that each entry it writes comes back: the line it wrote is
// read and built again with SET's own rules, on a replay state of its own,
// and the result compared with the record it came from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/entry_record.h"

// What became of an entry's own icon when its line was written.
enum class IconFate {
  NONE,      // the entry shows no icon of its own
  NAMED,     // the line names the icon file GET writes for it
  NO_ROOM,   // a 23rd distinct icon number: no file
  NO_SPACE,  // the path leaves no room for the file's name
};

// Compares `orig`, the record as the data file holds it, with `back`, what
// SET builds from its line. `back_icon` is the icon number (in the data
// file GET read) whose image the file named on the line holds, 0 when the
// line names none of GET's icon files. Returns true when the entry comes
// back; otherwise writes a short reason into `why` and returns false.
bool reads_back(const EntryRecord& orig, const EntryRecord& back,
                int16_t back_icon, IconFate fate, char* why, size_t cap);
