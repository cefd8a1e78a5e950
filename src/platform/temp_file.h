// A file in the making: written under a temporary name beside the name it
// will have, and put in place by one rename (commit), or taken away again
// (rollback), so that a run that fails leaves nothing of its own behind.
// Both names are found when the file is named, in the folder the run
// holds, so that no lookup can fail, and no step land elsewhere, once
// files are being put in place.
#pragma once

#include "platform/dos_path.h"

struct TempFile {
  enum class State {
    NONE,       // nothing made yet
    MADE,       // the temporary file exists; rollback removes it
    KEPT,       // the temporary file stays, whatever comes
    COMMITTED,  // it has its final name
  };
  HostName tmp;    // the name it is written under
  HostName final;  // the name it takes when committed, in the same folder
  char dos_final[HOST_PATH_MAX] = {};  // that name as the core gave it
  int fd = -1;                     // open while it is written
  State state = State::NONE;
};

// Finds the host names of `tmp` and `final` (DOS paths) for `file`.
// Returns 0 or the error number.
[[nodiscard]] int temp_file_name(TempFile& file, const char* tmp,
                                 const char* final);

// Creates the temporary file new (whatever stood at its name is replaced)
// and opens it for writing. Returns 0 or the error number.
[[nodiscard]] int temp_file_create(TempFile& file);

// Takes the temporary name, made by other means (a hard link), as this
// file's.
void temp_file_made(TempFile& file);

// Flushes the open file to stable storage and closes it. `*what_failed`
// tells which step a failure was ("write" for the flush, "close").
// Returns 0 or the error number; the handle is gone either way.
[[nodiscard]] int temp_file_finish(TempFile& file, const char** what_failed);

// Renames the temporary file over its final name. Returns 0 or the error
// number (the temporary file then stays as it was).
[[nodiscard]] int temp_file_commit(TempFile& file);

// Leaves the temporary file where it is from now on, whatever comes.
void temp_file_keep(TempFile& file);

// Closes what is open and removes the temporary file, unless it was
// committed or kept. Best effort: it runs after a failure already told.
void temp_file_rollback(TempFile& file);
