// Entry point of kivro: one command per run, then the messages are flushed
// and checked, so that lost output never ends with success.
#include "platform/console.h"
#include "platform/host_fs.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  host_start();
  int status = run_shell(argc, argv);
  int err = out_flush();
  if (err != 0 && status == 0) status = err;
  return status & 0xFF;
}
