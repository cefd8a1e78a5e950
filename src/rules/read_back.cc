// Comparing a record with what SET builds from its line, and saying why
// they differ in the user's terms.
#include "rules/read_back.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "formats/rom_table.h"

namespace {

// Decides whether a record survives being written as a configuration line and built again, and
// words the first reason when it does not. reads_back takes the rules for built-ins first, then
// the text fields, the flags, the icon's fate and the remaining numbers, so the order of its
// checks picks the reason the user sees. text_reason and flags_reason run once a difference is
// known and look for its cause. Each failing path ends in say, which fills the caller's buffer; on
// success that buffer is left as it was.
bool say(char* why, size_t cap, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Returns false so that a caller can give the reason and fail in one return statement. With a
// nonzero cap, vsnprintf cuts a longer text to cap - 1 characters and still ends it with a NUL.
bool say(char* why, size_t cap, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(why, cap, fmt, ap);
  va_end(ap);
  return false;
}

// A field's value: its bytes up to its NUL, or all of them when it has none.
size_t value_length(const char* field, size_t size) {
  const void* nul = memchr(field, '\0', size);
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : size;
}

// Bytes behind the NUL do not count: "AB\0x" and "AB\0y" are the same value. The lengths are
// compared first, so memcmp stays inside both fields.
bool same_field(const char* a, const char* b, size_t size) {
  size_t n = value_length(a, size);
  return n == value_length(b, size) && memcmp(a, b, n) == 0;
}

// Why a text field does not come back.
bool text_reason(const char* what, const char* field, size_t size,
                 bool is_path, char* why, size_t cap) {
  size_t n = value_length(field, size);
  if (n == size) return say(why, cap, "its %s has no NUL in its field", what);
  for (size_t i = 0; i < n; ++i)
    if (field[i] == '\n' || field[i] == 0x1A)
      return say(why, cap, "its %s holds a byte a text line cannot carry (%02Xh)",
                 what, static_cast<unsigned char>(field[i]));
  if (n > 0 && field[n - 1] == ' ')
    return say(why, cap, "its %s ends in spaces", what);
  if (is_path) {
    size_t i = 0;
    while (i < n && field[i] == ' ') ++i;
    // Leading spaces are skipped because split_path_column keeps them in the path. A later space
    // ends the path there: "c:\my app.exe" would come back as path "c:\my" and icon word
    // "app.exe".
    if (memchr(field + i, ' ', n - i) != nullptr)
      return say(why, cap, "its path holds a space");
    for (i = 0; i < n; ++i)
      if (field[i] >= 'A' && field[i] <= 'Z')
        return say(why, cap, "its path has upper-case letters, which SET "
                   "makes lower case");
  }
  // Reached when none of the known causes fits, so a difference never goes without a reason.
  return say(why, cap, "its %s reads back otherwise", what);
}

bool flags_reason(uint16_t flags, uint16_t back, char* why, size_t cap) {
  // The EXM bits are masked out along with the option bits because they come from the path's
  // extension, not from the option column; they get their own check below.
  uint16_t extra = flags & static_cast<uint16_t>(~(OPTION_FLAGS | FLAG_EXM));
  if (extra != 0)
    return say(why, cap, "option bits %04Xh the option column cannot show",
               extra);
  // set_option gives S together with P, so S alone has no letter that would bring it back.
  if ((flags & FLAG_S) && !(flags & FLAG_P))
    return say(why, cap, "option S without P, which the option column "
               "cannot show");
  if ((flags & FLAG_EXM) != (back & FLAG_EXM))
    return say(why, cap, "its EXM flags %04Xh do not match its path",
               flags & FLAG_EXM);
  return say(why, cap, "flags %04Xh read back as %04Xh", flags, back);
}

}  // namespace

bool reads_back(const EntryRecord& orig, const EntryRecord& back,
                int16_t back_icon, IconFate fate, char* why, size_t cap) {
  // Categories below CATEGORY_OWN_ICON mark built-ins. SET takes their category and id from the
  // table and gives them an empty path and icon number 0, so the checks in this branch hold the
  // original to the same values.
  const bool built_in = orig.category < CATEGORY_OWN_ICON;
  if (built_in) {
    const RomRow* row = find_rom_by_id(orig.app_id);
    if (row == nullptr)
      return say(why, cap, "a built-in whose id %d the table does not know",
                 orig.app_id);
    if (row->category != orig.category)
      return say(why, cap, "a built-in of category %d, which the table gives "
                 "as %d for %s", orig.category, row->category, row->key);
    if (orig.icon_id != 0)
      return say(why, cap, "a built-in with icon number %d", orig.icon_id);
    if (!same_field(orig.path, back.path, PATH_SIZE))
      return say(why, cap, "a built-in with a path");
    // Just the empty name is caught here, since set_ebuff fills it from the table. A different
    // name that is not empty falls through to the general name check.
    if (!same_field(orig.name, back.name, NAME_SIZE) && orig.name[0] == '\0')
      return say(why, cap, "a built-in without a name, which reads back as "
                 "its table name");
  } else if (back.category < CATEGORY_OWN_ICON) {
    return say(why, cap, "its path reads as a built-in key");
  } else if (orig.path[0] == '\0' && fate == IconFate::NAMED) {
    // The path column is cut into words, so with nothing before it the icon file name would be
    // taken as the path.
    return say(why, cap, "a blank path, so its icon file name would read as "
               "its path");
  }
  if (!same_field(orig.name, back.name, NAME_SIZE))
    return text_reason("name", orig.name, NAME_SIZE, false, why, cap);
  if (!same_field(orig.path, back.path, PATH_SIZE))
    return text_reason("path", orig.path, PATH_SIZE, true, why, cap);
  if (!same_field(orig.comment, back.comment, COMMENT_SIZE))
    return text_reason("comment", orig.comment, COMMENT_SIZE, false, why, cap);
  if (orig.flags != back.flags) return flags_reason(orig.flags, back.flags, why, cap);
  // The icon's fate is tested before the category because a lost icon also changes the category:
  // icon number 0 makes set_ebuff choose CATEGORY_STANDARD_ICON. The user is thus told the cause
  // and not its effect.
  if (fate == IconFate::NO_ROOM)
    return say(why, cap, "no room for its icon among the 22 icon files");
  if (fate == IconFate::NO_SPACE)
    return say(why, cap, "its path leaves no room to name its icon file");
  if (orig.category != back.category)
    return say(why, cap, "category %d, which SET would give as %d",
               orig.category, back.category);
  // EXM numbers are handed out in line order, so this one depends on the EXM entries before it as
  // well as on the entry itself.
  if (orig.app_id != back.app_id) {
    if (orig.flags & FLAG_EXM)
      return say(why, cap, "EXM number %d, which SET would give as %d",
                 orig.app_id, back.app_id);
    return say(why, cap, "id %d, which SET would give as %d", orig.app_id,
               back.app_id);
  }
  if (orig.code != back.code)
    return say(why, cap, "code %04X, which SET would give as %04X", orig.code,
               back.code);
  // An own icon's number names a slot, and slots are given out anew in line order, so the two
  // numbers may differ rightly. If icon -5 is the first one registered it comes back as -1, and
  // the entry passes when back_icon is -5, meaning the named file holds the same image. Other icon
  // numbers must match exactly.
  const bool own_icon = !built_in && orig.icon_id < 0;
  if (own_icon ? (back.icon_id >= 0 || back_icon != orig.icon_id)
               : back.icon_id != orig.icon_id)
    return say(why, cap, "icon number %d reads back as another icon",
               orig.icon_id);
  return true;
}
