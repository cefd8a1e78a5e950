// Everything the routines of one command share, in one place: the entry
// record, the header, what SET's entry builder carries from line to line,
// GET's icon slots and counters, and the open handles. A run starts from
// the values below; reset_program_state puts them back, so that one process
// (a test, a fuzzer) can run many commands.
#pragma once

#include <array>
#include <cstdint>

#include "formats/entry_record.h"
#include "platform/dos_text.h"

using IconSlot = std::array<char, 64>;

// What the entry builder carries from one entry line to the next. SET
// builds with the program-wide `set_state`; GET's read-back check replays
// its own lines on a fresh one.
struct SetState {
  std::array<IconSlot, ICON_MAX> icon_table = {};  // icon file names by slot
  uint16_t icon_count = 0;       // slots in use, 0 at process start
  int16_t next_icon_id = -1;     // number of the next new icon slot
  int16_t next_exm_id = EXM_ID_BASE;  // last EXM number handed out
  uint16_t rom_count = 0;        // built-in entries
  uint16_t exm_count = 0;        // numbered EXM entries
};

// GET's icon slots and counters.
struct GetState {
  // Slot k holds the icon number met k-th; 0 marks it empty.
  std::array<int16_t, ICON_MAX> icon_number = {};
  // The number of the icon file ("icon%02d.icn") slot k is written to.
  std::array<int, ICON_MAX> icon_file = {};
  uint16_t icon_count = 0;
  uint16_t rom_count = 0;
  uint16_t exm_count = 0;  // entries with the EXM flag
  SetState replay;         // SET's builder run over the lines GET writes
  // Why entry k will not read back the same; "" when it will.
  std::array<std::array<char, 96>, ENTRY_MAX> read_back = {};
};

// What a SET run holds and has made, so that a run that fails takes away
// what it made and nothing else.
struct SetRun {
  int dat_lock = -1;         // the lock of C:\_DAT, -1 when not held
  int a_lock = -1;           // the lock of drive A:'s folder
  bool made_tmp = false;     // APPMGR.TMP created by this run
  bool made_list_a = false;  // A:\APNAME.TMP created by this run
  bool made_list_c = false;  // C:\_DAT\APNAME.TMP created by this run
  bool installing = false;   // the install has begun: APPMGR.TMP stays
  bool entry_seen = false;   // an entry line has been read
  bool second_block_said = false;  // a second GET block has been reported
};

extern EntryRecord ebuff;  // the one entry record
extern HeaderBytes header;  // byte 2: entry_count
extern SetState set_state;
extern SetRun set_run;
extern GetState get_state;
// Configuration line, for messages: wide enough for any file.
extern unsigned long long line_no;
extern std::array<uint8_t, ICON_SIZE> icon_buf;

// Open handles; -1 or a closed stream when not open.
extern TextIn cfg_in;    // KIVRO.CFG while SET reads it
extern TextOut cfg_out;  // KIVRO.CFG while GET appends to it
extern TextOut list_a;   // A:\APNAME.LST, under its temporary name
extern TextOut list_c;   // C:\_DAT\APNAME.LST, under its temporary name
extern int data_fd;      // APPMGR.TMP (SET) or APPMGR.DAT (GET)
extern int icon_fd;      // the icon file of the moment

// Header byte 2.
inline uint8_t& entry_count() { return header[HEADER_COUNT_OFFSET]; }

// Closes whatever is open and gives every variable its process-start value.
void reset_program_state();
