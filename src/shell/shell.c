/* Banner, command word and usage. */
#include "shell/shell.h"

#include <string.h>

#include "formats/text_format.h"
#include "get/get_driver.h"
#include "messages/messages.h"
#include "set/set_driver.h"
#include "system/system.h"

#define VERSION "V1.3-00"
#define WORD_MAX 16

#define USAGE_LAST                                                       \
  "             GET .... Get current APPMGR entries, and append them to " \
  "KIVRO.CFG\n"
/* The usage text's status is the length of its last line, as the print
   of it counts. */
KIVRO_CHECK(usage_status, sizeof USAGE_LAST - 1 == USAGE_STATUS);

/* Cuts the first space-delimited word of `arg` into `word` upper-cased
   (ASCII only); a word longer than any command is cut, which still
   matches none. Returns 0 when `arg` holds no word. */
static int first_word(const char *arg, char *word) {
  unsigned n = 0;
  while (*arg == ' ') ++arg;
  for (; arg[n] != '\0' && arg[n] != ' ' && n < WORD_MAX - 1; ++n)
    word[n] = ascii_upper(arg[n]);
  word[n] = '\0';
  if (arg[n] != '\0' && arg[n] != ' ') word[0] = '\0';
  return word[0] != '\0';
}

int print_usage(void) {
  out_printf("\nUsage) KIVRO SET .... Set APPMGR entries with KIVRO.CFG\n");
  out_printf("                      old APPMGR.DAT will be saved as "
             "APPMGR.BAK\n\n");
  out_printf("%s", USAGE_LAST);
  return USAGE_STATUS;
}

int run_shell(int argc, char **argv) {
  char word[WORD_MAX];
  out_printf("KIVRO %s by Oskeny\n", VERSION);
  if (argc <= 1) return print_usage();
  if (first_word(argv[1], word)) {
    if (strcmp(word, "GET") == 0) return cvtap();
    if (strcmp(word, "SET") == 0) return kivro();
  }
  out_printf("invalid token\n");
  return print_usage();
}

int kivro_main(int argc, char **argv) {
  int status, err;
  sys_start();
  status = run_shell(argc, argv);
  err = out_flush();
  if (err != 0 && status == 0) status = err;
  /* A run the user stopped ends as the system ends a program stopped so. */
  sys_end(stopped_by_break());
  return status & 0xFF;
}
