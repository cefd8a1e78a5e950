// What one SET run holds, from the first open to the last rename: the
// record being built, the header, the entry rules' state, the line
// counter, the icon buffer, the configuration being read, the files in the
// making and the locks. kivro owns one and hands each routine what it uses.
#pragma once

#include <array>
#include <cstdint>

#include "formats/entry_record.h"
#include "platform/dos_text.h"
#include "platform/temp_file.h"
#include "rules/builder_state.h"

struct SetRun {
  EntryRecord ebuff;                // the one entry record
  HeaderBytes header = {0, 0, 0};   // byte 2: entry_count
  BuilderState rules;               // icon_table, counters, EXM numbers
  unsigned long long line_no = 0;   // configuration line, for messages
  std::array<uint8_t, ICON_SIZE> icon_buf = {};
  TextIn cfg_in;                    // KIVRO.CFG
  TempFile data;                    // APPMGR.TMP, to be APPMGR.DAT
  TempFile list_c;                  // C:\_DAT\APNAME.TMP, to be APNAME.LST
  TempFile list_a;                  // A:\APNAME.TMP, when drive A: is there
  TextOut list_c_out;               // the lines of list_c
  TextOut list_a_out;               // the lines of list_a
  TempFile backup;                  // APPMGR.BKT, to be APPMGR.BAK
  bool with_list_a = false;         // drive A: is there (and held)
  int dat_lock = -1;                // the lock of C:\_DAT
  int a_lock = -1;                  // the lock of drive A:'s folder
  bool entry_seen = false;          // an entry line has been read
  bool second_block_said = false;   // a second GET block was reported
};

// Header byte 2.
inline uint8_t& entry_count(SetRun& run) {
  return run.header[HEADER_COUNT_OFFSET];
}
