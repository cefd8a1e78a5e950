// Fuzz target: arbitrary bytes as C:\_DAT\APPMGR.DAT for GET.
#include <cstddef>
#include <cstdint>

#include "state/program_state.h"
#include "get/get_driver.h"
#include "scratch_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  clear_scratch_tree();
  put_file("C/_DAT/APPMGR.DAT", data, size);
  reset_program_state();
  cvtap();
  reset_program_state();
  return 0;
}
