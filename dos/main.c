/* KIVRO for DOS: banner, command word and usage; the exit status is the
   command's, or 79 after the usage text. */
#include <string.h>

#include "kivro.h"

static void print_usage(void) {
  out_printf("\nUsage) KIVRO SET .... Set APPMGR entries with KIVRO.CFG\n");
  out_printf("                      old APPMGR.DAT will be saved as APPMGR.BAK\n\n");
  out_printf("             GET .... Get current APPMGR entries, and append "
             "them to KIVRO.CFG\n");
}

/* The first space-delimited word of `arg`, upper-cased; 0 when there is
   none or it is longer than any command. */
static int first_word(const char *arg, char *word) {
  unsigned n = 0;
  while (*arg == ' ') ++arg;
  for (; arg[n] != '\0' && arg[n] != ' ' && n < 15; ++n)
    word[n] = arg[n] >= 'a' && arg[n] <= 'z' ? (char)(arg[n] - 32) : arg[n];
  word[n] = '\0';
  if (arg[n] != '\0' && arg[n] != ' ') word[0] = '\0';
  return word[0] != '\0';
}

static int run_shell(int argc, char **argv) {
  char word[16];
  out_printf("KIVRO %s by Oskeny\n", "V1.3-00");
  if (argc <= 1) {
    print_usage();
    return USAGE_STATUS;
  }
  if (first_word(argv[1], word)) {
    if (strcmp(word, "GET") == 0) return cvtap();
    if (strcmp(word, "SET") == 0) return kivro();
  }
  out_printf("invalid token\n");
  print_usage();
  return USAGE_STATUS;
}

int main(int argc, char **argv) {
  int status, err;
  dos_start();
  status = run_shell(argc, argv);
  err = out_flush();
  if (err != 0 && status == 0) status = err;
  return status & 0xFF;
}
