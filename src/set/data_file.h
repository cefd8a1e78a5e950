// SET's writes of the new data file, APPMGR.TMP, each with its message.
#pragma once

#include <array>
#include <cstdint>

#include "formats/entry_record.h"

// Writes the 3 header bytes to `fd`. Returns 0, or the error number after
// "set_header: ..." when the write fails.
[[nodiscard]] int set_header(int fd, const HeaderBytes& header);

// Writes the record `e` to `fd`. Returns 0, or the error number after
// "write_ebuff: ..." when the write fails or is cut short.
[[nodiscard]] int write_ebuff(int fd, const EntryRecord& e);

// Copies the first 200 bytes of the icon file `name` to `fd` at its current
// position, through `icon_buf`. A file that cannot be opened or read in
// full is reported and a block of zeros takes its place, so that every
// later block stays at its slot. Returns 0 (also after those reports), or
// the error number after "set_icon: could not write ICON, ..." when the
// block cannot be written to the data file.
[[nodiscard]] int set_icon(int fd, std::array<uint8_t, ICON_SIZE>& icon_buf,
                           const char* name);
