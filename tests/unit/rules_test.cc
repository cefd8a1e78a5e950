// The entry rules in process: a line's fields to a record, icon numbers,
// and the read-back comparison, each as a table of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formats/config_layout.h"
#include "formats/entry_record.h"
#include "harness.h"
#include "rules/entry_builder.h"
#include "rules/read_back.h"

namespace {

// The record as the harness's Record, for expect_record.
kt::Record as_record(const entry_record& e) {
  return {static_cast<int16_t>(e.category), static_cast<uint16_t>(e.code),
          static_cast<int16_t>(e.app_id),   static_cast<uint16_t>(e.flags),
          static_cast<int16_t>(e.icon_id),  e.name, e.path, e.comment};
}

// Parses `line` (an entry line, its line end included) as SET reads it.
entry_fields fields_of(const std::string& line) {
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  entry_fields fields;
  EXPECT_EQ(parse_entry_line(reinterpret_cast<const unsigned char*>(text.data()),
                             static_cast<unsigned>(text.size()), 1, &fields),
            LINE_ENTRY)
      << line;
  return fields;
}

struct BuildCase {
  std::string what;
  std::string line;
  kt::Record want;
  bool bad_option;
  int rom, exm, icons;
  const char* listed;  // the list drive of a name-list line, nullptr for none
  bool no_such_key = false;  // a word that is no key and no program file
};

TEST(BuildEntry, OneLineCases) {
  using kt::cfg_line;
  const std::string edit = "c:\\dos\\edit.com";
  const BuildCase cases[] = {
      {"key", cfg_line(0xAE00, 'P', "", "setup", ""),
       {0, 0xAE00, 13, 0x0001, 0, "&Setup", "", ""}, false, 1, 0, 0, nullptr},
      {"upper-case key", cfg_line(0xAE00, 'P', "", "SETUP", ""),
       {0, 0xAE00, 13, 0x0001, 0, "&Setup", "", ""}, false, 1, 0, 0, nullptr},
      {"own name kept", cfg_line(0x1234, ' ', "Mine", "memo", "x"),
       {11, 0x1234, 14, 0, 0, "Mine", "", "x"}, false, 1, 0, 0, nullptr},
      {"key with an icon word", cfg_line(0xAE00, 'P', "", "setup i.icn", ""),
       {0, 0xAE00, 13, 0x0001, 0, "&Setup", "", ""}, false, 1, 0, 1, nullptr},
      {"setup.exe is a program", cfg_line(0xAE00, 'P', "S", "setup.exe", ""),
       {18, 0xC200, -1, 0x0001, 0, "S", "setup.exe", ""}, false, 0, 0, 0, nullptr},
      {"spaces before a key", cfg_line(0xAE00, ' ', "S", "  setup", ""),
       {18, 0xC200, -1, 0, 0, "S", "  setup", ""}, false, 0, 0, 0, nullptr},
      {"cc-mail is no key", cfg_line(0x1, ' ', "M", "cc-mail", ""),
       {18, 0xC200, -1, 0, 0, "M", "cc-mail", ""}, false, 0, 0, 0, nullptr,
       true},
      {"a mistyped key", cfg_line(0xAE00, 'P', "", "SETUPP", ""),
       {18, 0xC200, -1, 0x0001, 0, "", "setupp", ""}, false, 0, 0, 0, nullptr,
       true},
      {"a mistyped key after spaces", cfg_line(0xAE00, ' ', "", "  setupp", ""),
       {18, 0xC200, -1, 0, 0, "", "  setupp", ""}, false, 0, 0, 0, nullptr,
       true},
      {"a drive, no folder", cfg_line(0x1, ' ', "", "c:edit", ""),
       {18, 0xC200, -1, 0, 0, "", "c:edit", ""}, false, 0, 0, 0, nullptr},
      {"a folder, no extension", cfg_line(0x1, ' ', "", "bin/edit", ""),
       {18, 0xC200, -1, 0, 0, "", "bin/edit", ""}, false, 0, 0, 0, nullptr},
      {"EXM on C:", cfg_line(0x00FF, ' ', "Tool", "C:\\BIN\\TOOL.EXM", ""),
       {18, 0x00FF, 20, 0x000A, 0, "Tool", "c:\\bin\\tool.exm", ""}, false, 0, 1,
       0, "C:"},
      {"EXM on A:", cfg_line(0x0100, 'P', "", "A:\\X.EXM", ""),
       {18, 0x0100, 20, 0x000B, 0, "", "a:\\x.exm", ""}, false, 0, 1, 0, "A:"},
      {"EXM without drive", cfg_line(0x0101, 'S', "X", "x.exm", ""),
       {18, 0x0101, 20, 0x001B, 0, "X", "x.exm", ""}, false, 0, 1, 0, ""},
      {"EXM with c: lower case", cfg_line(0x0102, ' ', "Y", "c:y.Exm", ""),
       {18, 0x0102, 20, 0x000A, 0, "Y", "c:y.exm", ""}, false, 0, 1, 0, "C:"},
      {".exmx counts", cfg_line(0x0001, ' ', "", "c:\\bin\\tool.exmx", ""),
       {18, 0x0001, 20, 0x000A, 0, "", "c:\\bin\\tool.exmx", ""}, false, 0, 1, 0,
       "C:"},
      {"dot in a folder only", cfg_line(0x0001, ' ', "", "c:\\a.exm\\tool", ""),
       {18, 0xC200, -1, 0, 0, "", "c:\\a.exm\\tool", ""}, false, 0, 0, 0, nullptr},
      {"icon word", cfg_line(0x1111, ' ', "Ed", edit + " icon1.icn", "c"),
       {16, 0xC200, -1, 0, -1, "Ed", edit, "c"}, false, 0, 0, 1, nullptr},
      {"no icon", cfg_line(0x1111, ' ', "Ed", "C:\\DOS\\EDIT.COM", ""),
       {18, 0xC200, -1, 0, 0, "Ed", edit, ""}, false, 0, 0, 0, nullptr},
      {"further words dropped", cfg_line(0x1, ' ', "", edit + " i.icn x y", ""),
       {16, 0xC200, -1, 0, -1, "", edit, ""}, false, 0, 0, 1, nullptr},
      {"blank path", cfg_line(0x4321, 'p', "Blank", "", ""),
       {18, 0x4321, -1, 0x0001, 0, "Blank", "", ""}, false, 0, 0, 0, nullptr},
      {"bad option", cfg_line(0x2222, 'x', "Opt", "a.com", ""),
       {18, 0xC200, -1, 0, 0, "Opt", "a.com", ""}, true, 0, 0, 0, nullptr},
      {"option s", cfg_line(0x2222, 's', "Opt", "a.com", ""),
       {18, 0xC200, -1, 0x0011, 0, "Opt", "a.com", ""}, false, 0, 0, 0, nullptr},
      {"spaces stay at the start", cfg_line(0x1, ' ', "  n  ", "b", "  c  "),
       {18, 0xC200, -1, 0, 0, "  n", "b", "  c"}, false, 0, 0, 0, nullptr,
       true},
      {"every letter made lower case",
       cfg_line(0x7, ' ', "Az", "C:\\ABCDEFGHIJKLMNOPQRSTUVWXYZ.COM", ""),
       {18, 0xC200, -1, 0, 0, "Az", "c:\\abcdefghijklmnopqrstuvwxyz.com", ""},
       false, 0, 0, 0, nullptr},
  };
  for (const BuildCase& c : cases) {
    builder_state state;
    builder_start(&state);
    entry_record e;
    build_notes notes;
    const entry_fields fields = fields_of(c.line);
    build_entry(&fields, &state, &e, &notes);
    kt::expect_record(as_record(e), c.want, c.what);
    EXPECT_EQ(notes.bad_option, c.bad_option) << c.what;
    EXPECT_EQ(notes.no_such_key, c.no_such_key) << c.what;
    EXPECT_FALSE(notes.no_icon_room) << c.what;
    EXPECT_FALSE(notes.exm_numbers_used_up) << c.what;
    EXPECT_EQ(notes.listed, c.listed != nullptr) << c.what;
    if (c.listed != nullptr) {
      EXPECT_STREQ(notes.list_drive, c.listed) << c.what;
    }
    EXPECT_EQ(state.rom_count, c.rom) << c.what;
    EXPECT_EQ(state.exm_count, c.exm) << c.what;
    EXPECT_EQ(state.icon_count, c.icons) << c.what;
    // The bytes behind each field's NUL are zeros.
    unsigned char bytes[ENTRY_SIZE];
    encode_entry(&e, bytes);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), ENTRY_SIZE),
              c.want.bytes())
        << c.what;
  }
}

// Numbers carry from line to line: icon slots, EXM numbers up to 38, and
// what happens past each limit.
TEST(BuildEntry, CarriesNumbersFromLineToLine) {
  builder_state state;
    builder_start(&state);
  build_notes notes;
  entry_record e;
  for (int i = 0; i < 19; ++i) {
    {
      const entry_fields f = fields_of(kt::cfg_line(0x10, ' ', "", "x.exm", ""));
      build_entry(&f, &state, &e, &notes);
    }
    EXPECT_EQ(e.app_id, 20 + i);
  }
  {
      const entry_fields f = fields_of(kt::cfg_line(0x10, ' ', "", "x.exm", ""));
      build_entry(&f, &state, &e, &notes);
    }
  EXPECT_TRUE(notes.exm_numbers_used_up);
  EXPECT_FALSE(notes.listed);
  kt::expect_record(as_record(e), {18, 0xC200, -1, 0x000A, 0, "", "x.exm", ""},
                    "20th EXM");
  EXPECT_EQ(state.exm_count, 19);
}

TEST(IconRegistration, SlotsByNameInFirstOrder) {
  builder_state state;
    builder_start(&state);
  int no_room = 0;
  const struct {
    const char* word;
    int16_t number;
    int no_room;
  } steps[] = {{"a.icn", -1, 0}, {"b.icn", -2, 0}, {"a.icn", -1, 0},
               {"A.ICN", -3, 0},  // case counts
               {"", 0, 0}};
  for (const auto& s : steps) {
    EXPECT_EQ(register_icon(&state, s.word, &no_room), s.number) << s.word;
    EXPECT_EQ(no_room, s.no_room) << s.word;
  }
  for (int k = 3; k < ICON_MAX; ++k)
    EXPECT_EQ(register_icon(&state, ("i" + std::to_string(k)).c_str(), &no_room),
              -(k + 1));
  EXPECT_EQ(register_icon(&state, "one.more", &no_room), 0);
  EXPECT_TRUE(no_room);
  EXPECT_EQ(state.icon_count, ICON_MAX);
  EXPECT_EQ(register_icon(&state, "b.icn", &no_room), -2);  // still found
  EXPECT_FALSE(no_room);
}

struct BackCase {
  std::string what;
  kt::Record orig;  // as the data file holds it
  std::string line;  // as GET writes it
  int16_t back_icon;  // the number whose image the line's icon file holds
  int fate;
  std::string why;    // "" when it reads back
};

TEST(ReadBack, SaysWhyAnEntryWillNotComeBack) {
  using kt::cfg_line;
  const BackCase cases[] = {
      {"comes back", {18, 0xC200, -1, 0x0001, 0, "N", "x.com", "c"},
       cfg_line(0xC200, 'P', "N", "x.com", "c"), 0, ICON_FATE_NONE, ""},
      {"own icon comes back", {16, 0xC200, -1, 0, -2, "N", "x.com", ""},
       cfg_line(0xC200, ' ', "N", "x.com icon00.icn", ""), -2, ICON_FATE_NAMED, ""},
      {"another image", {16, 0xC200, -1, 0, -2, "N", "x.com", ""},
       cfg_line(0xC200, ' ', "N", "x.com icon00.icn", ""), -1, ICON_FATE_NAMED,
       "icon number -2 reads back as another icon"},
      {"option bits", {18, 0xC200, -1, 0x0105, 0, "F", "f.com", ""},
       cfg_line(0xC200, 'P', "F", "f.com", ""), 0, ICON_FATE_NONE,
       "option bits 0104h the option column cannot show"},
      {"S without P", {18, 0xC200, -1, 0x0010, 0, "F", "f.com", ""},
       cfg_line(0xC200, 'S', "F", "f.com", ""), 0, ICON_FATE_NONE,
       "option S without P, which the option column cannot show"},
      {"EXM number", {18, 0x0001, 25, 0x000A, 0, "T", "t.exm", ""},
       cfg_line(0x0001, ' ', "T", "t.exm", ""), 0, ICON_FATE_NONE,
       "EXM number 25, which SET would give as 20"},
      {"code", {18, 0x1234, -1, 0, 0, "T", "t.com", ""},
       cfg_line(0x1234, ' ', "T", "t.com", ""), 0, ICON_FATE_NONE,
       "code 1234, which SET would give as C200"},
      {"upper-case path", {18, 0xC200, -1, 0, 0, "T", "T.COM", ""},
       cfg_line(0xC200, ' ', "T", "T.COM", ""), 0, ICON_FATE_NONE,
       "its path has upper-case letters, which SET makes lower case"},
      {"trailing spaces", {18, 0xC200, -1, 0, 0, "N", "x.com", "c  "},
       cfg_line(0xC200, ' ', "N", "x.com", "c"), 0, ICON_FATE_NONE,
       "its comment ends in spaces"},
      {"no room", {16, 0xC200, -1, 0, -23, "N", "x.com", ""},
       cfg_line(0xC200, ' ', "N", "x.com", ""), 0, ICON_FATE_NO_ROOM,
       "no room for its icon among the 22 icon files"},
      {"no space", {16, 0xC200, -1, 0, -1, "N", std::string(51, 'p'), ""},
       cfg_line(0xC200, ' ', "N", std::string(51, 'p'), ""), 0,
       ICON_FATE_NO_SPACE, "its path leaves no room to name its icon file"},
      {"path reads as a key", {18, 0xC200, -1, 0, 0, "N", "memo", ""},
       cfg_line(0xC200, ' ', "N", "memo", ""), 0, ICON_FATE_NONE,
       "its path reads as a built-in key"},
      // The longest reasons, whole on every edition.
      {"built-in of another category", {-32768, 0xAA00, 9, 0x0001, 0, "M", "", ""},
       cfg_line(0xAA00, 'P', "M", "SYSTEMMACROS", ""), 0, ICON_FATE_NONE,
       "a built-in of category -32768, which the table gives as 6 for "
       "systemmacros"},
      {"built-in without a name", {6, 0xAA00, 9, 0x0001, 0, "", "", ""},
       cfg_line(0xAA00, 'P', "", "SYSTEMMACROS", ""), 0, ICON_FATE_NONE,
       "a built-in without a name, which reads back as its table name"},
      {"unknown built-in", {3, 0x1, 6, 0, 0, "X", "kept", ""},
       cfg_line(0x1, ' ', "X", "kept", ""), 0, ICON_FATE_NONE,
       "a built-in whose id 6 the table does not know"},
  };
  for (const BackCase& c : cases) {
    entry_record orig;
    const std::string raw = c.orig.bytes();
    decode_entry(reinterpret_cast<const unsigned char*>(raw.data()), &orig);
    builder_state replay;
    builder_start(&replay);
    entry_record back;
    build_notes notes;
    const entry_fields fields = fields_of(c.line);
    build_entry(&fields, &replay, &back, &notes);
    char why[READ_BACK_REASON_SIZE] = {};
    const bool same = reads_back(&orig, &back, c.back_icon, c.fate, why) != 0;
    EXPECT_EQ(same, c.why.empty()) << c.what;
    EXPECT_EQ(std::string(same ? "" : why), c.why) << c.what;
  }
}

}  // namespace
