// Banner, command word and usage.
#include "shell/shell.h"

#include <cstring>

#include "get/get_driver.h"
#include "platform/ascii_case.h"
#include "platform/console.h"
#include "set/set_driver.h"

namespace {

constexpr char VERSION[] = "V1.3-00";
constexpr size_t WORD_MAX = 16;

// Cuts the first space-delimited word of `arg` into `word` upper-cased
// (ASCII only); a word longer than any command is cut, which still
// matches none. Returns false when `arg` holds no word.
bool first_word(const char* arg, char* word) {
  while (*arg == ' ') ++arg;
  size_t n = 0;
  for (; arg[n] != '\0' && arg[n] != ' ' && n < WORD_MAX - 1; ++n)
    word[n] = ascii_upper(arg[n]);
  word[n] = '\0';
  if (arg[n] != '\0' && arg[n] != ' ') word[0] = '\0';
  return word[0] != '\0';
}

constexpr char USAGE_LAST[] =
    "             GET .... Get current APPMGR entries, and append them to "
    "KIVRO.CFG\n";
// The usage text's status is the length of its last line, as the print of
// it counts.
static_assert(sizeof USAGE_LAST - 1 == USAGE_STATUS, "");

}  // namespace

int print_usage() {
  out_printf("\nUsage) KIVRO SET .... Set APPMGR entries with KIVRO.CFG\n");
  out_printf("                      old APPMGR.DAT will be saved as "
             "APPMGR.BAK\n\n");
  out_printf("%s", USAGE_LAST);
  return USAGE_STATUS;
}

int run_shell(int argc, char** argv) {
  out_printf("KIVRO %s by Oskeny\n", VERSION);
  if (argc <= 1) return print_usage();
  char word[WORD_MAX];
  if (first_word(argv[1], word)) {
    if (strcmp(word, "GET") == 0) return cvtap();
    if (strcmp(word, "SET") == 0) return kivro();
  }
  out_printf("invalid token\n");
  return print_usage();
}
