// The entry record layout, the built-in table and the written line form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formats/config_layout.h"
#include "formats/entry_record.h"
#include "formats/rom_table.h"
#include "harness.h"

namespace {

TEST(EntryRecord, EncodesEveryFieldAtItsOffsetLittleEndian) {
  entry_record e = {};
  e.lead = 0;
  e.category = -2;
  e.code = 0x12AB;
  e.app_id = -1;
  e.flags = 0x001B;
  e.icon_id = -22;
  strcpy(e.name, "&Name");
  strcpy(e.path, "c:\\x.exm");
  strcpy(e.comment, "note");
  unsigned char b[ENTRY_SIZE];
  encode_entry(&e, b);
  std::string want = std::string("\x00\xFE\xFF\xAB\x12\xFF\xFF\x1B\x00\xEA\xFF",
                                 11) +
                     std::string("&Name\0\0\0\0\0\0\0\0\0\0", 15) +
                     std::string("c:\\x.exm") + std::string(56, '\0') +
                     std::string("note") + std::string(21, '\0');
  ASSERT_EQ(want.size(), ENTRY_SIZE);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), ENTRY_SIZE), want);
  entry_record back;
  decode_entry(b, &back);
  unsigned char again[ENTRY_SIZE];
  encode_entry(&back, again);
  EXPECT_EQ(memcmp(again, b, ENTRY_SIZE), 0);
  EXPECT_EQ(back.icon_id, -22);
  EXPECT_EQ(back.code, 0x12AB);
}

TEST(RomTable, RowsAsTheHandheldKnowsThem) {
  ASSERT_EQ(sizeof rom_table / sizeof rom_table[0], 16u);
  EXPECT_STREQ(rom_table[5].key, "dos");
  EXPECT_EQ(rom_table[5].category, 15);
  EXPECT_STREQ(rom_table[3].name, "Data&base");
  EXPECT_STREQ(rom_table[12].name, "Memo");
  EXPECT_STREQ(rom_table[15].name, "App Manager");
  EXPECT_EQ(rom_table[8].flags, 0x0011);
  for (const rom_row& r : rom_table) {
    EXPECT_LE(strlen(r.key), 12u);
    EXPECT_EQ(find_rom_by_key(r.key), &r);
    EXPECT_EQ(find_rom_by_id(r.app_id), &r);
  }
}

TEST(RomTable, Lookups) {
  EXPECT_EQ(find_rom_by_key("cc:mail"), &rom_table[9]);
  EXPECT_EQ(find_rom_by_key("cc-mail"), nullptr);
  EXPECT_EQ(find_rom_by_key("SETUP"), nullptr);  // keys are lower case
  EXPECT_EQ(find_rom_by_key(""), nullptr);
  EXPECT_STREQ(find_rom_by_id(-1)->key, "dos");
  for (int16_t id : {6, 10, 15, 17, 20, 0})
    EXPECT_EQ(find_rom_by_id(id), nullptr) << id;
}

TEST(ConfigLayout, WrittenFormIs111ColumnsAndALineEnd) {
  char line[ENTRY_LINE_MAX];
  unsigned n = format_entry_line(line, 0xAE00, 'P', "&Setup", "SETUP", "");
  EXPECT_EQ(n, 112u);
  std::string want = kt::cfg_line(0xAE00, 'P', "&Setup", "SETUP", "");
  want.erase(want.size() - 2);
  EXPECT_EQ(std::string(line, n - 1), want);
  EXPECT_EQ(line[n - 1], '\n');
  n = format_entry_line(line, 0x000F, ' ', "", "", "");
  EXPECT_EQ(std::string(line, 7), "000F   ");
  // A field longer than its columns is cut there, and what a text line
  // cannot carry becomes a space.
  n = format_entry_line(line, 0x0001, ' ', "fifteen chars!!", "p\x1A", "c\n");
  EXPECT_EQ(n, 112u);
  EXPECT_EQ(std::string(line + 7, 15), "fifteen chars! ");
  EXPECT_EQ(std::string(line + 22, 4), "p   ");
}

TEST(ConfigLayout, HexDigits) {
  for (int c = -1; c < 256; ++c) {
    bool want = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                (c >= 'A' && c <= 'F');
    EXPECT_EQ(IS_ASCII_HEX(static_cast<unsigned char>(c)), want) << c;
  }
}

}  // namespace
