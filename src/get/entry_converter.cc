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

// The slot whose icon file `name` is, or -1 when it is none of GET's.
int icon_file_slot(const char* name) {
  char file[ICON_FILE_NAME_SIZE];
  for (int k = 0; k < get_state.icon_count; ++k) {
    icon_file_name(get_state.icon_file[k], file, sizeof file);
    if (strcmp(name, file) == 0) return k;
  }
  return -1;
}

// The image of icon number `number` (negative), read where the data file
// keeps it, in `image`; `*whole` tells whether all of it was read (a
// block that cannot be read is reported when its file is written). The
// file position is put back at record `next` after. Returns 0, or the
// error number (reported) when it cannot be put back.
int peek_icon_image(int16_t number, int next, uint8_t* image, bool* whole) {
  const int64_t block = -static_cast<int64_t>(number) - 1;
  *whole = bin_seek(data_fd, ICON_AREA_OFFSET + block * ICON_SIZE) == 0 &&
           read_exact(data_fd, image, ICON_SIZE) == 0;
  if (bin_seek(data_fd, static_cast<int64_t>(HEADER_SIZE) +
                            static_cast<int64_t>(next) * ENTRY_SIZE) != 0)
    return report_failure(errno, "convert_entry: could not lseek APPMGR.DAT, ");
  return 0;
}

// Whether icon file `name` may be written with `image` (nullptr when the
// image is not known): it is absent, or holds exactly that image already.
// A folder, or anything else that is no plain file, is no place for it.
// Returns 0 with `*free` set, or the error number of a failed look
// (reported), so that no file is taken for absent on a guess.
int look_at_icon_file(const char* name, const uint8_t* image, bool* free) {
  *free = false;
  int fd = dos_open(name, OPEN_READ_FILE);
  if (fd < 0) {
    int err = errno;
    *free = err == ENOENT;
    // A host that opens no folder refuses it so.
    if (err == ENOENT || err == EINVAL ||
        (err == EACCES && dos_is_folder(name) == 1))
      return 0;
    return report_failure(err, "convert_entry: could not look at %s, ", name);
  }
  uint8_t held[ICON_SIZE + 1];
  long got = bin_read(fd, held, sizeof held);
  int err = got < 0 ? errno : 0;
  (void)bin_close(fd);  // only read
  if (err == EISDIR) return 0;
  if (err != 0)
    return report_failure(err, "convert_entry: could not look at %s, ", name);
  *free = image != nullptr && got == static_cast<long>(ICON_SIZE) &&
          memcmp(held, image, ICON_SIZE) == 0;
  return 0;
}

// Finds the number of the icon file for a new slot: the first from `from`
// on that is free for its image, so that no file the folder holds is
// written over; -1 when there is none up to the last four-digit number.
// Returns 0 with `*file` set, or the error number (reported).
int free_icon_file(int from, const uint8_t* image, int* file) {
  char name[ICON_FILE_NAME_SIZE];
  for (*file = from; *file <= ICON_FILE_LAST; ++*file) {
    icon_file_name(*file, name, sizeof name);
    bool free = false;
    int err = look_at_icon_file(name, image, &free);
    if (err != 0) return err;
    if (free) return 0;
  }
  *file = -1;
  return 0;
}

// Adds the icon file's name to `path` for an entry with its own icon;
// `index` is the entry's record number. Returns 0 with `*fate` set, or the
// error number (reported) when the icon files cannot be looked at.
int name_icon_file(int index, char* path, IconFate* fate) {
  int k = find_icon_slot(ebuff.icon_id);
  if (k < 0) {
    int file = -1;
    if (get_state.icon_count < ICON_MAX) {
      const int from = get_state.icon_count == 0
                           ? 0
                           : get_state.icon_file[get_state.icon_count - 1] + 1;
      uint8_t image[ICON_SIZE];
      bool known = false;
      int err = peek_icon_image(ebuff.icon_id, index + 1, image, &known);
      if (err == 0) err = free_icon_file(from, known ? image : nullptr, &file);
      if (err != 0) return err;
    }
    if (file < 0) {
      out_printf("convert_entry: no room for icon %d, no icon file named\n",
                 ebuff.icon_id);
      *fate = IconFate::NO_ROOM;
      return 0;
    }
    k = get_state.icon_count;
    get_state.icon_number[k] = ebuff.icon_id;
    get_state.icon_file[k] = file;
    ++get_state.icon_count;
  }
  char file[ICON_FILE_NAME_SIZE];
  icon_file_name(get_state.icon_file[k], file, sizeof file);
  // The room the path column needs for an icon file of ten characters,
  // and one more for each further digit.
  if (PATH_SIZE - 1 - strlen(path) < strlen(file) + 3) {
    out_printf("convert_entry: insufficient space remained for %s\n", file);
    *fate = IconFate::NO_SPACE;
    return 0;
  }
  strcat(path, " ");
  strcat(path, file);
  *fate = IconFate::NAMED;
  return 0;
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
  if (parse_entry_line(reinterpret_cast<const unsigned char*>(line),
                       static_cast<size_t>(n - 1), true, fields) !=
      LineKind::ENTRY) {
    snprintf(why, cap, "its line is no entry line");
    return;
  }
  EntryRecord back;
  BuildNotes notes;
  build_entry(fields, get_state.replay, back, notes);
  (void)reads_back(orig, back, image_source(back.icon_id), fate, why, cap);
}

}  // namespace

void icon_file_name(int n, char* file, size_t cap) {
  snprintf(file, cap, "icon%02d.icn", n);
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
    if (ebuff.icon_id < 0) {
      err = name_icon_file(index, path, &fate);
      if (err != 0) return err;
    }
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
