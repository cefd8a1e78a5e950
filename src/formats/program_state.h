// Everything the routines of one command share, in one place: the entry
// record, the header, the icon table and counters, the configuration
// reader's current character and the open handles. A run starts from the
// values below; reset_program_state puts them back, so that one process
// (a test, a fuzzer) can run many commands.
#pragma once

#include <array>
#include <cstdint>

#include "formats/entry_record.h"
#include "platform/dos_text.h"

using IconSlot = std::array<char, 64>;

extern EntryRecord ebuff;                       // the one entry record
extern std::array<uint8_t, HEADER_SIZE> header;  // byte 2: entry_count
extern std::array<IconSlot, ICON_MAX> icon_table;
extern uint16_t icon_count;    // slots in use, 0 at process start
extern uint16_t rom_count;     // built-in entries of this command
extern uint16_t exm_count;     // EXM entries of this command
extern uint16_t line_no;       // configuration line, for messages
extern int16_t next_exm_id;    // last EXM number handed out: 19 at start
extern int16_t next_icon_id;   // number of the next new icon slot: -1
extern int cur;                // configuration reader's current character
extern std::array<uint8_t, ICON_SIZE> icon_buf;

// Open handles; -1 or a closed stream when not open.
extern TextIn cfg_in;    // KIVRO.CFG while SET reads it
extern TextOut cfg_out;  // KIVRO.CFG while GET appends to it
extern TextOut list_a;   // A:\APNAME.LST
extern TextOut list_c;   // C:\_DAT\APNAME.LST
extern int data_fd;      // APPMGR.TMP (SET) or APPMGR.DAT (GET)
extern int icon_fd;      // the icon file of the moment

// Header byte 2.
inline uint8_t& entry_count() { return header[2]; }

// Closes whatever is open and gives every variable its process-start value.
void reset_program_state();
