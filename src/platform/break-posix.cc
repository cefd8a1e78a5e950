// POSIX side of what stops a run: each signal whose default action ends
// the process and that someone sends to stop it (SIGINT, SIGTERM, SIGHUP,
// Ctrl-\'s SIGQUIT, the user's and the timers' signals, SIGPOLL) noted by
// a handler instead of ending the process between two calls, its files
// half made; after the run has stopped and cleaned up, the same signal
// ends the process, so that the shell sees what stopped it (status
// 128 + n). Left as they are: SIGPIPE and SIGXFSZ (ignored by host_start,
// so that the write fails), SIGKILL and SIGSTOP (which no handler
// meets), and the faults of the process itself (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, SIGTRAP, SIGSYS), after which it has no safe point to
// go on to.
#include "platform/host_break.h"

#include <signal.h>

namespace {

struct Stopping {
  int sig;
  const char* name;
};

constexpr Stopping STOPPING[] = {
    {SIGINT, "SIGINT"},       {SIGTERM, "SIGTERM"},   {SIGHUP, "SIGHUP"},
    {SIGQUIT, "SIGQUIT"},     {SIGUSR1, "SIGUSR1"},   {SIGUSR2, "SIGUSR2"},
    {SIGALRM, "SIGALRM"},     {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"},
#ifdef SIGPOLL
    {SIGPOLL, "SIGPOLL"},
#endif
};

// The first of them to come; 0 while none has.
volatile sig_atomic_t noted = 0;

void on_stop(int sig) {
  if (noted == 0) noted = sig;
}

}  // namespace

void break_start() {
  struct sigaction sa = {};
  sa.sa_handler = on_stop;
  // No SA_RESTART: a wait for a lock is cut short (EINTR), so that the run
  // stops waiting. The others wait while one is noted, so the first one
  // stays the one named.
  sigemptyset(&sa.sa_mask);
  for (const Stopping& s : STOPPING) sigaddset(&sa.sa_mask, s.sig);
  for (const Stopping& s : STOPPING) {
    struct sigaction was = {};
    if (sigaction(s.sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN)
      continue;  // ignored by whoever started the run: it stays so
    (void)sigaction(s.sig, &sa, nullptr);  // without it, the signal ends the run
  }
}

bool break_noted() { return noted != 0; }

const char* break_name() {
  for (const Stopping& s : STOPPING)
    if (s.sig == noted) return s.name;
  return "a signal";  // only asked once one of them has come
}

void break_end() {
  const int sig = noted;
  if (sig == 0) return;
  struct sigaction sa = {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, sig);
  if (sigaction(sig, &sa, nullptr) != 0 ||
      sigprocmask(SIG_UNBLOCK, &just, nullptr) != 0)
    return;  // the run ends with its status, EINTR
  (void)raise(sig);
}
