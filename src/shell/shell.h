// The command line: banner, choice of command, usage text.
#pragma once

// The status of a run that ends with the usage text: the character count
// of its last line.
constexpr int USAGE_STATUS = 79;

// Runs one command for the arguments and returns the exit status: the
// command's result, or USAGE_STATUS after the usage text. Output is left
// buffered; the caller flushes it.
int run_shell(int argc, char** argv);

// Prints the usage text. Returns USAGE_STATUS.
int print_usage();
