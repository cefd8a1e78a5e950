// The entry builder, set_ebuff.
#include "set/entry_builder.h"

#include <cstring>

#include "formats/program_state.h"
#include "formats/rom_table.h"
#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "set/config_reader.h"
#include "set/icon_registry.h"

namespace {

// Builds one entry record in the shared ebuff from the next entry line. set_ebuff sets the flags,
// cuts the path column into path and icon word, registers the icon and lower-cases the path; a
// path that is a table key then becomes a built-in, and any other nonblank path goes to
// classify_path, which numbers and lists EXM programs. The running counters carry over from line
// to line, so the order of the lines decides the numbers given.
constexpr int16_t EXM_ID_LAST = 38;

void to_lower(char* s) {
  for (; *s; ++s) *s = ascii_lower(*s);
}

void to_upper(char* s) {
  for (; *s; ++s) *s = ascii_upper(*s);
}

// Clears the flags before setting them, so it must run before classify_path adds FLAG_EXM. A wrong
// letter is reported and leaves the flags 0, and the entry is still built.
void set_option(int option) {
  ebuff.flags = 0;
  switch (option) {
    case ' ': break;
    case 'P': case 'p': ebuff.flags = FLAG_P; break;
    case 'S': case 's': ebuff.flags = FLAG_S | FLAG_P; break;
    default:
      out_printf("CFG/line#%02d ERROR: value '%c'(%02Xh) for option column "
                 "is not 'P'/'S'/' '\n",
                 line_no, option, static_cast<unsigned char>(option));
  }
}

// Cuts the path column into the program path (with any spaces before it)
// and the icon word; the rest is dropped. The path goes into `ebuff.path`,
// zero-filled behind its end, so the record depends on nothing but it.
void split_path_column(const char* column, char* icon_word) {
  // Leading spaces count towards i and so stay in the path. For "  c:\a.exe x.icn", i stops at 10,
  // the path is "  c:\a.exe" and the icon word "x.icn".
  size_t i = 0;
  while (column[i] == ' ') ++i;
  while (column[i] != '\0' && column[i] != ' ') ++i;
  memset(ebuff.path, 0, sizeof ebuff.path);
  memcpy(ebuff.path, column, i);
  while (column[i] == ' ') ++i;
  size_t n = 0;
  while (column[i + n] != '\0' && column[i + n] != ' ') ++n;
  memcpy(icon_word, column + i, n);
  icon_word[n] = '\0';
}

// Drive C: has its own list; any other drive, or none, goes to list_a. A failed write is reported
// but does not stop the entry.
void list_exm(const char* drive_text) {
  char drive[3];
  strcpy(drive, drive_text);
  to_upper(drive);
  TextOut& list = strcmp(drive, "C:") == 0 ? list_c : list_a;
  int err = text_printf(list, "%s,%04X,%s\n", ebuff.path, ebuff.code,
                        ebuff.name);
  if (err != 0)
    report_failure(err, "set_ebuff: could not write APNAME.LST on %s-drive,",
                   drive);
}

void classify_path() {
  ebuff.app_id = APP_ID_NONE;
  char drive[3];
  const char* ext;
  split_dos_path(ebuff.path, drive, &ext);
  char cut[5] = {};
  strncpy(cut, ext, 4);
  to_upper(cut);
  if (strcmp(cut, ".EXM") == 0) {
    ebuff.flags |= FLAG_EXM;
    // At 37 the next entry still gets number 38; from then on EXM entries keep FLAG_EXM but stay
    // without a number and are not listed.
    if (next_exm_id < EXM_ID_LAST) {
      ++exm_count;
      ++next_exm_id;
      ebuff.app_id = next_exm_id;
      list_exm(drive);
    } else {
      out_printf("CFG/line#%02d, MAX number of EXM entries already used: "
                 "ignored\n",
                 line_no);
    }
  }
  // A program without an EXM number loses the code its line gave. This comes after list_exm, which
  // prints the line's own code.
  if (ebuff.app_id == APP_ID_NONE) ebuff.code = CODE_NOT_NUMBERED;
}

}  // namespace

void split_dos_path(const char* path, char drive[3], const char** ext) {
  drive[0] = '\0';
  if (path[0] != '\0' && path[1] == ':') {
    drive[0] = path[0];
    drive[1] = ':';
    drive[2] = '\0';
  }
  const char* last = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') last = p + 1;
  // The dot is searched for behind the last separator, so "c:\a.b\prog" has no extension. The
  // result points into path itself, at its NUL when there is none, and is valid as long as path
  // is.
  const char* dot = strrchr(last, '.');
  *ext = dot != nullptr ? dot : path + strlen(path);
}

bool set_ebuff() {
  EntryLine line;
  if (!read_entry_line(line)) return false;
  ebuff.lead = 0;
  ebuff.code = line.code;
  set_option(line.option);
  char icon_word[64];
  split_path_column(line.path_column, icon_word);
  // The icon is registered before the table lookup, so an icon word on a built-in's line also goes
  // through registration although the entry ends with icon number 0.
  int16_t icon_number = register_icon(icon_word);
  ebuff.category = CATEGORY_OWN_ICON;
  to_lower(ebuff.path);

  if (const RomRow* row = find_rom_by_key(ebuff.path)) {
    ++rom_count;
    ebuff.category = row->category;
    ebuff.app_id = row->app_id;
    // A built-in is identified by its category and id, so the key is wiped from the path field.
    memset(ebuff.path, 0, sizeof ebuff.path);
    ebuff.icon_id = 0;
    if (ebuff.name[0] == '\0') {
      memset(ebuff.name, 0, sizeof ebuff.name);
      strcpy(ebuff.name, row->name);
    }
    return true;
  }
  if (ebuff.path[0] != '\0')
    classify_path();
  else
    ebuff.app_id = APP_ID_NONE;  // a blank path column names no program
  if (ebuff.category >= CATEGORY_OWN_ICON) {
    // Without a registered icon the entry falls back to the standard one, whether the line named
    // none or no slot was left.
    if (icon_number == 0) ebuff.category = CATEGORY_STANDARD_ICON;
    ebuff.icon_id = icon_number;
  }
  return true;
}
