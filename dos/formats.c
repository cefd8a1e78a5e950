/* The data file's record layout, the built-in table, and one line of
   KIVRO.CFG read and written: pure, no file. */
#include <string.h>

#include "kivro.h"

/* Turns an application entry between three forms: the packed bytes of the data file, a struct
   record, and a text line with fixed columns. encode_entry and decode_entry use the same offsets,
   and parse_entry_line reads the columns format_entry_line lays out, so each pair must change
   together. Built-in applications are found in rom_table by key or by id. The functions keep no
   state between calls and write into buffers their callers supply. */
const char HEADING_LINE[] = "===== current APPMGR.DAT entries below =====\n";

const struct rom_row rom_table[16] = {
    {"setup", 0, 0xAE00, 13, "&Setup"},
    {"datacomm", 1, 0xB200, 12, "Data &Comm"},
    {"stopwatch", 2, 0xB600, 8, "Stop &watch"},
    {"database", 3, 0xBA00, 3, "Data&base"},
    {"notetaker", 4, 0xBE00, 4, "&Note Taker"},
    {"dos", 15, 0xC200, -1, "&DOS"},
    {"worldtime", 5, 0xC600, 5, "World &Time"},
    {"systemmacros", 6, 0xAA00, 9, "System &Macros"},
    {"filer", 7, 0xA800, 18, "&Filer"},
    {"cc:mail", 8, 0xAC00, 1, "cc:Ma&il"},
    {"appointments", 9, 0xB000, 11, "&Appointments"},
    {"phonebook", 10, 0xB400, 2, "&Phone Book"},
    {"memo", 11, 0xB800, 14, "Memo"},
    {"lotus123", 12, 0xBC00, 16, "&Lotus 123"},
    {"hpcalc", 13, 0xC000, 7, "&HP Calc"},
    {"appmanager", 14, 0xA400, 19, "App Manager"},
};

const struct rom_row *find_rom_by_key(const char *key) {
  int i;
  for (i = 0; i < 16; ++i)
    if (strcmp(rom_table[i].key, key) == 0) return &rom_table[i];
  return 0;
}

/* Gives 0 for an id not in the table; convert_entry then keeps the path of the record. */
const struct rom_row *find_rom_by_id(int app_id) {
  int i;
  for (i = 0; i < 16; ++i)
    if (rom_table[i].app_id == app_id) return &rom_table[i];
  return 0;
}

/* Words little-endian, byte by byte. */
static void put_word(unsigned char *p, unsigned v) {
  p[0] = (unsigned char)(v & 0xFF);
  p[1] = (unsigned char)(v >> 8);
}

static unsigned get_word(const unsigned char *p) {
  return (unsigned)p[0] | ((unsigned)p[1] << 8);
}

/* One lead byte, five words at offsets 1 to 9, then the texts at 11, 26 and 90. The texts are
   copied whole, with whatever bytes follow their NUL. */
void encode_entry(const struct record *e, unsigned char *p) {
  p[0] = e->lead;
  put_word(p + 1, (unsigned)e->category);
  put_word(p + 3, e->code);
  put_word(p + 5, (unsigned)e->app_id);
  put_word(p + 7, e->flags);
  put_word(p + 9, (unsigned)e->icon_id);
  memcpy(p + 11, e->name, NAME_SIZE);
  memcpy(p + 26, e->path, PATH_SIZE);
  memcpy(p + 90, e->comment, COMMENT_SIZE);
}

void decode_entry(const unsigned char *p, struct record *e) {
  e->lead = p[0];
  e->category = (int)get_word(p + 1);
  e->code = get_word(p + 3);
  e->app_id = (int)get_word(p + 5);
  e->flags = get_word(p + 7);
  /* The cast brings the sign back: with 16-bit ints FFFFh becomes -1, and GET tells a record's own
     icon by its negative id. */
  e->icon_id = (int)get_word(p + 9);
  memcpy(e->name, p + 11, NAME_SIZE);
  memcpy(e->path, p + 26, PATH_SIZE);
  memcpy(e->comment, p + 90, COMMENT_SIZE);
}

static int is_hex(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ||
         (c >= 'a' && c <= 'f');
}

static int hex_value(int c) {
  /* Expects a character is_hex accepted. The OR folds the case: 'B' becomes 'b', and 1 + 10 gives
     11. */
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

/* Columns first.. of `line` (n of them, spaces where the line is
   shorter), a NUL after them, trailing spaces turned into NULs. */
static void take_field(const unsigned char *line, unsigned length,
                       unsigned first, unsigned n, char *field) {
  /* `first` counts from 1. A line of 10 characters with first 8 and n 14 has 3 to copy and 11
     spaces to fill. `field` needs n + 1 bytes. */
  unsigned have = length >= first ? length - first + 1 : 0, i;
  if (have > n) have = n;
  memcpy(field, line + first - 1, have);
  memset(field + have, ' ', n - have);
  field[n] = '\0';
  for (i = n; i > 0 && field[i - 1] == ' '; --i) field[i - 1] = '\0';
}

/* Columns, counted from 1, that hold the space after each field: the name takes 8 to 21, so 22
   follows it. */
static const unsigned char SEPARATORS[5] = {5, 7, 22, 86, 111};

int parse_entry_line(const unsigned char *line, unsigned length, int line_end,
                     struct fields *f) {
  unsigned i, code = 0;
  /* Less the NUL and the line end, because `line` comes without its line end. */
  const unsigned heading = sizeof HEADING_LINE - 2;
  if (length == heading && memcmp(line, HEADING_LINE, heading) == 0)
    return LINE_HEADING;
  for (i = 0; i < 4; ++i) f->code_text[i] = i < length ? (char)line[i] : ' ';
  /* A missing or non-hex digit makes the line a note, unless its separators and a path starting in
     column 23 show an entry with a mistyped code. */
  for (i = 0; i < 4; ++i)
    if (i >= length || !is_hex(line[i]))
      return length >= 23 && line[4] == ' ' && line[6] == ' ' &&
                     line[21] == ' ' && line[22] != ' '
                 ? LINE_MISTYPED
                 : LINE_NOTE;
  /* Four digits cut off by the end of the file are not taken for an entry. */
  if (length == 4 && !line_end) return LINE_NOTE;
  for (i = 0; i < 4; ++i) code = code * 16 + hex_value(line[i]);
  f->code = code;
  f->option = length >= 6 ? (char)line[5] : ' ';
  take_field(line, length, 8, NAME_COLUMNS, f->name);
  take_field(line, length, 23, PATH_COLUMNS, f->path_column);
  take_field(line, length, 87, COMMENT_COLUMNS, f->comment);
  f->misplaced_column = 0;
  f->misplaced = ' ';
  for (i = 0; i < 5; ++i) {
    unsigned column = SEPARATORS[i];
    /* A line may stop early; the columns it lacks count as spaces. */
    if (column > length) break;
    if (line[column - 1] != ' ') {
      f->misplaced_column = (int)column;
      f->misplaced = (char)line[column - 1];
      break;
    }
  }
  return LINE_ENTRY;
}

/* "%04X %c %-14s %-63s %-24s \n" laid out by hand; a line end or Ctrl-Z
   in a field is written as a space. `out` holds 160 bytes. */
int format_entry_line(char *out, unsigned code, char option, const char *name,
                      const char *path, const char *comment) {
  static const char HEX[] = "0123456789ABCDEF";
  const char *fields[3];
  static const unsigned columns[3] = {NAME_COLUMNS, PATH_COLUMNS,
                                      COMMENT_COLUMNS};
  char *p = out, *q;
  int shift, k;
  unsigned n;
  fields[0] = name;
  fields[1] = path;
  fields[2] = comment;
  for (shift = 12; shift >= 0; shift -= 4) *p++ = HEX[(code >> shift) & 0xF];
  *p++ = ' ';
  *p++ = option;
  *p++ = ' ';
  for (k = 0; k < 3; ++k) {
    /* A longer field is not cut but shifts the columns after it. When all fit, the line has 7 + 15
       + 64 + 25 + 1 = 112 characters. */
    n = (unsigned)strlen(fields[k]);
    memcpy(p, fields[k], n);
    p += n;
    for (; n < columns[k]; ++n) *p++ = ' ';
    *p++ = ' ';
  }
  /* Runs before the closing line end is added, which it would otherwise blank too. */
  for (q = out; q < p; ++q)
    if (*q == '\n' || *q == CTRL_Z) *q = ' ';
  *p++ = '\n';
  *p = '\0';
  return (int)(p - out);
}
