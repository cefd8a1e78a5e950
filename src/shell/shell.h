// The command line: banner, choice of command, usage text.
#pragma once

// Runs one command for the arguments and returns the exit status: the
// command's result, or 79 after the usage text. Output is left buffered;
// the caller flushes it.
int run_shell(int argc, char** argv);

// Prints the usage text. Returns the character count of its last line,
// 79, the status of a run that ends with it.
int print_usage();
