// What asks a run on the hosts to stop: SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF and SIGPOLL on POSIX
// hosts, Ctrl-C, Ctrl-Break and the console closing on Windows.
// A handler notes the first of them, the run reads the note at its safe
// points (sys_interrupted) and stops there, as the DOS edition does for
// Ctrl-Break; once it has cleaned up, break_end ends the process as what
// stopped it would have. The one place besides host_fs that meets the
// operating system: break-posix.cc, break-win32.cc.
#pragma once

// Installs the handler, for each signal the process does not ignore
// already (nohup's SIGHUP stays ignored). Called once, from sys_start.
void break_start();

// True once one of them has come.
[[nodiscard]] bool break_noted();

// Its name, for the message of the stop: "SIGINT", "Ctrl-C", ...
[[nodiscard]] const char* break_name();

// Ends the process as the one noted ends a program: its default action
// again and the signal raised (POSIX), the status of a console program
// stopped by Ctrl-C (Windows). Returns when none was noted.
void break_end();
