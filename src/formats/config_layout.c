/* Reading and writing one entry line. */
#include "formats/config_layout.h"

#include <string.h>

#include "formats/text_format.h"

const char HEADING_LINE[46] = "===== current APPMGR.DAT entries below =====\n";

const unsigned char separator_columns[SEPARATOR_COUNT] = {
    CODE_END_COLUMN, OPTION_END_COLUMN, NAME_END_COLUMN, PATH_END_COLUMN,
    COMMENT_END_COLUMN};

static int hex_value(int c) {
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

/* Copies columns `first`.. of `line` into `field` (`n` of them, spaces
   where the line is shorter), ends it with a NUL and turns its trailing
   spaces into NULs. */
static void take_field(const unsigned char *line, unsigned length,
                       unsigned first, unsigned n, char *field) {
  unsigned have = length >= first ? length - first + 1 : 0;
  unsigned i;
  if (have > n) have = n;
  if (have > 0) memcpy(field, line + first - 1, have);
  memset(field + have, ' ', n - have);
  field[n] = '\0';
  for (i = n; i > 0 && field[i - 1] == ' '; --i) field[i - 1] = '\0';
}

/* A line that is no entry line but begins, after spaces or tabs, with one
   to five hex digits (a 0-9 among them) and a space or tab: a code
   mistyped, or shifted by a space an editor put before it. */
static int near_entry(const unsigned char *line, unsigned length) {
  unsigned i = 0, digits = 0, decimal = 0;
  while (i < length && (line[i] == ' ' || line[i] == '\t')) ++i;
  for (; i < length && IS_ASCII_HEX(line[i]); ++i, ++digits)
    if (line[i] <= '9') decimal = 1;
  return digits >= 1 && digits <= 5 && decimal && i < length &&
         (line[i] == ' ' || line[i] == '\t');
}

int parse_entry_line(const unsigned char *line, unsigned length,
                     int line_end, struct entry_fields *fields) {
  const unsigned heading_length = sizeof HEADING_LINE - 2; /* no "\n" */
  unsigned i, code = 0;
  const unsigned char *tab;
  for (i = 0; i < CODE_DIGITS; ++i)
    fields->code_text[i] = i < length ? (char)line[i] : ' ';
  if (length == heading_length && memcmp(line, HEADING_LINE, length) == 0)
    return LINE_HEADING;
  for (i = 0; i < CODE_DIGITS; ++i)
    if (i >= length || !IS_ASCII_HEX(line[i]))
      return LAID_OUT_AS_ENTRY(line, length, 0) || near_entry(line, length)
                 ? LINE_MISTYPED_CODE
                 : LINE_NOTE;
  if (length == CODE_DIGITS && !line_end) return LINE_NOTE;
  for (i = 0; i < CODE_DIGITS; ++i)
    code = code * 16 + (unsigned)hex_value(line[i]);
  fields->code = code;
  fields->option = length >= OPTION_COLUMN ? (char)line[OPTION_COLUMN - 1]
                                           : ' ';
  take_field(line, length, NAME_COLUMN, NAME_COLUMNS, fields->name);
  take_field(line, length, PATH_COLUMN, PATH_COLUMNS, fields->path_column);
  take_field(line, length, COMMENT_COLUMN, COMMENT_COLUMNS, fields->comment);
  fields->misplaced_column = 0;
  fields->misplaced = ' ';
  tab = (const unsigned char *)memchr(
      line, '\t', length < COMMENT_END_COLUMN ? length : COMMENT_END_COLUMN);
  fields->tab_column = tab != 0 ? (int)(tab - line) + 1 : 0;
  for (i = 0; i < SEPARATOR_COUNT; ++i) {
    unsigned column = separator_columns[i];
    if (column > length) break;
    if (line[column - 1] != ' ') {
      fields->misplaced_column = (int)column;
      fields->misplaced = (char)line[column - 1];
      break;
    }
  }
  return LINE_ENTRY;
}

/* A field's value cut at `columns`, padded with spaces to them, and the
   separator after it. */
static char *put_field(char *p, const char *field, unsigned columns) {
  unsigned n = 0;
  while (n < columns && field[n] != '\0') ++n;
  memcpy(p, field, n);
  p += n;
  for (; n < columns; ++n) *p++ = ' ';
  *p++ = ' ';
  return p;
}

unsigned format_entry_line(char *out, unsigned code, char option,
                           const char *name, const char *path,
                           const char *comment) {
  char *p = out, *q;
  int shift;
  for (shift = 12; shift >= 0; shift -= 4)
    *p++ = hex_digits[(code >> shift) & 0xF];
  *p++ = ' ';
  *p++ = option;
  *p++ = ' ';
  p = put_field(p, name, NAME_COLUMNS);
  p = put_field(p, path, PATH_COLUMNS);
  p = put_field(p, comment, COMMENT_COLUMNS);
  *p++ = '\n';
  *p = '\0';
  /* Reading back, a line end would split the line and a Ctrl-Z would end
     the file. */
  for (q = out; q < p - 1; ++q)
    if (*q == '\n' || *q == CTRL_Z) *q = ' ';
  return (unsigned)(p - out);
}
