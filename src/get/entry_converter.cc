// The entry converter, convert_entry.
#include "get/entry_converter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "formats/config_layout.h"
#include "formats/program_state.h"
#include "formats/rom_table.h"
#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/failure.h"

namespace {

// A GET slot keeps the icon number's low byte first (nonzero marks the slot
// used and is what a record's number is matched against, sign-extended, so
// -1 to -128 are recognised) and the whole number behind it, which picks
// the icon block the slot's file receives.
void remember_icon(int k, int16_t number) {
  IconSlot& slot = icon_table[k];
  uint16_t v = static_cast<uint16_t>(number);
  slot[0] = static_cast<char>(v & 0xFF);
  slot[1] = static_cast<char>(v & 0xFF);
  slot[2] = static_cast<char>(v >> 8);
}

int find_icon_slot(int16_t number) {
  for (int k = 0; k < ICON_MAX; ++k)
    if (static_cast<signed char>(icon_table[k][0]) == number) return k;
  return -1;
}

char option_of(uint16_t flags) {
  if (flags & FLAG_S) return 'S';
  if (flags & FLAG_P) return 'P';
  return ' ';
}

// Adds the icon file's name to `path` for an entry with its own icon.
void name_icon_file(char* path) {
  int k = find_icon_slot(ebuff.icon_id);
  if (k < 0) {
    if (icon_count >= ICON_MAX) {
      out_printf("convert_entry: no room for icon %d, no icon file named\n",
                 ebuff.icon_id);
      return;
    }
    k = icon_count;
    remember_icon(k, ebuff.icon_id);
    ++icon_count;
  }
  char file[16];
  snprintf(file, sizeof file, "icon%02d.icn", k);
  if (PATH_SIZE - 1 - strlen(path) <= 12) {
    out_printf("convert_entry: insufficient space remained for %s\n", file);
    return;
  }
  strcat(path, " ");
  strcat(path, file);
}

}  // namespace

int16_t icon_slot_number(int k) {
  const IconSlot& slot = icon_table[k];
  return static_cast<int16_t>(static_cast<uint8_t>(slot[1]) |
                              static_cast<uint8_t>(slot[2]) << 8);
}

int convert_entry(int index) {
  RecordBytes bytes;
  errno = 0;
  long got = bin_read(data_fd, bytes.data(), ENTRY_SIZE);
  if (got < 0)
    return report_failure(errno,
                          "convert_entry: could not read APPMGR.DAT entry, ");
  if (got != static_cast<long>(ENTRY_SIZE))
    return report_failure(EIO,
                          "convert_entry: APPMGR.DAT ends inside entry %d, "
                          "%ldbytes read, ",
                          index, got);
  decode_entry(bytes, ebuff);
  // Whatever the file holds, no field is read past its size.
  ebuff.name[NAME_SIZE - 1] = '\0';
  ebuff.path[PATH_SIZE - 1] = '\0';
  ebuff.comment[COMMENT_SIZE - 1] = '\0';

  char path[PATH_SIZE];
  memcpy(path, ebuff.path, PATH_SIZE);
  if (ebuff.category < CATEGORY_OWN_ICON) {
    ++rom_count;
    if (const RomRow* row = find_rom_by_id(ebuff.app_id)) {
      size_t i = 0;
      for (; row->key[i]; ++i) path[i] = ascii_upper(row->key[i]);
      path[i] = '\0';
    }
  } else {
    if (ebuff.flags & 0x0002) ++exm_count;
    if (ebuff.icon_id < 0) name_icon_file(path);
  }

  char line[160];
  int n = format_entry_line(line, sizeof line, ebuff.code,
                            option_of(ebuff.flags), ebuff.name, path,
                            ebuff.comment);
  int err = text_write(cfg_out, line, static_cast<size_t>(n));
  if (err != 0)
    return report_failure(err, "convert_entry: could not write KIVRO.CFG, ");
  return 0;
}
