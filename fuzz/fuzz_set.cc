// Fuzz target: arbitrary bytes as KIVRO.CFG for SET, and the same bytes as
// the icon files i0.icn to i3.icn it may name (each from its own offset,
// so short, long and empty icon files all occur).
#include <cstddef>
#include <cstdint>

#include "files/file_slots.h"
#include "messages/messages.h"
#include "scratch_tree.h"
#include "set/set_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  clear_scratch_tree();
  put_file("KIVRO.CFG", data, size);
  const char* const icons[] = {"i0.icn", "i1.icn", "i2.icn", "i3.icn"};
  for (size_t i = 0; i < 4; ++i) {
    size_t from = size * i / 4;
    put_file(icons[i], data + from, size - from);
  }
  files_reset();  // as each run of the program starts
  (void)kivro();  // any outcome; only a crash counts
  out_reset();  // its messages are not looked at
  return 0;
}
