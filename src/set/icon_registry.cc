// Icon registration and copying for SET.
#include "set/icon_registry.h"

#include <cerrno>
#include <cstring>

#include "platform/dos_file.h"
#include "platform/failure.h"

int16_t register_icon(SetState& state, const char* word, bool* no_room) {
  *no_room = false;
  if (*word == '\0') return 0;
  for (int k = 0; k < ICON_MAX; ++k)
    if (strcmp(state.icon_table[k].data(), word) == 0)
      return static_cast<int16_t>(-(k + 1));
  if (state.icon_count >= ICON_MAX) {
    *no_room = true;
    return 0;
  }
  IconSlot& slot = state.icon_table[state.icon_count];
  strncpy(slot.data(), word, slot.size() - 1);
  slot[slot.size() - 1] = '\0';
  int16_t number = state.next_icon_id;
  --state.next_icon_id;
  ++state.icon_count;
  return number;
}

int set_icon(const char* name) {
  icon_buf = {};
  icon_fd = dos_open(name, OPEN_READ_FILE);
  if (icon_fd < 0) {
    (void)report_failure(errno, "iconfile (%s) open fail, ", name);
  } else {
    long got = 0;
    int err = read_exact(icon_fd, icon_buf.data(), ICON_SIZE, &got);
    if (err != 0) {
      // A file that merely ends early has no error number to show.
      (void)report_failure(got < 0 ? err : 0,
                           "set_icon: could not read ICON, %ldbytes read, ",
                           got);
      icon_buf = {};
    }
    // The image is in memory; a failed close of a file only read loses
    // nothing, so it is reported and the copy goes on.
    if (bin_close(icon_fd) < 0)
      (void)report_failure(errno, "set_icon: could not close iconfile(%s), ",
                           name);
    icon_fd = -1;
  }
  long put = 0;
  int err = write_exact(data_fd, icon_buf.data(), ICON_SIZE, &put);
  if (err != 0)
    return report_failure(err, "set_icon: could not write ICON, %ldbytes wrote, ",
                          put);
  return 0;
}
