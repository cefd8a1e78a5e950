/* The entry rules: a line's fields to a record (built-in lookup, EXM
   numbering, icon registration), and the comparison GET makes of a record
   with what SET builds from its line. Pure: no file, no message. */
#include <string.h>

#include "kivro.h"

/* Turns the fields of one configuration line into a record and, for the way back, finds why a
   record would not survive being written as a line and read again. A builder carries the icon
   table and the running numbers from entry to entry, so builder_start must run first and lines
   must reach build_entry in file order. build_entry registers the icon word, tries the built-in
   table, and then classifies the path. reads_back uses no builder: it compares two finished
   records, and the first difference supplies the reason. */
static char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c; }
static char upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; }

/* Icon numbers run down from -1; EXM numbers start at 20, as next_exm_id is raised before use.
   Clearing the table leaves its slots as empty strings, which no icon word can match. */
void builder_start(struct builder *b) {
  memset(b, 0, sizeof *b);
  b->next_icon_id = -1;
  b->next_exm_id = EXM_ID_BASE;
}

/* Returns 0 for no icon. Slot k holds icon -(k + 1): the first word gets -1 in slot 0, the third
   -3 in slot 2, so a repeated word finds its number from its slot, even when the table is full.
   icon_count and next_icon_id must move together for this. */
static int register_icon(struct builder *b, const char *word, int *no_room) {
  int k, number;
  *no_room = 0;
  if (*word == '\0') return 0;
  for (k = 0; k < ICON_MAX; ++k)
    if (strcmp(b->icon_table[k], word) == 0) return -(k + 1);
  if (b->icon_count >= ICON_MAX) {
    *no_room = 1;
    return 0;
  }
  strncpy(b->icon_table[b->icon_count], word, 63);
  b->icon_table[b->icon_count][63] = '\0';
  number = b->next_icon_id--;
  ++b->icon_count;
  return number;
}

/* The drive (the first two characters when the second is ':') and the
   extension of the last component. */
static void split_dos_path(const char *path, char *drive, const char **ext) {
  const char *last = path, *p, *dot;
  drive[0] = '\0';
  if (path[0] != '\0' && path[1] == ':') {
    drive[0] = path[0];
    drive[1] = ':';
    drive[2] = '\0';
  }
  for (p = path; *p; ++p)
    if (*p == '\\' || *p == '/') last = p + 1;
  /* A dot in a folder name does not count: c:\a.b\prog has no extension, and ext then points at
     the closing NUL. */
  dot = strrchr(last, '.');
  *ext = dot != 0 ? dot : path + strlen(path);
}

/* An EXM path gets the next number, keeps the code of its line and is marked for its drive's name
   list. Other paths, and an EXM after the last number, end with APP_ID_NONE and CODE_NOT_NUMBERED,
   whatever code the line gave. */
static void classify_path(struct builder *b, struct record *e, struct notes *n) {
  char drive[3], cut[5];
  const char *ext;
  int i;
  e->app_id = APP_ID_NONE;
  split_dos_path(e->path, drive, &ext);
  memset(cut, 0, sizeof cut);
  strncpy(cut, ext, 4);
  for (i = 0; cut[i]; ++i) cut[i] = upper(cut[i]);
  if (strcmp(cut, ".EXM") == 0) {
    e->flags |= FLAG_EXM;
    /* Numbers 20 to 38 are given, 19 in all: at 37 the test passes and the entry gets 38, at 38 it
       fails. */
    if (b->next_exm_id < EXM_ID_LAST) {
      ++b->exm_count;
      e->app_id = ++b->next_exm_id;
      n->listed = 1;
      strcpy(n->list_drive, drive);
      for (i = 0; n->list_drive[i]; ++i) n->list_drive[i] = upper(n->list_drive[i]);
    } else {
      n->exm_used_up = 1;
    }
  }
  if (e->app_id == APP_ID_NONE) e->code = CODE_NOT_NUMBERED;
}

void build_entry(const struct fields *f, struct builder *b, struct record *e,
                 struct notes *n) {
  const char *column = f->path_column;
  char icon_word[PATH_COLUMNS + 1];
  const struct rom_row *row;
  unsigned i = 0, k = 0;
  int icon_number;
  memset(n, 0, sizeof *n);
  e->lead = 0;
  e->code = f->code;
  switch (f->option) {
    case ' ': e->flags = 0; break;
    case 'P': case 'p': e->flags = FLAG_P; break;
    case 'S': case 's': e->flags = FLAG_S | FLAG_P; break;
    default: e->flags = 0; n->bad_option = 1; break;
  }
  memcpy(e->name, f->name, NAME_SIZE);
  memcpy(e->comment, f->comment, COMMENT_SIZE);
  /* The path with any spaces before it, then the icon word. */
  while (column[i] == ' ') ++i;
  while (column[i] != '\0' && column[i] != ' ') ++i;
  /* i is at most 63, so the cleared field keeps a NUL after the copied path. */
  memset(e->path, 0, PATH_SIZE);
  memcpy(e->path, column, i);
  while (column[i] == ' ') ++i;
  while (column[i + k] != '\0' && column[i + k] != ' ') ++k;
  memcpy(icon_word, column + i, k);
  icon_word[k] = '\0';
  /* Comes before the built-in lookup, so an icon word on a built-in's line takes a slot too,
     although that entry's icon_id becomes 0. */
  icon_number = register_icon(b, icon_word, &n->no_icon_room);
  e->category = CATEGORY_OWN_ICON;
  for (i = 0; e->path[i]; ++i) e->path[i] = lower(e->path[i]);
  row = find_rom_by_key(e->path);
  if (row != 0) {
    ++b->rom_count;
    e->category = row->category;
    e->app_id = row->app_id;
    /* The app_id stands for the program, so the path is blanked. Code and flags stay as the line
       gave them; the table's code is not used. */
    memset(e->path, 0, PATH_SIZE);
    e->icon_id = 0;
    if (e->name[0] == '\0') {
      memset(e->name, 0, NAME_SIZE);
      strcpy(e->name, row->name);
    }
    return;
  }
  if (e->path[0] != '\0')
    classify_path(b, e, n);
  else
    e->app_id = APP_ID_NONE; /* a blank path column names no program */
  if (icon_number == 0) e->category = CATEGORY_STANDARD_ICON;
  e->icon_id = icon_number;
}

/* Why an entry will not read back: the same reasons, in the same words,
   as the host edition gives; each returns 0 after writing `why`. */

static unsigned value_length(const char *field, unsigned size) {
  /* A field may be full to its last byte with no NUL, so the search is bounded; a result equal to
     size means that none was found. */
  const char *nul = (const char *)memchr(field, '\0', size);
  return nul != 0 ? (unsigned)(nul - field) : size;
}

static int same_field(const char *a, const char *b, unsigned size) {
  unsigned n = value_length(a, size);
  return n == value_length(b, size) && memcmp(a, b, n) == 0;
}

/* Called after same_field has found a difference; it looks for the cause in the original field
   alone and falls back on the general message. */
static int text_reason(const char *what, const char *field, unsigned size,
                       int is_path, char *why, unsigned cap) {
  unsigned n = value_length(field, size), i = 0;
  if (n == size) {
    k_format(why, cap, "its %s has no NUL in its field", what);
    return 0;
  }
  for (i = 0; i < n; ++i)
    if (field[i] == '\n' || field[i] == CTRL_Z) {
      k_format(why, cap, "its %s holds a byte a text line cannot carry (%02Xh)",
               what, (unsigned)(unsigned char)field[i]);
      return 0;
    }
  if (n > 0 && field[n - 1] == ' ') {
    k_format(why, cap, "its %s ends in spaces", what);
    return 0;
  }
  if (is_path) {
    /* Leading spaces are passed over because build_entry keeps them in the path; after a later
       space, the rest would be read as the icon word. */
    i = 0;
    while (i < n && field[i] == ' ') ++i;
    if (memchr(field + i, ' ', n - i) != 0) {
      k_format(why, cap, "its path holds a space");
      return 0;
    }
    for (i = 0; i < n; ++i)
      if (field[i] >= 'A' && field[i] <= 'Z') {
        k_format(why, cap,
                 "its path has upper-case letters, which SET makes lower case");
        return 0;
      }
  }
  k_format(why, cap, "its %s reads back otherwise", what);
  return 0;
}

static int flags_reason(unsigned flags, unsigned back, char *why, unsigned cap) {
  /* The bits 001Bh are accounted for, so flags 0031h leave 0020h as extra. The EXM bits are tested
     further down, since they come from the path. */
  unsigned extra = flags & (unsigned)~(OPTION_FLAGS | FLAG_EXM);
  if (extra != 0)
    k_format(why, cap, "option bits %04Xh the option column cannot show", extra);
  else if ((flags & FLAG_S) && !(flags & FLAG_P))
    k_format(why, cap,
             "option S without P, which the option column cannot show");
  else if ((flags & FLAG_EXM) != (back & FLAG_EXM))
    k_format(why, cap, "its EXM flags %04Xh do not match its path",
             flags & FLAG_EXM);
  else
    k_format(why, cap, "flags %04Xh read back as %04Xh", flags, back);
  return 0;
}

/* Returns 1 when the records agree, else 0 with the reason in why. Path and flags come before
   category, id and code: build_entry derives these from the path, so naming them first would hide
   the cause. */
int reads_back(const struct record *orig, const struct record *back,
               int back_icon, int fate, char *why, unsigned cap) {
  const int built_in = orig->category < CATEGORY_OWN_ICON;
  int own_icon;
  if (built_in) {
    const struct rom_row *row = find_rom_by_id(orig->app_id);
    if (row == 0) {
      k_format(why, cap, "a built-in whose id %d the table does not know",
               orig->app_id);
      return 0;
    }
    if (row->category != orig->category) {
      k_format(why, cap,
               "a built-in of category %d, which the table gives as %d for %s",
               orig->category, row->category, row->key);
      return 0;
    }
    if (orig->icon_id != 0) {
      k_format(why, cap, "a built-in with icon number %d", orig->icon_id);
      return 0;
    }
    if (!same_field(orig->path, back->path, PATH_SIZE)) {
      k_format(why, cap, "a built-in with a path");
      return 0;
    }
    /* build_entry fills an empty built-in name from the table, so an empty one cannot come back.
       Other name differences go on to text_reason. */
    if (!same_field(orig->name, back->name, NAME_SIZE) && orig->name[0] == '\0') {
      k_format(why, cap,
               "a built-in without a name, which reads back as its table name");
      return 0;
    }
  } else if (back->category < CATEGORY_OWN_ICON) {
    k_format(why, cap, "its path reads as a built-in key");
    return 0;
  } else if (orig->path[0] == '\0' && fate == FATE_NAMED) {
    k_format(why, cap,
             "a blank path, so its icon file name would read as its path");
    return 0;
  }
  if (!same_field(orig->name, back->name, NAME_SIZE))
    return text_reason("name", orig->name, NAME_SIZE, 0, why, cap);
  if (!same_field(orig->path, back->path, PATH_SIZE))
    return text_reason("path", orig->path, PATH_SIZE, 1, why, cap);
  if (!same_field(orig->comment, back->comment, COMMENT_SIZE))
    return text_reason("comment", orig->comment, COMMENT_SIZE, 0, why, cap);
  if (orig->flags != back->flags) return flags_reason(orig->flags, back->flags, why, cap);
  /* Tested before the category, because a line without its icon word is built as category 18, and
     the message would name that instead. */
  if (fate == FATE_NO_ROOM) {
    k_format(why, cap, "no room for its icon among the 22 icon files");
    return 0;
  }
  if (fate == FATE_NO_SPACE) {
    k_format(why, cap, "its path leaves no room to name its icon file");
    return 0;
  }
  if (orig->category != back->category) {
    k_format(why, cap, "category %d, which SET would give as %d", orig->category,
             back->category);
    return 0;
  }
  if (orig->app_id != back->app_id) {
    if (orig->flags & FLAG_EXM)
      k_format(why, cap, "EXM number %d, which SET would give as %d",
               orig->app_id, back->app_id);
    else
      k_format(why, cap, "id %d, which SET would give as %d", orig->app_id,
               back->app_id);
    return 0;
  }
  if (orig->code != back->code) {
    k_format(why, cap, "code %04X, which SET would give as %04X", orig->code,
             back->code);
    return 0;
  }
  /* A negative number in orig needs a negative one in back and is matched through back_icon; other
     numbers are compared with back->icon_id directly. */
  own_icon = !built_in && orig->icon_id < 0;
  if (own_icon ? (back->icon_id >= 0 || back_icon != orig->icon_id)
               : back->icon_id != orig->icon_id) {
    k_format(why, cap, "icon number %d reads back as another icon",
             orig->icon_id);
    return 0;
  }
  return 1;
}
