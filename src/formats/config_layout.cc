// Reading and writing one entry line.
#include "formats/config_layout.h"

#include <cstring>

#include "platform/line_scan.h"

namespace {

int hex_value(int c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Copies columns `first`.. of `line` into `field` (`n` of them, spaces
// where the line is shorter), ends it with a NUL and turns its trailing
// spaces into NULs.
void take_field(const unsigned char* line, size_t length, size_t first,
                size_t n, char* field) {
  size_t have = length >= first ? length - first + 1 : 0;
  if (have > n) have = n;
  if (have > 0) memcpy(field, line + first - 1, have);
  memset(field + have, ' ', n - have);
  field[n] = '\0';
  for (size_t i = n; i > 0 && field[i - 1] == ' '; --i) field[i - 1] = '\0';
}

// A line that is no entry line, but for its first four characters is laid
// out as one.
bool laid_out_as_entry(const unsigned char* line, size_t length) {
  return length >= PATH_COLUMN && line[SEPARATOR_COLUMNS[0] - 1] == ' ' &&
         line[SEPARATOR_COLUMNS[1] - 1] == ' ' &&
         line[SEPARATOR_COLUMNS[2] - 1] == ' ' && line[PATH_COLUMN - 1] != ' ';
}

}  // namespace

LineKind parse_entry_line(const unsigned char* line, size_t length,
                          bool line_end, EntryFields& fields) {
  constexpr size_t HEADING_LENGTH = sizeof HEADING_LINE - 2;  // no "\n"
  for (size_t i = 0; i < CODE_DIGITS; ++i)
    fields.code_text[i] = i < length ? static_cast<char>(line[i]) : ' ';
  if (length == HEADING_LENGTH && memcmp(line, HEADING_LINE, length) == 0)
    return LineKind::HEADING;
  for (size_t i = 0; i < CODE_DIGITS; ++i)
    if (i >= length || !is_ascii_hex(line[i]))
      return laid_out_as_entry(line, length) ? LineKind::MISTYPED_CODE
                                             : LineKind::NOTE;
  if (length == CODE_DIGITS && !line_end) return LineKind::NOTE;
  unsigned code = 0;
  for (size_t i = 0; i < CODE_DIGITS; ++i)
    code = code * 16 + static_cast<unsigned>(hex_value(line[i]));
  fields.code = static_cast<uint16_t>(code);
  fields.option =
      length >= OPTION_COLUMN ? static_cast<char>(line[OPTION_COLUMN - 1]) : ' ';
  take_field(line, length, NAME_COLUMN, NAME_COLUMNS, fields.name);
  take_field(line, length, PATH_COLUMN, PATH_COLUMNS, fields.path_column);
  take_field(line, length, COMMENT_COLUMN, COMMENT_COLUMNS, fields.comment);
  fields.misplaced_column = 0;
  fields.misplaced = ' ';
  for (size_t column : SEPARATOR_COLUMNS) {
    if (column > length) break;
    if (line[column - 1] != ' ') {
      fields.misplaced_column = column;
      fields.misplaced = static_cast<char>(line[column - 1]);
      break;
    }
  }
  return LineKind::ENTRY;
}

int format_entry_line(char* out, size_t cap, uint16_t code, char option,
                      const char* name, const char* path,
                      const char* comment) {
  // "%04X %c %-14s %-63s %-24s \n", laid out by hand: a field longer than
  // its columns (which the callers never pass) is written whole, as %s
  // would.
  const size_t name_n = strlen(name), path_n = strlen(path),
               comment_n = strlen(comment);
  auto wider = [](size_t n, size_t columns) { return n > columns ? n : columns; };
  const size_t length = NAME_COLUMN - 1 + wider(name_n, NAME_COLUMNS) + 1 +
                        wider(path_n, PATH_COLUMNS) + 1 +
                        wider(comment_n, COMMENT_COLUMNS) + 2;
  if (length >= cap) return -1;
  static const char HEX[] = "0123456789ABCDEF";
  char* p = out;
  for (int shift = 12; shift >= 0; shift -= 4) *p++ = HEX[(code >> shift) & 0xF];
  *p++ = ' ';
  *p++ = option;
  *p++ = ' ';
  auto put = [&p](const char* field, size_t n, size_t columns) {
    memcpy(p, field, n);
    p += n;
    for (; n < columns; ++n) *p++ = ' ';
    *p++ = ' ';
  };
  put(name, name_n, NAME_COLUMNS);
  put(path, path_n, PATH_COLUMNS);
  put(comment, comment_n, COMMENT_COLUMNS);
  *p++ = '\n';
  *p = '\0';
  // Reading back, a line end would split the line and a Ctrl-Z would end
  // the file.
  for (char* q = out; q < p - 1; ++q)
    if (*q == '\n' || *q == CTRL_Z) *q = ' ';
  return static_cast<int>(p - out);
}
