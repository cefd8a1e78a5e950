// The entry converter, convert_entry, and the read-back report.
#include "get/entry_converter.h"

#include <cstdio>
#include <cstring>

#include "formats/config_layout.h"
#include "formats/rom_table.h"
#include "get/data_file_reader.h"
#include "get/icon_files.h"
#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "rules/entry_builder.h"
#include "rules/read_back.h"

namespace {

char option_of(uint16_t flags) {
  if (flags & FLAG_S) return 'S';
  if (flags & FLAG_P) return 'P';
  return ' ';
}

// The icon number whose image the file named by SET's icon slot for
// `icon_id` holds: GET writes file k from the block of its slot k's
// number. 0 when the name is none of GET's files.
int16_t image_source(const GetRun& run, int16_t icon_id) {
  if (icon_id >= 0) return 0;
  int k = icon_file_slot(run, run.replay.icon_table[-icon_id - 1].data());
  return k < 0 ? 0 : run.icon_number[k];
}

// Reads `line` back as SET does and keeps the reason when the entry
// `orig` would not come back from it.
void check_read_back(GetRun& run, int index, const EntryRecord& orig,
                     const char* line, int n, IconFate fate) {
  EntryFields fields;
  char* why = run.read_back[index].data();
  size_t cap = run.read_back[index].size();
  why[0] = '\0';
  if (parse_entry_line(reinterpret_cast<const unsigned char*>(line),
                       static_cast<size_t>(n - 1), true, fields) !=
      LineKind::ENTRY) {
    snprintf(why, cap, "its line is no entry line");
    return;
  }
  EntryRecord back;
  BuildNotes notes;
  build_entry(fields, run.replay, back, notes);
  (void)reads_back(orig, back, image_source(run, back.icon_id), fate, why, cap);
}

}  // namespace

int convert_entry(GetRun& run, int index) {
  RecordBytes bytes;
  char inside[32];
  snprintf(inside, sizeof inside, "entry %d", index);
  int err = read_block(run.data_fd, bytes.data(), ENTRY_SIZE, "convert_entry",
                       "APPMGR.DAT entry", inside);
  if (err != 0) return err;
  EntryRecord orig;
  decode_entry(bytes, orig);
  EntryRecord& e = run.ebuff;
  e = orig;
  // Whatever the file holds, no field is read past its size.
  e.name[NAME_SIZE - 1] = '\0';
  e.path[PATH_SIZE - 1] = '\0';
  e.comment[COMMENT_SIZE - 1] = '\0';

  char path[PATH_SIZE];
  memcpy(path, e.path, PATH_SIZE);
  IconFate fate = IconFate::NONE;
  if (e.category < CATEGORY_OWN_ICON) {
    ++run.rom_count;
    if (const RomRow* row = find_rom_by_id(e.app_id)) {
      size_t i = 0;
      for (; row->key[i]; ++i) path[i] = ascii_upper(row->key[i]);
      path[i] = '\0';
    }
  } else {
    if (e.flags & FLAG_EXM_LOW) ++run.exm_count;
    if (e.icon_id < 0) {
      err = name_icon_file(run, index, path, &fate);
      if (err != 0) return err;
    }
  }

  char line[160];
  int n = format_entry_line(line, sizeof line, e.code, option_of(e.flags),
                            e.name, path, e.comment);
  err = text_write(run.cfg_out, line, static_cast<size_t>(n));
  if (err != 0)
    return report_failure(err, "convert_entry: could not write KIVRO.CFG, ");
  check_read_back(run, index, orig, line, n, fate);
  return 0;
}

void print_read_back_report(GetRun& run) {
  for (int k = 0; k < entry_count(run); ++k)
    if (run.read_back[k][0] != '\0')
      out_printf("cvtap: entry %d will not read back the same: %s\n", k + 1,
                 run.read_back[k].data());
}
