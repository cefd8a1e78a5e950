// GET's reads of the data file, each telling a failed read from a file
// that ends too soon.
#pragma once

#include <cstddef>

#include "formats/entry_record.h"

// Reads exactly `n` bytes of the data file `fd` into `buf`. Returns 0; the
// error number after "<routine>: could not read <what>, ..." when the read
// fails; EIO after "<routine>: APPMGR.DAT ends inside <inside>, <n>bytes
// read, ..." when the file ends first.
[[nodiscard]] int read_block(int fd, void* buf, size_t n, const char* routine,
                             const char* what, const char* inside);

// Reads the 3 header bytes of `fd`. Returns 0 or the error number after
// "read_header: ..." (read_block).
[[nodiscard]] int read_header(int fd, HeaderBytes& header);
