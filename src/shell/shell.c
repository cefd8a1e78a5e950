/* Banner, command word, help, version and usage. */
#include "shell/shell.h"

#include <string.h>

#include "files/file_slots.h"
#include "get/get_driver.h"
#include "messages/messages.h"
#include "set/set_driver.h"
#include "system/ascii_case.h"
#include "system/system.h"

#define VERSION "V1.3-00"
/* The version of the tool as a package: the source's own, that its
   packages and zips are named by. */
#define PACKAGE_VERSION "1.3.0"
#define WORD_MAX 16
/* A further word as a message shows it: the longest a DOS command line
   holds. */
#define SHOWN_WORD_MAX 128

#define USAGE_LAST                                                       \
  "             GET .... Get current APPMGR entries, and append them to " \
  "KIVRO.CFG\n"
/* The usage text's status is the length of its last line, as the print
   of it counts. */
KIVRO_CHECK(usage_status, sizeof USAGE_LAST - 1 == USAGE_STATUS);

/* Cuts the first space-delimited word of `arg` into `word` upper-cased
   (ASCII only); a word longer than any command is cut, which still
   matches none. Returns the rest of `arg` after the word, or 0 when `arg`
   holds no word. */
static const char *first_word(const char *arg, char *word) {
  unsigned n = 0;
  while (*arg == ' ') ++arg;
  for (; arg[n] != '\0' && arg[n] != ' ' && n < WORD_MAX - 1; ++n)
    word[n] = ascii_upper(arg[n]);
  word[n] = '\0';
  if (arg[n] != '\0' && arg[n] != ' ') word[0] = '\0';
  return word[0] != '\0' ? arg + n : 0;
}

/* The first word of `rest` or of the arguments after it, as given, into
   `shown`; 0 when none holds one. */
static int further_word(const char *rest, int argc, char **argv,
                        char *shown) {
  int k = 2;
  unsigned n = 0;
  for (;;) {
    while (*rest == ' ') ++rest;
    if (*rest != '\0') break;
    if (k >= argc) return 0;
    rest = argv[k++];
  }
  for (; rest[n] != '\0' && rest[n] != ' ' && n < SHOWN_WORD_MAX - 1; ++n)
    shown[n] = rest[n];
  shown[n] = '\0';
  return 1;
}

/* The words that ask for the usage, as each edition's users ask. */
static int asks_for_help(const char *word) {
  return strcmp(word, "--HELP") == 0 || strcmp(word, "-H") == 0 ||
         strcmp(word, "HELP") == 0 ||
         (SYS_SLASH_HELP && strcmp(word, "/?") == 0);
}

static void print_commands(void) {
  out_printf("\nUsage) KIVRO SET .... Set APPMGR entries with KIVRO.CFG\n");
  out_printf("                      old APPMGR.DAT will be saved as "
             "APPMGR.BAK\n\n");
  out_printf("%s", USAGE_LAST);
}

static void print_manual(void) {
  out_printf("       The manual: %s\n", SYS_MANUAL);
}

int print_usage(void) {
  print_commands();
  print_manual();
  return USAGE_STATUS;
}

/* The usage, then the words for help and the version and, where the
   drives are folders, the settings that name them: what a user asks for
   help needs first. */
static void print_help(void) {
  print_commands();
  out_printf("          --help .... Show this help\n");
  out_printf("       --version .... Show the version\n");
#if SYS_DRIVE_SETTINGS
  out_printf("      KIVRO_ROOT .... Setting: folder with drive C: as C, A: "
             "as A (default: .)\n");
  out_printf("   KIVRO_DRIVE_X .... Setting: folder that is drive X: itself, "
             "over KIVRO_ROOT\n");
#endif
  print_manual();
}

int run_shell(int argc, char **argv) {
  char word[WORD_MAX], shown[SHOWN_WORD_MAX];
  const char *rest;
  out_printf("KIVRO %s by Oskeny\n", VERSION);
  if (argc <= 1) return print_usage();
  rest = first_word(argv[1], word);
  if (rest != 0) {
    if (asks_for_help(word)) {
      print_help();
      return 0;
    }
    if (strcmp(word, "--VERSION") == 0) {
      out_printf("kivro %s\n", PACKAGE_VERSION);
      return 0;
    }
    if (strcmp(word, "GET") == 0 || strcmp(word, "SET") == 0) {
      /* A word the command does not know may be one the user meant
         (SET --help): nothing runs. */
      if (further_word(rest, argc, argv, shown)) {
        out_printf("kivro: %s takes no further words: '%s'\n", word, shown);
        return print_usage();
      }
      return word[0] == 'G' ? cvtap() : kivro();
    }
  }
  out_printf("invalid token\n");
  return print_usage();
}

int kivro_main(int argc, char **argv) {
  int status, err;
  /* The one point where a run starts anew: the system's state, the slots
     of the files and streams, and standard output's buffer, whatever an
     earlier run of the process left. */
  sys_start();
  files_reset();
  out_reset();
  status = run_shell(argc, argv);
  err = out_flush();
  if (err != 0 && status == 0) status = err;
  /* A run the user stopped ends as the system ends a program stopped so. */
  sys_end(stopped_by_break());
  return status & 0xFF;
}
