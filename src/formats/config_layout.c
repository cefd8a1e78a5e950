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

/* The kind of a line that is no entry line: laid out as one, or an entry
   line from after the spaces or tabs that begin it (shifted right, its
   digits whatever they are), is a mistyped code; beginning, after them,
   with one to five hex digits (a 0-9 among them) and a space or tab, a
   numbered note; anything else a note. */
static int laid_out_at(const unsigned char *line, unsigned length,
                       unsigned s) {
  return LAID_OUT_AS_ENTRY(line, length, s);
}

static int near_entry(const unsigned char *line, unsigned length) {
  unsigned i = 0, at, digits = 0, decimal = 0;
  while (i < length && (line[i] == ' ' || line[i] == '\t')) ++i;
  at = i;
  for (; i < length && IS_ASCII_HEX(line[i]); ++i, ++digits)
    if (line[i] <= '9') decimal = 1;
  /* Four digits after blanks are never at the line's start, where they
     would make an entry line; so shifted, it is one whatever else falls
     on the first columns. */
  if (digits == CODE_DIGITS && laid_out_at(line, length, at))
    return LINE_MISTYPED_CODE;
  if (laid_out_at(line, length, 0))
    return IS_ASCII_ALNUM(line[0]) ? LINE_MISTYPED_CODE : LINE_NOTE_LIKE_ENTRY;
  return digits >= 1 && digits <= 5 && decimal && i < length &&
                 (line[i] == ' ' || line[i] == '\t')
             ? LINE_NOTE_LIKE_ENTRY
             : LINE_NOTE;
}

int parse_entry_line(const unsigned char *line, unsigned length,
                     int line_end, struct entry_fields *fields) {
  const unsigned heading_length = sizeof HEADING_LINE - 2; /* no "\n" */
  unsigned i, code = 0;
  const unsigned char *tab;
  for (i = 0; i < CODE_DIGITS; ++i)
    fields->code_text[i] = i < length ? (char)line[i] : ' ';
  tab = (const unsigned char *)memchr(
      line, '\t', length < COMMENT_END_COLUMN ? length : COMMENT_END_COLUMN);
  fields->tab_column = tab != 0 ? (int)(tab - line) + 1 : 0;
  if (length == heading_length && memcmp(line, HEADING_LINE, length) == 0)
    return LINE_HEADING;
  for (i = 0; i < CODE_DIGITS; ++i)
    if (i >= length || !IS_ASCII_HEX(line[i]))
      return near_entry(line, length);
  if (length == CODE_DIGITS && !line_end) return LINE_NOTE;
  for (i = 0; i < CODE_DIGITS; ++i)
    code = code * 16 + (unsigned)hex_value(line[i]);
  fields->code = code;
  fields->option = length >= OPTION_COLUMN ? (char)line[OPTION_COLUMN - 1]
                                           : ' ';
  take_field(line, length, NAME_COLUMN, NAME_COLUMNS, fields->name);
  take_field(line, length, PATH_COLUMN, PATH_COLUMNS, fields->path_column);
  take_field(line, length, COMMENT_COLUMN, COMMENT_COLUMNS, fields->comment);
  for (i = 0; i < SEPARATOR_COUNT; ++i) {
    unsigned column = separator_columns[i];
    fields->separators[i] = column <= length ? (char)line[column - 1] : ' ';
  }
  return LINE_ENTRY;
}

#define SEPARATOR_BIT(at) (1U << (at))

int find_slips(const struct entry_fields *fields, struct line_slips *slips) {
  const int tab = fields->tab_column;
  unsigned shift = 0, used = 0;
  int k, alone;
  /* A byte too many before the path (a name aligned by eye, a character
     of two bytes) moves it off its column. */
  while (fields->path_column[shift] == ' ') ++shift;
  if (fields->path_column[shift] == '\0') shift = 0;
  slips->path_shift = shift;
  for (k = 0; k < SEPARATOR_COUNT; ++k)
    if (fields->separators[k] != ' ') used |= SEPARATOR_BIT(k);
  /* A name or a comment that fills its columns and runs on into the
     separator after it was typed over that separator, too long rather
     than out of place, only where nothing else moved: no tab before it,
     the path at its column, and the separators of columns 5, 7 and 86
     spaces (and that of column 22 too, for a comment, but for a long
     name). */
  alone = shift == 0 &&
          (used & (SEPARATOR_BIT(AT_CODE_END) | SEPARATOR_BIT(AT_OPTION_END) |
                   SEPARATOR_BIT(AT_PATH_END))) == 0;
  slips->long_name = alone && (used & SEPARATOR_BIT(AT_NAME_END)) &&
                     fields->name[NAME_COLUMNS - 1] != '\0' &&
                     (tab == 0 || tab > NAME_END_COLUMN);
  if (slips->long_name) used &= ~SEPARATOR_BIT(AT_NAME_END);
  slips->long_comment = alone && (used & SEPARATOR_BIT(AT_COMMENT_END)) &&
                        !(used & SEPARATOR_BIT(AT_NAME_END)) &&
                        fields->comment[COMMENT_COLUMNS - 1] != '\0' &&
                        tab == 0;
  if (slips->long_comment) used &= ~SEPARATOR_BIT(AT_COMMENT_END);
  slips->misplaced = used;
  return tab != 0 || shift != 0 ||
         (used & ~SEPARATOR_BIT(AT_COMMENT_END)) != 0;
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
