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
static int near_entry(const unsigned char *line, unsigned length) {
  unsigned i = 0, at, digits = 0, decimal = 0;
  if (LAID_OUT_AS_ENTRY(line, length, 0)) return LINE_MISTYPED_CODE;
  while (i < length && (line[i] == ' ' || line[i] == '\t')) ++i;
  at = i;
  for (; i < length && IS_ASCII_HEX(line[i]); ++i, ++digits)
    if (line[i] <= '9') decimal = 1;
  if (at > 0 && digits == CODE_DIGITS && LAID_OUT_AS_ENTRY(line, length, at))
    return LINE_MISTYPED_CODE;
  return digits >= 1 && digits <= 5 && decimal && i < length &&
                 (line[i] == ' ' || line[i] == '\t')
             ? LINE_NUMBERED_NOTE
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

/* Whether a field that fills its columns and runs on into the separator
   `end` after it was typed over that separator: a name or a comment too
   long, rather than fields out of place. So it is only where nothing else
   moved: no tab before it, the path at its column, and the separators of
   columns 5, 7 and 86 spaces (and that of column 22 too, for a comment,
   unless it holds a long name). */
static int typed_over(const struct entry_fields *fields, int end,
                      const char *field, unsigned columns,
                      const struct line_slips *slips) {
  const int column = separator_columns[end];
  const char *sep = fields->separators;
  return sep[end] != ' ' && field[columns - 1] != '\0' &&
         (fields->tab_column == 0 || fields->tab_column > column) &&
         slips->path_shift == 0 && sep[AT_CODE_END] == ' ' &&
         sep[AT_OPTION_END] == ' ' && sep[AT_PATH_END] == ' ' &&
         (end == AT_NAME_END || slips->long_name ||
          sep[AT_NAME_END] == ' ');
}

int find_slips(const struct entry_fields *fields, struct line_slips *slips) {
  unsigned shift = 0;
  int k;
  /* A byte too many before the path (a name aligned by eye, a character
     of two bytes) moves it off its column. */
  while (fields->path_column[shift] == ' ') ++shift;
  slips->path_shift = fields->path_column[shift] != '\0' ? shift : 0;
  slips->long_name = 0;
  slips->long_name = typed_over(fields, AT_NAME_END, fields->name,
                                NAME_COLUMNS, slips);
  slips->long_comment = typed_over(fields, AT_COMMENT_END, fields->comment,
                                   COMMENT_COLUMNS, slips);
  slips->misplaced = 0;
  for (k = 0; k < SEPARATOR_COUNT; ++k)
    if (fields->separators[k] != ' ' &&
        !(k == AT_NAME_END && slips->long_name) &&
        !(k == AT_COMMENT_END && slips->long_comment))
      slips->misplaced |= 1U << k;
  return fields->tab_column != 0 || slips->path_shift != 0 ||
         (slips->misplaced & ~(1U << AT_COMMENT_END)) != 0;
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
