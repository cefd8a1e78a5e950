// The application data file: its constants, the 115-byte entry record and
// its byte layout. No file is touched here: the commands move the bytes.
//
// Layout of APPMGR.DAT (words little-endian):
//   0     3 bytes     header; byte 2 is the number of entries in use
//   3     38 x 115    entry slots
//   4373  1 byte      zero
//   4374  200 x n     icon blocks; block k is icon number -(k + 1)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int ENTRY_MAX = 38;
constexpr size_t ENTRY_SIZE = 115;
constexpr int ICON_MAX = 22;
constexpr size_t ICON_SIZE = 200;
constexpr int EXM_ID_BASE = 19;
constexpr size_t HEADER_SIZE = 3;
constexpr int64_t ZERO_BYTE_OFFSET = 4373;
constexpr int64_t ICON_AREA_OFFSET = 4374;

constexpr uint16_t FLAG_P = 0x0001;
constexpr uint16_t FLAG_EXM_LOW = 0x0002;  // bit 1: counted as EXM by GET
constexpr uint16_t FLAG_EXM = 0x000A;      // bits 1 and 3
constexpr uint16_t FLAG_S = 0x0010;
constexpr uint16_t OPTION_FLAGS = FLAG_P | FLAG_S;

// Category values of entries given by a path (0 to 15 are built-ins).
constexpr int16_t CATEGORY_OWN_ICON = 16;
constexpr int16_t CATEGORY_STANDARD_ICON = 18;
constexpr uint16_t CODE_NOT_NUMBERED = 0xC200;
constexpr int16_t APP_ID_NONE = -1;  // 0xFFFF on disk

// Field sizes and offsets within a record.
constexpr size_t NAME_SIZE = 15;
constexpr size_t PATH_SIZE = 64;
constexpr size_t COMMENT_SIZE = 25;
constexpr size_t OFF_LEAD = 0;
constexpr size_t OFF_CATEGORY = OFF_LEAD + 1;
constexpr size_t OFF_CODE = OFF_CATEGORY + 2;
constexpr size_t OFF_APP_ID = OFF_CODE + 2;
constexpr size_t OFF_FLAGS = OFF_APP_ID + 2;
constexpr size_t OFF_ICON_ID = OFF_FLAGS + 2;
constexpr size_t OFF_NAME = OFF_ICON_ID + 2;
constexpr size_t OFF_PATH = OFF_NAME + NAME_SIZE;
constexpr size_t OFF_COMMENT = OFF_PATH + PATH_SIZE;
static_assert(OFF_CATEGORY == 1 && OFF_CODE == 3 && OFF_APP_ID == 5, "");
static_assert(OFF_FLAGS == 7 && OFF_ICON_ID == 9 && OFF_NAME == 11, "");
static_assert(OFF_PATH == 26 && OFF_COMMENT == 90, "");
static_assert(OFF_COMMENT + COMMENT_SIZE == ENTRY_SIZE, "record is 115 bytes");
static_assert(HEADER_SIZE + ENTRY_MAX * ENTRY_SIZE == ZERO_BYTE_OFFSET, "");
static_assert(ZERO_BYTE_OFFSET + 1 == ICON_AREA_OFFSET, "");

// One entry in memory. Never written as it stands: encode_entry and
// decode_entry lay it out byte by byte.
struct EntryRecord {
  uint8_t lead = 0;
  int16_t category = 0;
  uint16_t code = 0;
  int16_t app_id = 0;
  uint16_t flags = 0;
  int16_t icon_id = 0;
  char name[NAME_SIZE] = {};
  char path[PATH_SIZE] = {};
  char comment[COMMENT_SIZE] = {};
};

using RecordBytes = std::array<uint8_t, ENTRY_SIZE>;
using HeaderBytes = std::array<uint8_t, HEADER_SIZE>;
constexpr size_t HEADER_COUNT_OFFSET = 2;  // header byte 2: entries in use

void encode_entry(const EntryRecord& e, RecordBytes& out);
void decode_entry(const RecordBytes& in, EntryRecord& e);

