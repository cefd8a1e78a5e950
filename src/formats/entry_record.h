/* The application data file: its constants, the 115-byte entry record and
   its byte layout. No file is touched here: the commands move the bytes.

   Layout of APPMGR.DAT (words little-endian):
     0     3 bytes     header; byte 2 is the number of entries in use
     3     38 x 115    entry slots
     4373  1 byte      zero
     4374  200 x n     icon blocks; block k is icon number -(k + 1) */
#ifndef KIVRO_ENTRY_RECORD_H
#define KIVRO_ENTRY_RECORD_H

#include "system/compiler.h"

#define ENTRY_MAX 38
#define ENTRY_SIZE 115
#define ICON_MAX 22
#define ICON_SIZE 200
#define EXM_ID_BASE 19
#define EXM_ID_LAST 38
#define HEADER_SIZE 3
#define HEADER_COUNT_OFFSET 2 /* header byte 2: entries in use */
#define ZERO_BYTE_OFFSET 4373
#define ICON_AREA_OFFSET 4374

#define FLAG_P 0x0001
#define FLAG_EXM_LOW 0x0002 /* bit 1: counted as EXM by GET */
#define FLAG_EXM 0x000A     /* bits 1 and 3 */
#define FLAG_S 0x0010
#define OPTION_FLAGS (FLAG_P | FLAG_S)

/* Category values of entries given by a path (0 to 15 are built-ins). */
#define CATEGORY_OWN_ICON 16
#define CATEGORY_STANDARD_ICON 18
#define CODE_NOT_NUMBERED 0xC200
#define APP_ID_NONE (-1) /* 0xFFFF on disk */

/* Field sizes and offsets within a record. */
#define NAME_SIZE 15
#define PATH_SIZE 64
#define COMMENT_SIZE 25
#define OFF_LEAD 0
#define OFF_CATEGORY (OFF_LEAD + 1)
#define OFF_CODE (OFF_CATEGORY + 2)
#define OFF_APP_ID (OFF_CODE + 2)
#define OFF_FLAGS (OFF_APP_ID + 2)
#define OFF_ICON_ID (OFF_FLAGS + 2)
#define OFF_NAME (OFF_ICON_ID + 2)
#define OFF_PATH (OFF_NAME + NAME_SIZE)
#define OFF_COMMENT (OFF_PATH + PATH_SIZE)

KIVRO_CHECK(offsets_low, OFF_CATEGORY == 1 && OFF_CODE == 3 && OFF_APP_ID == 5);
KIVRO_CHECK(offsets_mid, OFF_FLAGS == 7 && OFF_ICON_ID == 9 && OFF_NAME == 11);
KIVRO_CHECK(offsets_high, OFF_PATH == 26 && OFF_COMMENT == 90);
KIVRO_CHECK(record_size, OFF_COMMENT + COMMENT_SIZE == ENTRY_SIZE);
KIVRO_CHECK(slots_end,
            HEADER_SIZE + ENTRY_MAX * ENTRY_SIZE == ZERO_BYTE_OFFSET);
KIVRO_CHECK(icon_area, ZERO_BYTE_OFFSET + 1 == ICON_AREA_OFFSET);

/* One entry in memory. Never written as it stands: encode_entry and
   decode_entry lay it out byte by byte. The words are 16 bits on disk;
   in memory an int holds them (16 bits or more). */
struct entry_record {
  unsigned char lead;
  int category;
  unsigned code;
  int app_id;
  unsigned flags;
  int icon_id;
  char name[NAME_SIZE];
  char path[PATH_SIZE];
  char comment[COMMENT_SIZE];
};

/* `out`, `in`: ENTRY_SIZE bytes. */
void encode_entry(const struct entry_record *e, unsigned char *out);
void decode_entry(const unsigned char *in, struct entry_record *e);

/* A little-endian word. */
void put_word(unsigned char *p, unsigned v);
unsigned get_word(const unsigned char *p);
/* A word as the signed 16-bit value it holds. */
int signed_word(unsigned v);

#endif
