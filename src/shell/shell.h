/* The command line: banner, choice of command, usage text. */
#ifndef KIVRO_SHELL_H
#define KIVRO_SHELL_H

#include "system/compiler.h"

/* The status of a run that ends with the usage text: the character count
   of its last line. */
#define USAGE_STATUS 79

/* Runs one command for the arguments and returns the exit status: the
   command's result, or USAGE_STATUS after the usage text. Output is left
   buffered; kivro_main flushes it. */
int run_shell(int argc, char **argv);

/* Prints the usage text. Returns USAGE_STATUS. */
int print_usage(void);

/* The whole run, as each edition's main calls it: the system started,
   one command, the messages flushed and checked, so that lost output
   never ends with success. Returns the exit status. */
int kivro_main(int argc, char **argv);

#endif
