// Entry record layout, byte by byte.
#include "formats/entry_record.h"

#include <cstring>

namespace {

// Lays an entry record out as disk bytes and reads it back, with words split low byte first
// whatever the machine's own order. Signed fields are cast to uint16_t on the way out and to
// int16_t on the way in, so -1 is stored as FF FF and returns as -1.
void put_word(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t get_word(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

void encode_entry(const EntryRecord& e, RecordBytes& out) {
  uint8_t* p = out.data();
  p[OFF_LEAD] = e.lead;
  put_word(p + OFF_CATEGORY, static_cast<uint16_t>(e.category));
  put_word(p + OFF_CODE, e.code);
  put_word(p + OFF_APP_ID, static_cast<uint16_t>(e.app_id));
  put_word(p + OFF_FLAGS, e.flags);
  put_word(p + OFF_ICON_ID, static_cast<uint16_t>(e.icon_id));
  memcpy(p + OFF_NAME, e.name, NAME_SIZE);
  memcpy(p + OFF_PATH, e.path, PATH_SIZE);
  memcpy(p + OFF_COMMENT, e.comment, COMMENT_SIZE);
}

void decode_entry(const RecordBytes& in, EntryRecord& e) {
  const uint8_t* p = in.data();
  e.lead = p[OFF_LEAD];
  e.category = static_cast<int16_t>(get_word(p + OFF_CATEGORY));
  e.code = get_word(p + OFF_CODE);
  e.app_id = static_cast<int16_t>(get_word(p + OFF_APP_ID));
  e.flags = get_word(p + OFF_FLAGS);
  e.icon_id = static_cast<int16_t>(get_word(p + OFF_ICON_ID));
  // The text fields come over whole, with whatever bytes the file holds: a NUL at the end is not
  // assured, so convert_entry sets one before it uses them as strings.
  memcpy(e.name, p + OFF_NAME, NAME_SIZE);
  memcpy(e.path, p + OFF_PATH, PATH_SIZE);
  memcpy(e.comment, p + OFF_COMMENT, COMMENT_SIZE);
}
