/* Entry point of KIVRO.COM, the DOS edition. */
#include "shell/shell.h"

int main(int argc, char **argv) { return kivro_main(argc, argv); }
