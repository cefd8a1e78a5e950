// The program-wide state and its reset.
#include "formats/program_state.h"

#include "platform/console.h"
#include "platform/dos_file.h"

// Holds the variables that the routines of one command share, and puts them back to their starting
// values between commands. A value added here must also be given its start in reset_program_state,
// or it leaks into the next run.
EntryRecord ebuff;
std::array<uint8_t, HEADER_SIZE> header = {0, 0, 0};
std::array<IconSlot, ICON_MAX> icon_table = {};
uint16_t icon_count = 0;
uint16_t rom_count = 0;
uint16_t exm_count = 0;
uint16_t line_no = 0;
int16_t next_exm_id = EXM_ID_BASE;
int16_t next_icon_id = -1;
int cur = 0;
std::array<uint8_t, ICON_SIZE> icon_buf = {};
TextIn cfg_in;
TextOut cfg_out;
TextOut list_a;
TextOut list_c;
int data_fd = -1;
int icon_fd = -1;

namespace {

void close_fd(int& fd) {
  if (fd >= 0) bin_close(fd);
  fd = -1;
}

}  // namespace

void reset_program_state() {
  // Closing comes first: the fresh objects assigned below overwrite the handles, and a file still
  // open then could no longer be closed.
  text_close(cfg_in);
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
  icon_table = {};
  icon_count = 0;
  rom_count = 0;
  exm_count = 0;
  line_no = 0;
  next_exm_id = EXM_ID_BASE;
  next_icon_id = -1;
  cur = 0;
  icon_buf = {};
  out_reset();
}
