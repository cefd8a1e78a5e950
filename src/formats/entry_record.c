/* Entry record layout, byte by byte. */
#include "formats/entry_record.h"

#include <string.h>

#include "system/compiler.h"

/* Turns an entry record into its 115 disk bytes and back, field by field, so that neither the
   compiler's padding nor the machine's byte order reaches the file. Words go through put_word and
   get_word, low byte first. The signed fields leave as plain words and regain their sign in
   signed_word. */
void put_word(unsigned char *p, unsigned v) {
  p[0] = (unsigned char)(v & 0xFF);
  p[1] = (unsigned char)((v >> 8) & 0xFF);
}

unsigned get_word(const unsigned char *p) {
  return (unsigned)p[0] | ((unsigned)p[1] << 8);
}

int signed_word(unsigned v) {
  v &= 0xFFFFu;
  /* Worked so that no step leaves a 16-bit int: 0xFFFF gives -0 - 1 = -1, and 0x8000 gives -32767
     - 1 = -32768. */
  return v >= 0x8000u ? -(int)(0xFFFFu - v) - 1 : (int)v;
}

void encode_entry(REGISTER const struct entry_record *e, unsigned char *out) {
  out[OFF_LEAD] = e->lead;
  put_word(out + OFF_CATEGORY, (unsigned)e->category);
  put_word(out + OFF_CODE, e->code);
  put_word(out + OFF_APP_ID, (unsigned)e->app_id);
  put_word(out + OFF_FLAGS, e->flags);
  put_word(out + OFF_ICON_ID, (unsigned)e->icon_id);
  memcpy(out + OFF_NAME, e->name, NAME_SIZE);
  memcpy(out + OFF_PATH, e->path, PATH_SIZE);
  memcpy(out + OFF_COMMENT, e->comment, COMMENT_SIZE);
}

void decode_entry(const unsigned char *in, struct entry_record *e) {
  e->lead = in[OFF_LEAD];
  e->category = signed_word(get_word(in + OFF_CATEGORY));
  e->code = get_word(in + OFF_CODE);
  e->app_id = signed_word(get_word(in + OFF_APP_ID));
  e->flags = get_word(in + OFF_FLAGS);
  e->icon_id = signed_word(get_word(in + OFF_ICON_ID));
  memcpy(e->name, in + OFF_NAME, NAME_SIZE);
  memcpy(e->path, in + OFF_PATH, PATH_SIZE);
  memcpy(e->comment, in + OFF_COMMENT, COMMENT_SIZE);
}
