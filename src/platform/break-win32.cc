// Windows side of what stops a run: Ctrl-C, Ctrl-Break and the console
// closing, noted by a console control handler (which the system runs in
// a thread of its own) instead of ending the process between two calls,
// its files half made. A run stopped so ends with the status the system
// gives a console program that Ctrl-C ends, STATUS_CONTROL_C_EXIT.
#include "platform/host_break.h"

#include <windows.h>

namespace {

// The first event to come, plus one (CTRL_C_EVENT is 0); 0 while none has.
volatile LONG noted = 0;

void note(DWORD event) {
  (void)InterlockedCompareExchange(&noted, static_cast<LONG>(event) + 1, 0);
}

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      note(event);
      return TRUE;
    case CTRL_CLOSE_EVENT:
      note(event);
      // The system ends the process as soon as this returns, or some
      // seconds after the event: the run ends it first, from its next
      // safe point, having cleaned up.
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;  // a logoff or shutdown of some session: not this run's
  }
}

}  // namespace

// Ctrl-C reaches the handler unless whoever started the run disabled it
// (a new process group): it stays so.
void break_start() { (void)SetConsoleCtrlHandler(on_console_event, TRUE); }

bool break_noted() { return noted != 0; }

const char* break_name() {
  switch (noted - 1) {
    case CTRL_C_EVENT: return "Ctrl-C";
    case CTRL_BREAK_EVENT: return "Ctrl-Break";
    default: return "the console closing";
  }
}

void break_end() {
  if (noted == 0) return;
  // The status the system's own handler ends a console program with.
  ExitProcess(STATUS_CONTROL_C_EXIT);
}
