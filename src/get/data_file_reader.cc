// Blocks of the data file: the header, records and icon images.
#include "get/data_file_reader.h"

#include "platform/dos_file.h"
#include "platform/failure.h"

// Reads a block and chooses the message by the count read_exact leaves in got: below zero with an
// error, the read itself failed; otherwise the file ended early, and the message tells how many
// bytes came.
int read_block(int fd, void* buf, size_t n, const char* routine,
               const char* what, const char* inside) {
  long got = 0;
  int err = read_exact(fd, buf, n, &got);
  if (err != 0 && got < 0)
    return report_failure(err, "%s: could not read %s, ", routine, what);
  if (err != 0)
    return report_failure(err, "%s: APPMGR.DAT ends inside %s, %ldbytes read, ",
                          routine, inside, got);
  return 0;
}

int read_header(int fd, HeaderBytes& header) {
  return read_block(fd, header.data(), HEADER_SIZE, "read_header",
                    "APPMGR.DAT", "its header");
}
