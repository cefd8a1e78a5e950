// SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
// SIGPROF and SIGPOLL stop a run as Ctrl-Break does on DOS: at the run's
// next safe point, with its message, having taken away what it made; then
// the process ends by the signal itself. A signal that comes
// once the install has begun lets the run finish. Either way no file in
// the making is left and every menu is whole. POSIX hosts: the signals
// are sent to the real binary, at moments read from /proc.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

using kt::cfg_line;
using Clock = std::chrono::steady_clock;

struct Stopping {
  int sig;
  const char* name;
};

const Stopping STOPPING[] = {
    {SIGINT, "SIGINT"},       {SIGTERM, "SIGTERM"},   {SIGHUP, "SIGHUP"},
    {SIGQUIT, "SIGQUIT"},     {SIGUSR1, "SIGUSR1"},   {SIGUSR2, "SIGUSR2"},
    {SIGALRM, "SIGALRM"},     {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"},     {SIGPOLL, "SIGPOLL"}};

// SIGQUIT and the faults end a process with a core dump: none is written
// into the trees by the runs these tests end.
const bool NO_CORE_FILES = [] {
  struct rlimit none = {0, 0};
  return setrlimit(RLIMIT_CORE, &none) == 0;
}();

std::string stop_line(const char* name) {
  return std::string("kivro: stopped by ") + name + ", " +
         kt::errno_text(EINTR) + "\n";
}

// The value of line `field` of /proc/<pid>/status, "" when there is none.
std::string proc_status(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, field.size() + 1, field + ":") == 0)
      return line.substr(field.size() + 1);
  return "";
}

// True once `pid` runs kivro itself, not the test's copy before the exec.
bool is_kivro(int pid) { return proc_status(pid, "Name") == "\tkivro"; }

// True when bit `sig` is set in the mask of status line `field`.
bool in_mask(int pid, const char* field, int sig) {
  unsigned long long mask =
      strtoull(proc_status(pid, field).c_str(), nullptr, 16);
  return (mask >> (sig - 1)) & 1;
}

bool ended(int pid) {
  return proc_status(pid, "State").find('Z') != std::string::npos;
}

// True while `pid` waits for a file lock that another holds.
bool waits_for_lock(int pid) {
  std::ifstream in("/proc/locks");
  const std::string id = std::to_string(pid);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("->") == std::string::npos) continue;
    std::istringstream words(line);
    std::string word;
    while (words >> word)
      if (word == id) return true;
  }
  return false;
}

// Waits until `holds()`; false when `pid` ended first or 10 s passed.
template <typename Cond>
bool wait_for(int pid, Cond holds) {
  const auto limit = Clock::now() + std::chrono::seconds(10);
  while (!holds()) {
    if (ended(pid) || Clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

// Waits until `pid` has ended; false when it still runs after `seconds`.
bool ends_within(int pid, int seconds) {
  const auto limit = Clock::now() + std::chrono::seconds(seconds);
  while (!ended(pid)) {
    if (Clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

// The example's menu with notes before its first entry line and after
// each one, 4 MB at each place: a SET that spends its time before it
// makes its files and between its entries, as well as in its install.
std::string long_cfg() {
  std::string notes;
  char line[64];
  for (int k = 0; notes.size() < 4 * 1024 * 1024; ++k) {
    snprintf(line, sizeof line, "; note %06d, kept beside the menu\r\n", k);
    notes += line;
  }
  const std::string example = kt::example_file("KIVRO.CFG");
  std::string cfg = notes;
  size_t at = 0;
  while (at < example.size()) {
    size_t end = example.find('\n', at);
    end = end == std::string::npos ? example.size() : end + 1;
    const std::string one = example.substr(at, end - at);
    cfg += one;
    if (one[0] != ';' && one[0] != '\r' && one[0] != '\n') cfg += notes;
    at = end;
  }
  return cfg;
}

// What stands in the drive folders before each run, and after it when it
// changed nothing.
struct Drives {
  std::string dat, bak, list_c, list_a;
};

Drives read_drives(const kt::Tree& tree) {
  return {tree.read(kt::DAT), tree.read(kt::BAK), tree.read(kt::LIST_C),
          tree.read(kt::LIST_A)};
}

void lay_drives(const kt::Tree& tree, const Drives& d) {
  tree.remove("C/_DAT");
  tree.remove("A");
  tree.mkdir("C/_DAT");
  tree.mkdir("A");
  tree.write(kt::DAT, d.dat);
  tree.write(kt::BAK, d.bak);
  tree.write(kt::LIST_C, d.list_c);
  tree.write(kt::LIST_A, d.list_a);
}

bool same(const Drives& a, const Drives& b) {
  return a.dat == b.dat && a.bak == b.bak && a.list_c == b.list_c &&
         a.list_a == b.list_a;
}

// A SET of a long KIVRO.CFG gets each signal at random moments, from the
// moment its handler is in place to a little past the end of a whole run.
// Each run either stops, with its message and by the signal, every file as
// it was (the stop comes at an entry line, before any entry, or after the
// files are written and before the install, the summary printed then); or
// finishes, exit status 0, the new menu installed, the old one as
// APPMGR.BAK. No APPMGR.TMP, APNAME.TMP or APPMGR.BKT is ever left.
TEST(Signals, StopALongSetAtAnyMomentAndLeaveNothing) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "signals are the hosts'";
  kt::Tree tree;
  tree.mkdir("icons");
  for (const char* icon : {"box", "cross", "diamond", "disc"}) {
    const std::string rel = std::string("icons/") + icon + ".icn";
    tree.write(rel, kt::example_file(rel));
  }
  // The menu before: that of two EXM programs, one on each drive, set
  // over an older one.
  tree.write("KIVRO.CFG", cfg_line(0xAE00, 'P', "", "built-in", ""));
  ASSERT_EQ(kt::run_kivro(tree, {"SET"}).status, 0);
  tree.write("KIVRO.CFG", cfg_line(0x1, ' ', "Old A", "a:\\old.exm", "") +
                              cfg_line(0x2, ' ', "Old C", "c:\\old.exm", ""));
  ASSERT_EQ(kt::run_kivro(tree, {"SET"}).status, 0);
  const Drives before = read_drives(tree);
  tree.write("KIVRO.CFG", long_cfg());

  // Whole runs, for what one prints and installs and for how long the
  // shortest takes once its handler is in place.
  kt::Run clean;
  Drives after;
  auto span = std::chrono::microseconds::max();
  for (int k = 0; k < 3; ++k) {
    lay_drives(tree, before);
    Clock::time_point handled;
    clean = kt::run_program_meanwhile(
        tree, {kt::kivro_binary(), "SET"}, [&](int pid) {
          EXPECT_TRUE(wait_for(pid, [&] {
            return is_kivro(pid) && in_mask(pid, "SigCgt", SIGINT);
          })) << "no SIGINT handler in place";
          handled = Clock::now();
        });
    span = std::min(span, std::chrono::duration_cast<std::chrono::microseconds>(
                              Clock::now() - handled));
    ASSERT_EQ(clean.status, 0) << clean.out;
    after = read_drives(tree);
  }
  const std::string summary =
      "21 entries (ROM:16+EXM:3+DOS:2) registered, 4 icons registered\n";
  ASSERT_EQ(clean.out, kt::BANNER + summary);
  ASSERT_EQ(after.bak, before.dat);
  ASSERT_NE(after.dat, before.dat);
  ASSERT_NE(after.list_a, before.list_a);
  ASSERT_NE(after.list_c, before.list_c);

  std::mt19937 random(29);
  std::uniform_int_distribution<long> moment(0, span.count() * 6 / 5);
  const std::vector<std::string> names = {"APNAME.LST", "APPMGR.BAK",
                                          "APPMGR.DAT"};
  for (const Stopping& s : STOPPING) {
    int stopped = 0, stopped_at_install = 0, finished = 0;
    for (int round = 0; round < 30 && !HasFailure(); ++round) {
      SCOPED_TRACE(std::string(s.name) + ", run " + std::to_string(round));
      lay_drives(tree, before);
      const auto wait = std::chrono::microseconds(moment(random));
      kt::Run run = kt::run_program_meanwhile(
          tree, {kt::kivro_binary(), "SET"}, [&](int pid) {
            if (!wait_for(pid, [&] { return is_kivro(pid) && in_mask(pid, "SigCgt", s.sig); })) {
              ADD_FAILURE() << "no handler in place";
              return;
            }
            std::this_thread::sleep_for(wait);
            kill(pid, s.sig);
          });
      EXPECT_EQ(tree.list("C/_DAT"), names);
      EXPECT_EQ(tree.list("A"), std::vector<std::string>{"APNAME.LST"});
      if (run.signal != 0) {
        EXPECT_EQ(run.signal, s.sig);
        if (run.out == kt::BANNER + stop_line(s.name)) {
          ++stopped;
        } else {
          EXPECT_EQ(run.out, kt::BANNER + summary + stop_line(s.name));
          ++stopped_at_install;
        }
        EXPECT_TRUE(same(read_drives(tree), before)) << "a stopped run changed the menu";
      } else {
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out, clean.out);
        EXPECT_TRUE(same(read_drives(tree), after)) << "the install was not finished";
        ++finished;
      }
    }
    // Most moments lie before the last safe point: some runs stopped.
    EXPECT_GT(stopped + stopped_at_install, 0) << s.name;
    printf("%s: %d runs stopped at an entry, %d before the install, %d "
           "finished (a run %ld us)\n",
           s.name, stopped, stopped_at_install, finished,
           static_cast<long>(span.count()));
  }
}

// A SET or GET waiting for KIVRO.CFG's lock, which another process holds,
// stops waiting when a signal comes: its message, the signal's status,
// and nothing made or changed.
TEST(Signals, StopARunWaitingForTheLock) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs file locks and signals";
  const std::string cfg = cfg_line(1, ' ', "A", "a.com", "");
  const std::string old_data =
      kt::data_file({{0, 0xAE00, 13, 1, 0, "&Setup", "", "old"}});
  struct Case {
    const char* command;
    int held;  // the lock this process holds
  };
  // SET waits for a shared lock, GET for an exclusive one.
  for (const Case c : {Case{"SET", LOCK_EX}, Case{"GET", LOCK_SH}}) {
    for (const Stopping& s : STOPPING) {
      SCOPED_TRACE(std::string(c.command) + ", " + s.name);
      kt::Tree tree;
      tree.write("KIVRO.CFG", cfg);
      tree.write(kt::DAT, old_data);
      int fd = open(tree.path("KIVRO.CFG").c_str(), O_RDWR);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(flock(fd, c.held), 0);
      kt::Run run = kt::run_program_meanwhile(
          tree, {kt::kivro_binary(), c.command}, [&](int pid) {
            EXPECT_TRUE(wait_for(pid, [&] { return waits_for_lock(pid); }))
                << "never waited for the lock";
            kill(pid, s.sig);
            // A run that goes on waiting gets the lock after a while, so
            // that the test ends.
            EXPECT_TRUE(ends_within(pid, 5)) << "the signal did not end the wait";
            EXPECT_EQ(flock(fd, LOCK_UN), 0);
          });
      close(fd);
      EXPECT_EQ(run.signal, s.sig) << run.out;
      EXPECT_EQ(run.out, kt::BANNER + stop_line(s.name));
      EXPECT_EQ(tree.read("KIVRO.CFG"), cfg);
      EXPECT_EQ(tree.list(""), (std::vector<std::string>{"A", "C", "KIVRO.CFG"}));
      EXPECT_EQ(tree.list("C/_DAT"), std::vector<std::string>{"APPMGR.DAT"});
      EXPECT_EQ(tree.read(kt::DAT), old_data);
      EXPECT_EQ(tree.list("A"), std::vector<std::string>{});
    }
  }
}

// Two signals in a row stop a run by the first of them: the second, which
// comes while the first is handled, changes neither the message nor the
// signal the process ends by. The run is held stopped (SIGSTOP) while it
// waits for KIVRO.CFG's lock and both are sent; once it goes on, the
// kernel hands them to it lowest number first, so each pair is sent in
// that order.
TEST(Signals, TheFirstOfTwoSignalsStopsTheRun) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs file locks and signals";
  ASSERT_TRUE(NO_CORE_FILES);
  std::vector<Stopping> by_number(std::begin(STOPPING), std::end(STOPPING));
  std::sort(by_number.begin(), by_number.end(),
            [](const Stopping& a, const Stopping& b) { return a.sig < b.sig; });
  const std::string cfg = cfg_line(1, ' ', "A", "a.com", "");
  for (size_t k = 0; k + 1 < by_number.size(); ++k) {
    const Stopping first = by_number[k], second = by_number[k + 1];
    SCOPED_TRACE(std::string(first.name) + " then " + second.name);
    kt::Tree tree;
    tree.write("KIVRO.CFG", cfg);
    int fd = open(tree.path("KIVRO.CFG").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    kt::Run run = kt::run_program_meanwhile(
        tree, {kt::kivro_binary(), "SET"}, [&](int pid) {
          EXPECT_TRUE(wait_for(pid, [&] { return is_kivro(pid) && waits_for_lock(pid); }))
              << "never waited for the lock";
          kill(pid, SIGSTOP);
          EXPECT_TRUE(wait_for(pid, [&] {
            return proc_status(pid, "State").find('T') != std::string::npos;
          }));
          kill(pid, first.sig);
          kill(pid, second.sig);
          kill(pid, SIGCONT);
          EXPECT_TRUE(ends_within(pid, 5)) << "the signals did not end the wait";
          EXPECT_EQ(flock(fd, LOCK_UN), 0);
        });
    close(fd);
    EXPECT_EQ(run.signal, first.sig) << run.out;
    EXPECT_EQ(run.out, kt::BANNER + stop_line(first.name));
    EXPECT_EQ(tree.list(""), (std::vector<std::string>{"A", "C", "KIVRO.CFG"}));
    EXPECT_EQ(tree.list("C/_DAT"), std::vector<std::string>{});
  }
}

// A signal that whoever started the run ignores (SIGHUP under nohup)
// stays ignored: the run goes on to its end. So do SIGPIPE and SIGXFSZ,
// which a run ignores itself (a write then fails). The faults of a
// process itself are not noted: sent to a run, they end it at once, its
// message unwritten.
TEST(Signals, IgnoredSignalsStayIgnoredAndFaultsAreLeftAlone) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs file locks and signals";
  ASSERT_TRUE(NO_CORE_FILES);
  struct Case {
    int sig;
    bool ignored_at_start;  // by the shell that starts the run
    bool ends_it;           // at once, by the signal
  };
  std::vector<Case> cases;
  for (const Stopping& s : STOPPING) cases.push_back({s.sig, true, false});
  for (int sig : {SIGPIPE, SIGXFSZ}) cases.push_back({sig, false, false});
  // A sanitized build's runtime takes the faults itself, to report them.
#ifndef KIVRO_SANITIZED
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
    cases.push_back({sig, false, true});
#endif
  const std::string cfg = cfg_line(1, ' ', "A", "a.com", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    kt::Tree tree;
    tree.write("KIVRO.CFG", cfg);
    int fd = open(tree.path("KIVRO.CFG").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    bool waited_on = false;
    const std::string trap =
        c.ignored_at_start ? "trap '' " + std::to_string(c.sig) + "; " : "";
    kt::Run run = kt::run_program_meanwhile(
        tree, {"/bin/sh", "-c", trap + "exec \"$0\" SET", kt::kivro_binary()},
        [&](int pid) {
          // Held while it waits, so that the signal comes when a handler
          // would end the wait.
          if (wait_for(pid, [&] { return is_kivro(pid) && waits_for_lock(pid); })) {
            EXPECT_FALSE(in_mask(pid, "SigCgt", c.sig));
            EXPECT_EQ(in_mask(pid, "SigIgn", c.sig), !c.ends_it);
            kill(pid, c.sig);
            if (c.ends_it) {
              EXPECT_TRUE(ends_within(pid, 5));
            } else {
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
              waited_on = waits_for_lock(pid);
            }
          }
          EXPECT_EQ(flock(fd, LOCK_UN), 0);
        });
    close(fd);
    EXPECT_EQ(tree.read("KIVRO.CFG"), cfg);
    if (c.ends_it) {
      EXPECT_EQ(run.signal, c.sig);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(tree.list(""), (std::vector<std::string>{"A", "C", "KIVRO.CFG"}));
      EXPECT_EQ(tree.list("C/_DAT"), std::vector<std::string>{});
      continue;
    }
    EXPECT_TRUE(waited_on) << "the signal ended the wait";
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, kt::BANNER + "1 entries (ROM:0+EXM:0+DOS:1) registered, "
                                    "0 icons registered\n");
    EXPECT_EQ(tree.list("C/_DAT"),
              (std::vector<std::string>{"APNAME.LST", "APPMGR.DAT"}));
  }
}

// How far `pid` has read its open KIVRO.CFG (the offset of its handle),
// -1 while it has none open.
long long read_into_cfg(int pid) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
  for (int fd = 3; fd < 64; ++fd) {
    char target[4096];
    ssize_t n = readlink((fds + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    const std::string name(target);
    if (name.size() < 10 || name.compare(name.size() - 10, 10, "/KIVRO.CFG") != 0) continue;
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
    std::string field;
    long long pos = -1;
    if (info >> field >> pos && field == "pos:") return pos;
  }
  return -1;
}

// While a run reads KIVRO.CFG, the faults of the process (SIGBUS among
// them) are as it found them, neither caught nor ignored: one sent then
// ends it at once by its default action, nothing said. The run is held
// stopped once it has read part of the file and not all of it.
TEST(Signals, FaultsAreLeftAloneWhileKivroCfgIsRead) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "signals are the hosts'";
#ifdef KIVRO_SANITIZED
  GTEST_SKIP() << "the sanitizer's runtime takes the faults itself";
#endif
  ASSERT_TRUE(NO_CORE_FILES);
  kt::Tree tree;
  const std::string cfg = long_cfg();
  tree.write("KIVRO.CFG", cfg);
  bool held = false;
  for (int attempt = 0; attempt < 20 && !held; ++attempt) {
    kt::Run run = kt::run_program_meanwhile(
        tree, {kt::kivro_binary(), "SET"}, [&](int pid) {
          if (!wait_for(pid, [&] { return is_kivro(pid) && read_into_cfg(pid) > 0; }))
            return;  // ended before it was seen reading: another attempt
          kill(pid, SIGSTOP);
          if (!wait_for(pid, [&] { return proc_status(pid, "State").find('T') != std::string::npos; }))
            return;
          const long long at = read_into_cfg(pid);
          if (at <= 0 || at >= static_cast<long long>(cfg.size())) {
            kill(pid, SIGCONT);
            return;  // held before or after its reads: another attempt
          }
          held = true;
          for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
            EXPECT_FALSE(in_mask(pid, "SigCgt", sig)) << strsignal(sig);
            EXPECT_FALSE(in_mask(pid, "SigIgn", sig)) << strsignal(sig);
          }
          kill(pid, SIGBUS);
          kill(pid, SIGCONT);
          EXPECT_TRUE(ends_within(pid, 5));
        });
    if (held) {
      EXPECT_EQ(run.signal, SIGBUS) << run.status << " " << run.out;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(tree.read("KIVRO.CFG"), cfg);
    }
  }
  EXPECT_TRUE(held) << "no run was held while it read KIVRO.CFG";
}

}  // namespace
