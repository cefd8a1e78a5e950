// The entry converter, convert_entry, and the read-back report.
#include "get/entry_converter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "formats/config_layout.h"
#include "formats/rom_table.h"
#include "get/read_back.h"
#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/failure.h"
#include "set/entry_builder.h"
#include "state/program_state.h"

namespace {

// An icon file is named behind a path only when at least this many of the
// path column's 63 columns are left.
constexpr size_t ICON_ROOM_NEEDED = 13;

int find_icon_slot(int16_t number) {
  for (int k = 0; k < get_state.icon_count; ++k)
    if (get_state.icon_number[k] == number) return k;
  return -1;
}

char option_of(uint16_t flags) {
  if (flags & FLAG_S) return 'S';
  if (flags & FLAG_P) return 'P';
  return ' ';
}

// The slot whose icon file `name` is (icon_file_name read back), or -1
// when it is none of GET's.
int icon_file_slot(const char* name) {
  if (strncmp(name, "icon", 4) != 0 || name[4] < '0' || name[4] > '9' ||
      name[5] < '0' || name[5] > '9' || strcmp(name + 6, ".icn") != 0)
    return -1;
  int k = (name[4] - '0') * 10 + (name[5] - '0');
  return k < get_state.icon_count ? k : -1;
}

// Adds the icon file's name to `path` for an entry with its own icon.
IconFate name_icon_file(char* path) {
  int k = find_icon_slot(ebuff.icon_id);
  if (k < 0) {
    if (get_state.icon_count >= ICON_MAX) {
      out_printf("convert_entry: no room for icon %d, no icon file named\n",
                 ebuff.icon_id);
      return IconFate::NO_ROOM;
    }
    k = get_state.icon_count;
    get_state.icon_number[k] = ebuff.icon_id;
    ++get_state.icon_count;
  }
  char file[16];
  icon_file_name(k, file, sizeof file);
  if (PATH_SIZE - 1 - strlen(path) < ICON_ROOM_NEEDED) {
    out_printf("convert_entry: insufficient space remained for %s\n", file);
    return IconFate::NO_SPACE;
  }
  strcat(path, " ");
  strcat(path, file);
  return IconFate::NAMED;
}

// The icon number whose image the file named by SET's icon slot for
// `icon_id` holds: GET writes file k from the block of its slot k's
// number. 0 when the name is none of GET's files.
int16_t image_source(int16_t icon_id) {
  if (icon_id >= 0) return 0;
  int k = icon_file_slot(get_state.replay.icon_table[-icon_id - 1].data());
  return k < 0 ? 0 : get_state.icon_number[k];
}

// Reads `line` back as SET does and keeps the reason when the entry
// `orig` would not come back from it.
void check_read_back(int index, const EntryRecord& orig, const char* line,
                     int n, IconFate fate) {
  EntryFields fields;
  char* why = get_state.read_back[index].data();
  size_t cap = get_state.read_back[index].size();
  why[0] = '\0';
  if (!parse_entry_line(reinterpret_cast<const unsigned char*>(line),
                        static_cast<size_t>(n - 1), true, fields)) {
    snprintf(why, cap, "its line is no entry line");
    return;
  }
  EntryRecord back;
  BuildNotes notes;
  build_entry(fields, get_state.replay, back, notes);
  (void)reads_back(orig, back, image_source(back.icon_id), fate, why, cap);
}

}  // namespace

void icon_file_name(int k, char* file, size_t cap) {
  snprintf(file, cap, "icon%02d.icn", k);
}

int convert_entry(int index) {
  RecordBytes bytes;
  long got = 0;
  int err = read_exact(data_fd, bytes.data(), ENTRY_SIZE, &got);
  if (err != 0 && got < 0)
    return report_failure(err,
                          "convert_entry: could not read APPMGR.DAT entry, ");
  if (err != 0)
    return report_failure(err,
                          "convert_entry: APPMGR.DAT ends inside entry %d, "
                          "%ldbytes read, ",
                          index, got);
  EntryRecord orig;
  decode_entry(bytes, orig);
  ebuff = orig;
  // Whatever the file holds, no field is read past its size.
  ebuff.name[NAME_SIZE - 1] = '\0';
  ebuff.path[PATH_SIZE - 1] = '\0';
  ebuff.comment[COMMENT_SIZE - 1] = '\0';

  char path[PATH_SIZE];
  memcpy(path, ebuff.path, PATH_SIZE);
  IconFate fate = IconFate::NONE;
  if (ebuff.category < CATEGORY_OWN_ICON) {
    ++get_state.rom_count;
    if (const RomRow* row = find_rom_by_id(ebuff.app_id)) {
      size_t i = 0;
      for (; row->key[i]; ++i) path[i] = ascii_upper(row->key[i]);
      path[i] = '\0';
    }
  } else {
    if (ebuff.flags & FLAG_EXM_LOW) ++get_state.exm_count;
    if (ebuff.icon_id < 0) fate = name_icon_file(path);
  }

  char line[160];
  int n = format_entry_line(line, sizeof line, ebuff.code,
                            option_of(ebuff.flags), ebuff.name, path,
                            ebuff.comment);
  err = text_write(cfg_out, line, static_cast<size_t>(n));
  if (err != 0)
    return report_failure(err, "convert_entry: could not write KIVRO.CFG, ");
  check_read_back(index, orig, line, n, fate);
  return 0;
}

void print_read_back_report() {
  for (int k = 0; k < entry_count(); ++k)
    if (get_state.read_back[k][0] != '\0')
      out_printf("cvtap: entry %d will not read back the same: %s\n", k + 1,
                 get_state.read_back[k].data());
}
