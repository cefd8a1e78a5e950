// One call of a run failed at a chosen point, and the exact message and
// status that must follow: a close that fails (on every edition), and on
// DOS a critical error and Ctrl-Break. The hosts fail the call with
// strace's fault injection, the DOS edition with INJECT.COM
// (tests/dos/inject.s); the call is found in the record of a clean run of
// the same tree, so that it is the one meant whatever the run does first.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using kt::cfg_line;
using kt::DAT;
using kt::BAK;
using kt::TMP;
using kt::LIST_A;
using kt::LIST_C;

const std::string OLD_DATA =
    kt::data_file({{0, 0xAE00, 13, 1, 0, "&Setup", "", "the old menu"}});
const std::string OLD_BAK = "an older backup";
const std::string OLD_LIST_A = "the old A list\r\n";
const std::string OLD_LIST_C = "the old C list\r\n";
const std::string MY_NOTES = kt::dos("; my notes\n");
const std::string SET_SUMMARY =
    "2 entries (ROM:0+EXM:2+DOS:0) registered, 1 icons registered\n";
const std::string GET_SUMMARY = "2 entries (ROM:0+EXM:0+DOS:2) appended, ";
// The summary's first half ended by the failure line that follows it.
const std::string GET_SUMMARY_ENDED = "2 entries (ROM:0+EXM:0+DOS:2) appended,\n";

// SET's tree: two EXM programs (one on each drive, so that both lists
// move) and an icon, over an old menu, its backup and both old lists.
void lay_out_set(const kt::Tree& tree) {
  tree.write("KIVRO.CFG", cfg_line(1, 'P', "A", "a:\\x.exm ic1.icn", "") +
                              cfg_line(2, 'P', "C", "c:\\y.exm", ""));
  tree.write("ic1.icn", kt::icon(1));
  tree.write(DAT, OLD_DATA);
  tree.write(BAK, OLD_BAK);
  tree.write(LIST_A, OLD_LIST_A);
  tree.write(LIST_C, OLD_LIST_C);
}

// GET's tree: a menu of two entries with an icon each, and notes in
// KIVRO.CFG.
void lay_out_get(const kt::Tree& tree) {
  tree.write(DAT, kt::data_file({{16, 0xC200, -1, 0, -1, "one", "one.com", ""},
                                 {16, 0xC200, -1, 0, -2, "two", "two.com", ""}},
                                {kt::icon(1), kt::icon(2)}));
  tree.write("KIVRO.CFG", MY_NOTES);
}

void lay_out(const kt::Tree& tree, const std::string& command) {
  if (command == "SET") {
    lay_out_set(tree);
  } else {
    lay_out_get(tree);
  }
}

// A failed run left the menu as it was, and KIVRO.CFG too.
void expect_unchanged(const kt::Tree& tree, const std::string& command,
                      const std::string& what) {
  if (command == "GET") {
    EXPECT_EQ(tree.read("KIVRO.CFG"), MY_NOTES) << what;
    return;
  }
  EXPECT_TRUE(tree.read(DAT) == OLD_DATA) << what;
  EXPECT_EQ(tree.read(BAK), OLD_BAK) << what;
  EXPECT_EQ(tree.read(LIST_A), OLD_LIST_A) << what;
  EXPECT_EQ(tree.read(LIST_C), OLD_LIST_C) << what;
  EXPECT_EQ(tree.list("C/_DAT"),
            (std::vector<std::string>{"APNAME.LST", "APPMGR.BAK", "APPMGR.DAT"}))
      << what;
  EXPECT_EQ(tree.list("A"), std::vector<std::string>{"APNAME.LST"}) << what;
}

// The DOS runs of these tests need INJECT.COM, which a build configured
// with KIVRO_DOS_COM makes; a test that cannot fail its call fails.
const char NO_INJECTOR[] =
    "INJECT.COM is not built: cmake --build after configuring with KIVRO_DOS_COM";

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() &&
         s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// ---- Finding the call in a clean run's record. ----

// DOS: the number of the first call of function `fn` that names `file`
// (a DOS name, or its end after a backslash), or, for a call on a handle,
// that is made on the handle opened or created for it; 0 when there is
// none.
int dos_call(const std::vector<kt::DosCall>& calls, unsigned fn,
             const std::string& file) {
  std::vector<std::string> handles(256);
  auto names = [&](const std::string& name) {
    return name == file || ends_with(name, "\\" + file);
  };
  for (size_t k = 0; k < calls.size(); ++k) {
    const kt::DosCall& c = calls[k];
    const bool on_handle = c.fn == 0x3E || c.fn == 0x3F || c.fn == 0x40 ||
                           c.fn == 0x42 || c.fn == 0x68;
    if (c.fn == fn && (on_handle ? c.bx < 256 && names(handles[c.bx]) : names(c.name)))
      return static_cast<int>(k + 1);
    if (c.failed) continue;
    if (c.fn == 0x3C || c.fn == 0x3D || c.fn == 0x5B) handles[c.out_ax & 0xFF] = c.name;
    if (c.fn == 0x3E && c.bx < 256) handles[c.bx].clear();
  }
  return 0;
}

// Host: of the close(2) calls of a run as strace logged it (-y, the
// paths of the handles shown), the number of the one that closes the
// handle created for the file at `rel` in the tree; 0 when there is none.
int host_close_of_created(const std::string& log, const kt::Tree& tree,
                          const std::string& rel) {
  const std::string path = "<" + tree.path(rel) + ">";
  std::string fd;  // the handle's number once created, as strace prints it
  int closes = 0;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    if (line.compare(0, 6, "close(") == 0) {
      ++closes;
      if (!fd.empty() && line.compare(6, fd.size() + 1, fd + "<") == 0) return closes;
    } else if (fd.empty() && line.find("O_CREAT") != std::string::npos &&
               ends_with(line, path)) {
      size_t eq = line.rfind(") = ");
      if (eq != std::string::npos) fd = line.substr(eq + 4, line.size() - path.size() - eq - 4);
    }
  }
  return 0;
}

kt::Run traced(const kt::Tree& tree, const std::string& command,
               const std::string& inject) {
  std::vector<std::string> argv = {"/usr/bin/strace", "-y", "-o",
                                   tree.root() + ".strace", "-e",
                                   "trace=openat,open,creat,close"};
  if (!inject.empty()) argv.insert(argv.end(), {"-e", "inject=" + inject});
  argv.insert(argv.end(), {kt::kivro_binary(), command});
  return kt::run_program(tree, argv);
}

std::string strace_log(const kt::Tree& tree) {
  FILE* f = fopen((tree.root() + ".strace").c_str(), "rb");
  std::string log;
  if (f == nullptr) {
    ADD_FAILURE() << "no strace log";
    return log;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) log.append(buf, n);
  fclose(f);
  std::remove((tree.root() + ".strace").c_str());
  return log;
}

// A close that fails may have lost what was written: the run fails with
// its number, and what was to be installed is not. The close of each file
// a run writes fails in turn (EIO; on DOS error 29, a write fault).
TEST(FailedClose, EachIsToldAndNothingIsInstalled) {
  const std::string eio = kt::errno_text(EIO);
  const struct {
    const char* command;
    const char* host_file;  // as the tree names it
    const char* dos_file;   // as KIVRO.COM names it
    std::string out;
  } cases[] = {
      {"SET", TMP, "C:\\_DAT\\APPMGR.TMP",
       SET_SUMMARY + "kivro: could not close APPMGR.TMP, " + eio + "\n"},
      {"SET", "C/_DAT/APNAME.TMP", "C:\\_DAT\\APNAME.TMP",
       SET_SUMMARY + "kivro: could not write APNAME.LST on C:-drive," + eio + "\n"},
      {"SET", "A/APNAME.TMP", "A:\\APNAME.TMP",
       SET_SUMMARY + "kivro: could not write APNAME.LST on A:-drive," + eio + "\n"},
      {"GET", "icon00.icn", "ICON00.ICN",
       GET_SUMMARY_ENDED + "save_icon: could not close iconfile(icon00.icn), " + eio + "\n"},
      {"GET", "icon01.icn", "ICON01.ICN",
       GET_SUMMARY_ENDED + "save_icon: could not close iconfile(icon01.icn), " + eio + "\n"},
  };
  if (kt::DOS_EDITION && !kt::have_dos_injector()) GTEST_FAIL() << NO_INJECTOR;
  if (!kt::DOS_EDITION) KT_SKIP_WITHOUT_STRACE();
  for (const auto& c : cases) {
    const std::string what = std::string(c.command) + ", the close of " + c.host_file;
    kt::Tree clean, tree;
    lay_out(clean, c.command);
    lay_out(tree, c.command);
    kt::Run run;
    if (kt::DOS_EDITION) {
      std::vector<kt::DosCall> calls;
      ASSERT_EQ(kt::run_kivro_injected(clean, {c.command}, 0, 0, &calls).status, 0);
      int n = dos_call(calls, 0x3E, c.dos_file);
      ASSERT_GT(n, 0) << what << ": no such close";
      run = kt::run_kivro_injected(tree, {c.command}, n, 29);
    } else {
      ASSERT_EQ(traced(clean, c.command, "").status, 0) << what;
      int n = host_close_of_created(strace_log(clean), clean, c.host_file);
      ASSERT_GT(n, 0) << what << ": no such close";
      run = traced(tree, c.command, "close:error=EIO:when=" + std::to_string(n));
      EXPECT_NE(strace_log(tree).find("(INJECTED)"), std::string::npos) << what;
    }
    EXPECT_EQ(run.out, kt::BANNER + c.out) << what;
    EXPECT_EQ(run.status, EIO) << what;
    expect_unchanged(tree, c.command, what);
  }
}

// The DOS edition under faults only INJECT.COM makes.
class DosFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kt::DOS_EDITION) GTEST_SKIP() << "DOS's own: a critical error, Ctrl-Break";
    if (!kt::have_dos_injector()) GTEST_FAIL() << NO_INJECTOR;
  }
};

struct DosCase {
  std::string what;
  const char* command;
  unsigned fn;       // the call's function ...
  const char* file;  // ... and the file it is on
  int code;          // the DOS error code, or INJECT.COM's own
  std::string out;   // after the banner
  int status;
  bool install_failed = false;  // the new menu kept in APPMGR.TMP
};

void run_dos_cases(const std::vector<DosCase>& cases) {
  for (const DosCase& c : cases) {
    kt::Tree clean, tree;
    lay_out(clean, c.command);
    lay_out(tree, c.command);
    std::vector<kt::DosCall> calls;
    ASSERT_EQ(kt::run_kivro_injected(clean, {c.command}, 0, 0, &calls).status, 0);
    int n = dos_call(calls, c.fn, c.file);
    ASSERT_GT(n, 0) << c.what << ": no such call";
    kt::Run run = kt::run_kivro_injected(tree, {c.command}, n, c.code);
    EXPECT_EQ(run.out, kt::BANNER + c.out) << c.what;
    EXPECT_EQ(run.status, c.status) << c.what;
    if (c.install_failed) {
      // The data file and the backup back at their names; the new one kept
      // for the user.
      EXPECT_TRUE(tree.read(DAT) == OLD_DATA) << c.what;
      EXPECT_EQ(tree.read(BAK), OLD_BAK) << c.what;
      EXPECT_TRUE(tree.read(TMP) == clean.read(DAT)) << c.what;
      EXPECT_EQ(tree.read(LIST_C), OLD_LIST_C) << c.what;
      EXPECT_EQ(tree.read(LIST_A), OLD_LIST_A) << c.what;
      EXPECT_EQ(tree.list("C/_DAT"),
                (std::vector<std::string>{"APNAME.LST", "APPMGR.BAK", "APPMGR.DAT",
                                          "APPMGR.TMP"}))
          << c.what;
    } else if (c.status != 0) {
      expect_unchanged(tree, c.command, c.what);
    } else if (std::string(c.command) == "SET") {
      EXPECT_TRUE(tree.read(DAT) == clean.read(DAT)) << c.what << ": not installed";
      EXPECT_EQ(tree.read(BAK), OLD_DATA) << c.what;
    }
  }
}

// DOSBox never meets a critical error; INJECT.COM raises one (INT 24h) as
// DOS does. The handler of KIVRO.COM fails the call: DOS returns error 83,
// and the extended error (59h) tells what was met: a drive not ready is a
// missing card (errno 2), a write-protected disk a refusal (errno 13).
TEST_F(DosFaults, CriticalErrorsFailTheCallWithWhatWasMet) {
  const std::string enoent = kt::errno_text(ENOENT), eacces = kt::errno_text(EACCES);
  run_dos_cases({
      {"SET, APPMGR.TMP created on a write-protected disk", "SET", 0x5B,
       "C:\\_DAT\\APPMGR.TMP", kt::DOS_WRITE_PROTECTED,
       "kivro: could not create APPMGR.TMP, " + eacces + "\n", EACCES},
      {"SET, the card's list created with the drive not ready", "SET", 0x5B,
       "A:\\APNAME.TMP", kt::DOS_NOT_READY,
       "kivro: could not create A:\\APNAME.LST, " + enoent + "\n", ENOENT},
      {"SET, APPMGR.TMP written on a write-protected disk", "SET", 0x40,
       "C:\\_DAT\\APPMGR.TMP", kt::DOS_WRITE_PROTECTED,
       "set_header: could not write APPMGR.TMP, " + eacces + "\n", EACCES},
      // DOS renames over no file: the old backup is gone by then.
      {"SET, APPMGR.TMP put in place on a write-protected disk", "SET", 0x56,
       "C:\\_DAT\\APPMGR.TMP", kt::DOS_WRITE_PROTECTED,
       SET_SUMMARY + "kivro: could not rename APPMGR.TMP to APPMGR.DAT, " + eacces + "\n",
       EACCES, true},
      {"GET, APPMGR.DAT opened with the drive not ready", "GET", 0x3D,
       "C:\\_DAT\\APPMGR.DAT", kt::DOS_NOT_READY,
       "cvtap: could not open APPMGR.DAT, " + enoent + "\n", ENOENT},
      {"GET, KIVRO.CFG written on a write-protected disk", "GET", 0x40,
       "KIVRO.CFG", kt::DOS_WRITE_PROTECTED,
       GET_SUMMARY + "2 icons generated\ncvtap: could not write KIVRO.CFG, " + eacces + "\n",
       EACCES},
  });
}

// Ctrl-Break is noted, and the run stops at its next safe point with its
// message and errno=4, having removed what it made; once the install has
// begun, it finishes it.
TEST_F(DosFaults, CtrlBreakStopsTheRunAtItsNextSafePoint) {
  const std::string stopped =
      "kivro: stopped by Ctrl-Break, " + kt::errno_text(EINTR) + "\n";
  run_dos_cases({
      {"SET, during the read of KIVRO.CFG", "SET", 0x3F, "KIVRO.CFG", kt::DOS_BREAK,
       stopped, EINTR},
      {"SET, during the read of the icon file", "SET", 0x3F, "IC1.ICN", kt::DOS_BREAK,
       SET_SUMMARY + stopped, EINTR},
      {"SET, during the commit of APPMGR.TMP", "SET", 0x68, "C:\\_DAT\\APPMGR.TMP",
       kt::DOS_BREAK, SET_SUMMARY + stopped, EINTR},
      {"SET, during the install", "SET", 0x56, "C:\\_DAT\\APPMGR.DAT", kt::DOS_BREAK,
       SET_SUMMARY, 0},
      {"GET, during the read of APPMGR.DAT", "GET", 0x3F, "C:\\_DAT\\APPMGR.DAT",
       kt::DOS_BREAK, stopped, EINTR},
      {"GET, during the write of the first icon file", "GET", 0x40, "ICON00.ICN",
       kt::DOS_BREAK, GET_SUMMARY_ENDED + stopped, EINTR},
      {"GET, during the write of the last icon file", "GET", 0x40, "ICON01.ICN",
       kt::DOS_BREAK, GET_SUMMARY + "2 icons generated\n" + stopped, EINTR},
  });
}

}  // namespace
