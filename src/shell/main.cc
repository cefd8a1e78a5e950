// Entry point of kivro on the hosts.
#include "shell/shell.h"

int main(int argc, char** argv) { return kivro_main(argc, argv); }
