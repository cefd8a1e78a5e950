/* Comparing a record with what SET builds from its line, and saying why
   they differ in the user's terms. */
#include "rules/read_back.h"

#include <string.h>

#include "formats/rom_table.h"
#include "formats/text_format.h"

/* The reasons, their numbers filled in. The longest of them, with the
   widest numbers, fits READ_BACK_REASON_SIZE. */
#define SAY(args) (format_text args, 0)

/* A field's value: its bytes up to its NUL, or all of them when it has
   none. */
static unsigned value_length(const char *field, unsigned size) {
  /* The search is bounded by `size`, so a field filled to its last byte without a NUL is not read
     past its end. */
  const char *nul = (const char *)memchr(field, '\0', size);
  return nul != 0 ? (unsigned)(nul - field) : size;
}

/* Bytes behind the NUL do not count: two fields holding the same text are equal whatever follows
   it. */
static int same_field(const char *a, const char *b, unsigned size) {
  unsigned n = value_length(a, size);
  return n == value_length(b, size) && memcmp(a, b, n) == 0;
}

/* Why a text field does not come back. */
static int text_reason(const char *what, const char *field, unsigned size,
                       int is_path, char *why) {
  /* Called once the fields are known to differ, so the tests look for a cause in the original
     alone, and the last line serves when none of them finds one. */
  const unsigned cap = READ_BACK_REASON_SIZE;
  unsigned n = value_length(field, size), i;
  if (n == size)
    return SAY((why, cap, "its %s has no NUL in its field", what));
  /* A newline would end the entry line early, and 1Ah is the DOS end-of-file mark in text. */
  for (i = 0; i < n; ++i)
    if (field[i] == '\n' || field[i] == 0x1A)
      return SAY((why, cap,
                  "its %s holds a byte a text line cannot carry (%02Xh)",
                  what, (unsigned)(unsigned char)field[i]));
  if (n > 0 && field[n - 1] == ' ')
    return SAY((why, cap, "its %s ends in spaces", what));
  if (is_path) {
    i = 0;
    while (i < n && field[i] == ' ') ++i;
    /* Leading spaces are skipped because the builder keeps them in the path. A later space ends
       it: "a b.exe" would come back as path "a" with "b.exe" as the icon word. */
    if (memchr(field + i, ' ', n - i) != 0)
      return SAY((why, cap, "its path holds a space"));
    for (i = 0; i < n; ++i)
      if (field[i] >= 'A' && field[i] <= 'Z')
        return SAY((why, cap, "its path has upper-case letters, which SET "
                              "makes lower case"));
  }
  return SAY((why, cap, "its %s reads back otherwise", what));
}

static int flags_reason(unsigned flags, unsigned back, char *why) {
  const unsigned cap = READ_BACK_REASON_SIZE;
  /* What remains after taking out the option bits and the EXM bit has no source in an entry line:
     the builder sets flags from the option letter and the extension alone. */
  unsigned extra = flags & ~(unsigned)(OPTION_FLAGS | FLAG_EXM);
  if (extra != 0)
    return SAY((why, cap, "option bits %04Xh the option column cannot show",
                extra));
  /* The letter S reads back as S and P together, so S alone cannot be reproduced. */
  if ((flags & FLAG_S) && !(flags & FLAG_P))
    return SAY((why, cap, "option S without P, which the option column "
                          "cannot show"));
  /* The builder sets this bit from the path's extension, so a record whose bit disagrees with its
     own path cannot come back. */
  if ((flags & FLAG_EXM) != (back & FLAG_EXM))
    return SAY((why, cap, "its EXM flags %04Xh do not match its path",
                flags & FLAG_EXM));
  return SAY((why, cap, "flags %04Xh read back as %04Xh", flags, back));
}

/* Returns 1 with `why` empty, or 0 with the first reason found; the 0 comes from the comma
   expression in SAY. The order of the tests matters: a path taken for a key, for example, also
   changes category, id and code, so the cause is tested before its effects. */
int reads_back(const struct entry_record *orig,
               const struct entry_record *back, int back_icon, int fate,
               char *why) {
  const unsigned cap = READ_BACK_REASON_SIZE;
  const int built_in = orig->category < CATEGORY_OWN_ICON;
  int own_icon;
  if (built_in) {
    const struct rom_row *row = find_rom_by_id(orig->app_id);
    if (row == 0)
      return SAY((why, cap, "a built-in whose id %d the table does not know",
                  orig->app_id));
    if (row->category != orig->category)
      return SAY((why, cap, "a built-in of category %d, which the table "
                            "gives as %d for %s",
                  orig->category, row->category, row->key));
    if (orig->icon_id != 0)
      return SAY((why, cap, "a built-in with icon number %d", orig->icon_id));
    /* The builder empties the path of a built-in, so any path text in the original shows up here
       as a difference. */
    if (!same_field(orig->path, back->path, PATH_SIZE))
      return SAY((why, cap, "a built-in with a path"));
    /* The builder fills a blank name from the table. Another name difference is left to the
       general test below. */
    if (!same_field(orig->name, back->name, NAME_SIZE) &&
        orig->name[0] == '\0')
      return SAY((why, cap, "a built-in without a name, which reads back "
                            "as its table name"));
  } else if (back->category < CATEGORY_OWN_ICON) {
    return SAY((why, cap, "its path reads as a built-in key"));
  } else if (orig->path[0] == '\0' && fate == ICON_FATE_NAMED) {
    /* With nothing before it, the icon word becomes the first word of the column, which the
       builder cuts off as the path. */
    return SAY((why, cap, "a blank path, so its icon file name would read "
                          "as its path"));
  }
  if (!same_field(orig->name, back->name, NAME_SIZE))
    return text_reason("name", orig->name, NAME_SIZE, 0, why);
  if (!same_field(orig->path, back->path, PATH_SIZE))
    return text_reason("path", orig->path, PATH_SIZE, 1, why);
  if (!same_field(orig->comment, back->comment, COMMENT_SIZE))
    return text_reason("comment", orig->comment, COMMENT_SIZE, 0, why);
  if (orig->flags != back->flags)
    return flags_reason(orig->flags, back->flags, why);
  if (fate == ICON_FATE_NO_ROOM)
    return SAY((why, cap, "no room for its icon among the 22 icon files"));
  if (fate == ICON_FATE_NO_SPACE)
    return SAY((why, cap, "its path leaves no room to name its icon file"));
  if (orig->category != back->category)
    return SAY((why, cap, "category %d, which SET would give as %d",
                orig->category, back->category));
  /* EXM numbers are counted up in line order, so a record's number comes back only if the EXM
     lines before it have used up just the numbers below it. */
  if (orig->app_id != back->app_id) {
    if (orig->flags & FLAG_EXM)
      return SAY((why, cap, "EXM number %d, which SET would give as %d",
                  orig->app_id, back->app_id));
    return SAY((why, cap, "id %d, which SET would give as %d", orig->app_id,
                back->app_id));
  }
  /* The builder overwrites the code of a program that gets no number, so another code in such a
     record is lost. */
  if (orig->code != back->code)
    return SAY((why, cap, "code %04X, which SET would give as %04X",
                orig->code, back->code));
  own_icon = !built_in && orig->icon_id < 0;
  /* For an own icon the number in `back` need only be negative, and `back_icon` must match: an
     original -3 passes with `back->icon_id` -1 and `back_icon` -3. Otherwise the two records'
     numbers are compared directly. */
  if (own_icon ? (back->icon_id >= 0 || back_icon != orig->icon_id)
               : back->icon_id != orig->icon_id)
    return SAY((why, cap, "icon number %d reads back as another icon",
                orig->icon_id));
  why[0] = '\0';
  return 1;
}
