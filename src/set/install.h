// Putting a newly written data file in place.
#pragma once

// Makes the flushed file `tmp` the data file `dat`, keeping the previous
// `dat` (if any) as `bak`. At every instant `dat` is either the whole old
// file or the whole new one: the old file is first kept under `bak` (a
// hard link, or a flushed copy where the file system has none), then one
// rename puts `tmp` in place, and the directory is flushed.
// Returns 0, or the error number after a "kivro: ..." message; then `dat`
// is untouched and the new data stays in `tmp`.
int install_data_file(const char* tmp, const char* dat, const char* bak);
