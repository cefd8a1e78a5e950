// Scanning rule, counting pass and field reads of the configuration file.
#include "set/config_reader.h"

#include <cstring>

#include "formats/config_layout.h"
#include "formats/program_state.h"

namespace {

// The value of the code digits of the entry line found last.
uint16_t code_value;

int hex_value(int c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Finds the next entry line: true with `cur` at column 5, false at the end
// of the file. In the second pass each line passed over counts in `line_no`.
bool scan_entry_line(bool second_pass) {
  size_t n = 0;
  unsigned value = 0;
  for (;;) {
    if (text_ended(cfg_in)) return false;
    if (n == CODE_DIGITS) {
      code_value = static_cast<uint16_t>(value);
      return true;
    }
    if (is_hex_digit(cur)) {
      ++n;
      value = value * 16 + static_cast<unsigned>(hex_value(cur));
      cur = text_getc(cfg_in);
      continue;
    }
    if (cur != '\n') cur = text_skip_line(cfg_in);
    n = 0;
    value = 0;
    if (second_pass) ++line_no;
    cur = text_getc(cfg_in);
  }
}

// Reads exactly `n` characters into `field` whatever they are, line ends
// included; the end of the file gives spaces, so a field cut off by it
// reads as padding. Then NUL-terminates and strips trailing spaces.
void read_field(char* field, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int c = text_getc(cfg_in);
    field[i] = c == EOF ? ' ' : static_cast<char>(c);
  }
  field[n] = '\0';
  for (size_t i = n; i > 0 && field[i - 1] == ' '; --i) field[i - 1] = '\0';
}

// An entry line begins with four hex digits and has a fifth character
// (the separator, possibly the line end itself).
bool is_entry_line(const unsigned char* line, size_t length) {
  return length >= CODE_DIGITS + 1 && is_hex_digit(line[0]) &&
         is_hex_digit(line[1]) && is_hex_digit(line[2]) &&
         is_hex_digit(line[3]);
}

// Scans from the line in `cur` to the next entry line and passes over it.
// Returns false when the file ended first.
bool count_entry_line() {
  if (!scan_entry_line(false)) return false;
  if (cur != '\n') cur = text_skip_line(cfg_in);
  return true;
}

}  // namespace

uint32_t count_entry_lines() {
  uint32_t lines = 0;
  for (;;) {
    const unsigned char* line;
    size_t length;
    while (text_peek_line(cfg_in, &line, &length)) {
      lines += is_entry_line(line, length);
      text_consume(cfg_in, length);
    }
    cur = text_getc(cfg_in);
    if (text_ended(cfg_in)) return lines;
    if (count_entry_line()) ++lines;
  }
}

void pass_other_lines() {
  const unsigned char* line;
  size_t length;
  while (text_peek_line(cfg_in, &line, &length) &&
         !is_entry_line(line, length)) {
    text_consume(cfg_in, length);
    ++line_no;
  }
}

bool read_entry_line(EntryLine& line) {
  if (!scan_entry_line(true)) return false;
  ++line_no;
  line.code = code_value;
  line.option = text_getc(cfg_in);   // column 6
  cur = line.option;
  cur = text_getc(cfg_in);           // column 7
  read_field(ebuff.name, NAME_COLUMNS);
  cur = text_getc(cfg_in);           // column 22
  read_field(line.path_column, PATH_COLUMNS);
  cur = text_getc(cfg_in);           // column 86
  read_field(ebuff.comment, COMMENT_COLUMNS);
  if (cur != '\n' && cur != EOF) cur = text_skip_line(cfg_in);
  return true;
}
