// A scratch drive tree for the in-process fuzz targets: a temporary folder
// that is the current directory and KIVRO_ROOT, with C:\_DAT and A:, and
// standard output sent to /dev/null so that messages cost no terminal.
#pragma once

#include <cstddef>
#include <cstdint>

// libFuzzer's start-up hook, shared by the targets, creates the tree and
// enters it, once per process.

// Writes `n` bytes of `data` to the file `path` (relative to the tree).
void put_file(const char* path, const uint8_t* data, size_t n);

// Removes the files a command leaves, so that every input starts alike.
void clear_scratch_tree();
