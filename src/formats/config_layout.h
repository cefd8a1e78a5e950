/* The layout of an entry line in KIVRO.CFG, read and written (columns
   from 1, counted in bytes after the DOS text translation):
     1-4 code (hex)   6 option   8-21 name   23-85 path column
     87-110 comment   111 on ignored; 5, 7, 22, 86 and 111 are separators.
   This is the one place the layout is written: the reader, the writer,
   the note scanners (files/note_scan.h) and the tests take it from here. */
#ifndef KIVRO_CONFIG_LAYOUT_H
#define KIVRO_CONFIG_LAYOUT_H

#include "system/compiler.h"

#include "formats/entry_record.h"

#define CODE_DIGITS 4
#define OPTION_COLUMN 6
#define NAME_COLUMN 8
#define NAME_COLUMNS 14
#define PATH_COLUMN 23
#define PATH_COLUMNS 63
#define COMMENT_COLUMN 87
#define COMMENT_COLUMNS 24
#define LAST_FIELD_COLUMN (COMMENT_COLUMN + COMMENT_COLUMNS - 1)
#define ENTRY_LINE_LENGTH 111 /* as written, line end excluded */
/* The separators, in order. Column 111 stands after the comment: text
   there is a comment longer than its 24 columns, which would be cut. */
#define SEPARATOR_COUNT 5
#define CODE_END_COLUMN 5
#define OPTION_END_COLUMN 7
#define NAME_END_COLUMN 22
#define PATH_END_COLUMN 86
#define COMMENT_END_COLUMN 111
extern const unsigned char separator_columns[SEPARATOR_COUNT];

KIVRO_CHECK(name_end, NAME_COLUMN + NAME_COLUMNS == NAME_END_COLUMN);
KIVRO_CHECK(path_end, PATH_COLUMN + PATH_COLUMNS == PATH_END_COLUMN);
KIVRO_CHECK(comment_end, LAST_FIELD_COLUMN + 1 == COMMENT_END_COLUMN);
KIVRO_CHECK(line_length, COMMENT_END_COLUMN == ENTRY_LINE_LENGTH);
KIVRO_CHECK(name_field, NAME_COLUMNS + 1 == NAME_SIZE);
KIVRO_CHECK(comment_field, COMMENT_COLUMNS + 1 == COMMENT_SIZE);
KIVRO_CHECK(path_field, PATH_COLUMNS + 1 == PATH_SIZE);

/* The byte that ends a DOS text file: its end mark. After it, only more
   of them and line ends are no text (the padding of old transfers and
   editors). */
#define CTRL_Z 0x1A
#define BLANK_AFTER_MARK(c) ((c) == CTRL_Z || (c) == '\r' || (c) == '\n')

/* True for 0-9, A-F and a-f (`c` an unsigned char value). */
#define IS_ASCII_HEX(c)                               \
  ((unsigned char)((c) - '0') <= 9 ||                 \
   (unsigned char)(((c) | 0x20) - 'a') <= 5)

/* True for 0-9, A-Z and a-z. */
#define IS_ASCII_ALNUM(c)                             \
  ((unsigned char)((c) - '0') <= 9 ||                 \
   (unsigned char)(((c) | 0x20) - 'a') <= 25)

/* True when the line that begins at p[s] (p[0..n) in memory) is laid out
   as an entry line: columns 5, 7 and 22 spaces, column 23 not. A short
   line whose columns would lie in the lines after it may be taken for
   laid out: the reader then finds it is a note. */
#define LAID_OUT_AS_ENTRY(p, n, s)                                  \
  ((s) + PATH_COLUMN - 1 < (n) && (p)[(s) + CODE_END_COLUMN - 1] == ' ' && \
   (p)[(s) + OPTION_END_COLUMN - 1] == ' ' &&                       \
   (p)[(s) + NAME_END_COLUMN - 1] == ' ' &&                         \
   (p)[(s) + PATH_COLUMN - 1] != ' ')

/* True when the line that begins at p[s] is one the reader must look at
   itself: it begins with a hex digit (an entry line), '=' (the heading
   GET writes), a space or a tab (a code shifted by them), or it is laid
   out as an entry line. Every other line is a note, which a fast scanner
   may pass over unseen. */
#define LINE_NEEDS_LOOK(p, n, s)                                       \
  (IS_ASCII_HEX((p)[s]) || (p)[s] == '=' || (p)[s] == ' ' ||           \
   (p)[s] == '\t' || LAID_OUT_AS_ENTRY(p, n, s))

/* The heading GET writes before its block: "===== current APPMGR.DAT entries
   below =====" and its line end. */
extern const char HEADING_LINE[46];

/* The UTF-8 byte-order mark some editors put at the start of a text file,
   and the UTF-16 ones (little- and big-endian): such a file is no DOS
   text. */
#define BYTE_ORDER_MARK "\xEF\xBB\xBF"
#define UTF16_LE_MARK "\xFF\xFE"
#define UTF16_BE_MARK "\xFE\xFF"

/* The fields of one entry line as the columns give them. Each text field
   holds its columns (those the line lacks read as spaces), a NUL after
   them, and its trailing spaces turned into NULs. */
struct entry_fields {
  /* The first four characters as they stand (of a line of any kind). */
  char code_text[CODE_DIGITS];
  unsigned code;
  char option;
  char name[NAME_COLUMNS + 1];
  char path_column[PATH_COLUMNS + 1];
  char comment[COMMENT_COLUMNS + 1];
  /* What each separator column holds (separator_columns' order), a
     space where the line is shorter. */
  char separators[SEPARATOR_COUNT];
  /* The first column up to the one after the comment that holds a tab, 0
     when none does (of a line of any kind): an editor's tab stands for
     spaces the columns do not count. */
  int tab_column;
};

/* What a line of KIVRO.CFG is to SET. */
#define LINE_NOTE 0     /* any other line: passed over */
#define LINE_ENTRY 1    /* first four characters hex digits, and more */
/* Not an entry line, yet laid out as one and beginning with a letter or
   a digit (a code mistyped), or an entry line shifted right by spaces or
   tabs before its four hex digits: what SET would build of it is not what
   it says. */
#define LINE_MISTYPED_CODE 2
#define LINE_HEADING 3  /* the heading line GET writes above its entries */
/* A note that may be a code mistyped, or merely looks like one: laid out
   as an entry line but beginning with a mark no code begins with (prose
   after a ';' falls on those columns now and then), or beginning (after
   spaces or tabs) with one to five hex digits, a 0-9 among them, and a
   space or tab (a note that begins with a number). */
#define LINE_NOTE_LIKE_ENTRY 4

/* Reads one line of KIVRO.CFG: its `length` characters (the line end not
   included) and whether a line end closed it (`line_end`) or the end of
   the file did. Returns its kind, with `fields` filled for an entry line
   (and its code_text and tab_column for any). */
int parse_entry_line(const unsigned char *line, unsigned length,
                     int line_end, struct entry_fields *fields);

/* The separators in separator_columns' order. */
#define AT_CODE_END 0
#define AT_OPTION_END 1
#define AT_NAME_END 2
#define AT_PATH_END 3
#define AT_COMMENT_END 4

/* What the columns of an entry line hold that its entry would not take as
   the line shows it. */
struct line_slips {
  unsigned path_shift; /* spaces before the path, which is off its column */
  int long_name;       /* the name typed over column 22, kept cut */
  int long_comment;    /* the comment typed over column 111, kept cut */
  /* Bit k set: separator k holds text that is neither of those. */
  unsigned misplaced;
};

/* Finds the slips of the entry line `fields`. Returns 1 when its entry
   would be built other than written: a tab in its columns, text in the
   separator of column 5, 7, 22 or 86 (a long name aside), or a path off
   its column. Text after the comment's columns is no part of the entry. */
int find_slips(const struct entry_fields *fields, struct line_slips *slips);

/* The longest entry line format_entry_line writes: every field full, the
   line end and the NUL. */
#define ENTRY_LINE_MAX (ENTRY_LINE_LENGTH + 2)

/* Formats one entry line in the written form
   "%04X %c %-14s %-63s %-24s \n" into `out` (ENTRY_LINE_MAX bytes). Each
   text field is cut at its columns; a byte that a text line cannot carry
   (a line end, a Ctrl-Z) is written as a space. Returns the line's
   length, its line end included. */
unsigned format_entry_line(char *out, unsigned code, char option,
                           const char *name, const char *path,
                           const char *comment);

#endif
