/* Entry point of KIVRO.COM, the DOS edition. The command line is taken
   as DOS leaves it for the program, so that no argument parser of the C
   library comes along: the command word is its first word. */
#include "dos_calls.h"
#include "shell/shell.h"

int main() {
  static char tail[128];
  static char name[] = "KIVRO";
  char *argv[3], *arg = tail, *p;
  k_command_tail(tail, sizeof tail);
  for (p = tail; *p != '\0'; ++p)
    if (*p == '\t') *p = ' ';
  while (*arg == ' ') ++arg;
  argv[0] = name;
  argv[1] = arg;
  argv[2] = 0;
  return kivro_main(*arg == '\0' ? 1 : 2, argv);
}
