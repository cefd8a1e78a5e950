// GET's icon files, "icon%02d.icn": which file each icon of the data file
// goes to, never one that holds another image already, and the writing of
// them.
#pragma once

#include <cstddef>

#include "get/get_run.h"
#include "rules/read_back.h"

// The files are numbered 0 to 9999 so that each name is a DOS name (eight
// characters, a dot, three).
constexpr int ICON_FILE_LAST = 9999;
constexpr size_t ICON_FILE_NAME_SIZE = 24;  // room for any int

// The name of GET's icon file number `n` into `file` (ICON_FILE_NAME_SIZE
// bytes).
void icon_file_name(int n, char* file, size_t cap);

// Adds the name of the icon file of `run.ebuff`'s own icon to `path`
// (record `index`): for an icon met before, its file; for a new one the
// first file from the previous icon's number on that is absent or holds
// that image already. `*fate` tells what became of it; a 23rd icon, or a
// path too long for the name, is reported and named nowhere. Returns 0, or
// the error number (reported) when the icon files or the data file cannot
// be looked at.
[[nodiscard]] int name_icon_file(GetRun& run, int index, char* path,
                                 IconFate* fate);

// The slot whose icon file `name` is, or -1 when it is none of GET's.
int icon_file_slot(const GetRun& run, const char* name);

// Writes the icon file of slot `k` from the icon block of the number slot
// `k` stands for. Returns 0; EIO after its message when the data file ends
// inside that block; otherwise the error number of the failing seek, read,
// create, write or close after its message.
[[nodiscard]] int save_icon(GetRun& run, int k);
