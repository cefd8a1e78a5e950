// What one GET run holds: the record being converted, the header, the icon
// slots and their files, the counters, the replay of SET's rules over the
// lines written and what it found, the icon buffer, and the files open.
// cvtap owns one and hands each routine what it uses.
#pragma once

#include <array>
#include <cstdint>

#include "formats/entry_record.h"
#include "platform/dos_text.h"
#include "rules/builder_state.h"

// What GET found KIVRO.CFG to be, so that a failed run can leave it so.
struct CfgBefore {
  bool created = false;    // this run made it
  int64_t size = 0;        // its size before the run
  bool ctrl_z = false;     // its trailing Ctrl-Z was taken away
  bool appending = false;  // the run has begun to change it
  unsigned long long entry_lines = 0;  // entry lines it held, as SET reads
};

struct GetRun {
  EntryRecord ebuff;               // the one entry record
  HeaderBytes header = {0, 0, 0};  // byte 2: entry_count
  // Slot k holds the icon number met k-th.
  std::array<int16_t, ICON_MAX> icon_number = {};
  // The number of the icon file ("icon%02d.icn") slot k is written to.
  std::array<int, ICON_MAX> icon_file = {};
  uint16_t icon_count = 0;
  uint16_t rom_count = 0;
  uint16_t exm_count = 0;  // entries with the EXM flag
  BuilderState replay;     // SET's rules over the lines GET writes
  // Why entry k will not read back the same; "" when it will.
  std::array<std::array<char, 96>, ENTRY_MAX> read_back = {};
  std::array<uint8_t, ICON_SIZE> icon_buf = {};
  TextOut cfg_out;  // KIVRO.CFG, appended to
  TextIn cfg_in;    // KIVRO.CFG, read for what it holds already
  CfgBefore before;
  int data_fd = -1;  // APPMGR.DAT
};

// Header byte 2.
inline uint8_t& entry_count(GetRun& run) {
  return run.header[HEADER_COUNT_OFFSET];
}
