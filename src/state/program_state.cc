// The program-wide state and its reset.
#include "state/program_state.h"

#include "platform/console.h"
#include "platform/dos_file.h"

// Defines the globals that the commands of one process share, and a reset that closes handles and
// releases locks before overwriting the variables that hold them.
EntryRecord ebuff;
HeaderBytes header = {0, 0, 0};
SetState set_state;
SetRun set_run;
GetState get_state;
unsigned long long line_no = 0;
std::array<uint8_t, ICON_SIZE> icon_buf = {};
TextIn cfg_in;
TextOut cfg_out;
TextOut list_a;
TextOut list_c;
int data_fd = -1;
int icon_fd = -1;

namespace {

// Takes the handle by reference and leaves it at -1 even when the close fails, so a repeated call
// does nothing.
void close_fd(int& fd) {
  // Closing what a test left open; its result tells nothing.
  if (fd >= 0) (void)bin_close(fd);
  fd = -1;
}

}  // namespace

void reset_program_state() {
  (void)text_close(cfg_in);
  close_fd(cfg_out.fd);
  close_fd(list_a.fd);
  close_fd(list_c.fd);
  close_fd(data_fd);
  close_fd(icon_fd);
  cfg_in = TextIn();
  cfg_out = TextOut();
  list_a = TextOut();
  list_c = TextOut();
  ebuff = EntryRecord();
  header = {0, 0, 0};
  // Both locks go before set_run is reassigned below: its fresh value holds -1 for each, and the
  // old handles would be lost.
  if (set_run.dat_lock >= 0) host_unlock_folder(set_run.dat_lock);
  if (set_run.a_lock >= 0) host_unlock_folder(set_run.a_lock);
  set_state = SetState();
  set_run = SetRun();
  get_state = GetState();
  line_no = 0;
  icon_buf = {};
  out_reset();
}
