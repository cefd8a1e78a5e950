// The layout of an entry line in KIVRO.CFG, read and written (columns
// from 1, counted in bytes after the DOS text translation):
//   1-4 code (hex)   6 option   8-21 name   23-85 path column
//   87-110 comment   111 on ignored; 5, 7, 22, 86 and 111 are separators.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t CODE_DIGITS = 4;
constexpr size_t OPTION_COLUMN = 6;
constexpr size_t NAME_COLUMN = 8;
constexpr size_t NAME_COLUMNS = 14;
constexpr size_t PATH_COLUMN = 23;
constexpr size_t PATH_COLUMNS = 63;
constexpr size_t COMMENT_COLUMN = 87;
constexpr size_t COMMENT_COLUMNS = 24;
constexpr size_t LAST_FIELD_COLUMN = COMMENT_COLUMN + COMMENT_COLUMNS - 1;
constexpr size_t ENTRY_LINE_LENGTH = 111;  // as written, line end excluded
// Column 111 stands after the comment: text there is a comment longer
// than its 24 columns, which would be cut.
constexpr std::array<size_t, 5> SEPARATOR_COLUMNS = {5, 7, 22, 86, 111};
static_assert(NAME_COLUMN + NAME_COLUMNS == SEPARATOR_COLUMNS[2], "");
static_assert(PATH_COLUMN + PATH_COLUMNS == SEPARATOR_COLUMNS[3], "");
static_assert(LAST_FIELD_COLUMN == 110, "");
static_assert(LAST_FIELD_COLUMN + 1 == ENTRY_LINE_LENGTH, "");
static_assert(SEPARATOR_COLUMNS[4] == ENTRY_LINE_LENGTH, "");

constexpr char HEADING_LINE[] = "===== current APPMGR.DAT entries below =====\n";

// The UTF-8 byte-order mark some editors put at the start of a text file.
constexpr char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";
// The UTF-16 ones (little- and big-endian): such a file is no DOS text.
constexpr char UTF16_LE_MARK[] = "\xFF\xFE";
constexpr char UTF16_BE_MARK[] = "\xFE\xFF";

// The fields of one entry line as the columns give them. Each text field
// holds its columns (those the line lacks read as spaces), a NUL after
// them, and its trailing spaces turned into NULs.
struct EntryFields {
  // The first four characters as they stand (of a line of any kind).
  char code_text[CODE_DIGITS] = {};
  uint16_t code = 0;
  char option = ' ';
  char name[NAME_COLUMNS + 1] = {};
  char path_column[PATH_COLUMNS + 1] = {};
  char comment[COMMENT_COLUMNS + 1] = {};
  // The first separator column that holds something other than a space,
  // 0 when none does, and what it holds.
  size_t misplaced_column = 0;
  char misplaced = ' ';
};

// What a line of KIVRO.CFG is to SET.
enum class LineKind {
  NOTE,     // any other line: passed over
  ENTRY,    // first four characters hex digits, and something after them
  // Not an entry line, yet laid out as one (columns 5, 7 and 22 spaces,
  // column 23 not): most likely a mistyped code.
  MISTYPED_CODE,
  HEADING,  // the heading line GET writes above its entries
};

// Reads one line of KIVRO.CFG: its `length` characters (the line end not
// included) and whether a line end closed it (`line_end`) or the end of
// the file did. Returns its kind, with `fields` filled for an entry line.
LineKind parse_entry_line(const unsigned char* line, size_t length,
                          bool line_end, EntryFields& fields);

// Formats one entry line in the written form
// "%04X %c %-14s %-63s %-24s \n" into `out` (at least 128 bytes). A field
// byte that a text line cannot carry (a line end, a Ctrl-Z) is written as
// a space. Returns the line's length, its line end included.
int format_entry_line(char* out, size_t cap, uint16_t code, char option,
                      const char* name, const char* path,
                      const char* comment);
