// Icon registration and copying for SET.
#include "set/icon_registry.h"

#include <cerrno>
#include <cstring>

#include "formats/program_state.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/failure.h"

int16_t register_icon(const char* word) {
  if (word == nullptr || *word == '\0') return 0;
  for (int k = 0; k < ICON_MAX; ++k)
    if (strcmp(icon_table[k].data(), word) == 0)
      return static_cast<int16_t>(-(k + 1));
  if (icon_count >= ICON_MAX) {
    out_printf("CFG/line#%02d: ICON room exhausted: reset to VAZAZA ICON\n",
               line_no);
    return 0;
  }
  IconSlot& slot = icon_table[icon_count];
  strncpy(slot.data(), word, slot.size() - 1);
  slot[slot.size() - 1] = '\0';
  int16_t number = next_icon_id;
  --next_icon_id;
  ++icon_count;
  return number;
}

int set_icon(const char* name) {
  icon_buf = {};
  icon_fd = dos_open(name, OPEN_READ);
  if (icon_fd < 0) {
    report_failure(errno, "iconfile (%s) open fail, ", name);
  } else {
    // A short read sets no error number; start from none so that the
    // message shows a defined one.
    errno = 0;
    long got = bin_read(icon_fd, icon_buf.data(), ICON_SIZE);
    if (got != static_cast<long>(ICON_SIZE)) {
      report_failure(errno, "set_icon: could not read ICON, %ldbytes read, ",
                     got);
      icon_buf = {};
    }
    if (bin_close(icon_fd) < 0)
      report_failure(errno, "set_icon: could not close iconfile(%s), ", name);
    icon_fd = -1;
  }
  errno = 0;
  long put = bin_write(data_fd, icon_buf.data(), ICON_SIZE);
  if (put != static_cast<long>(ICON_SIZE))
    return report_failure(short_transfer_status(),
                          "set_icon: could not write ICON, %ldbytes wrote, ",
                          put);
  return 0;
}
