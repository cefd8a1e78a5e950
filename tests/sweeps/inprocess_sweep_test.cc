// The fault sweep in process, on every edition the tests build for (Linux,
// and Windows under Wine): SET and GET run whole over the failing system
// layer, once clean to count the calls that can fail, then once for each
// call N and each error (ENOSPC, EIO, EACCES, and for a write one cut
// short by a full disk), with the host's capabilities and with DOS's, whose
// install order then runs here too. Each run is held to the rules of the
// strace sweep (sweep_cases.h): the status the error, one failure line
// naming it, the menu whole, nothing in the making left but what a failed
// install leaves for the user, KIVRO.CFG as it was after a failed GET.
// And each leaves the process as it found it: no handle, lock or mapping
// open, every table of the core free again, and the calls up to its fault
// those of the clean run, so that no run bears on the next.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "failing_system.h"
#include "files/temp_file.h"
#include "files/text_in.h"
#include "files/text_out.h"
#include "harness.h"
#include "inprocess_run.h"
#include "messages/messages.h"
#include "sweep_cases.h"

namespace {

using namespace sweep;
using failing::Call;
using failing::Caps;

// The faults each call N gets.
struct Error {
  const char* name;
  int err;
  bool short_write;
};
const Error ERRORS[] = {
    {"ENOSPC", ENOSPC, false}, {"EIO", EIO, false}, {"EACCES", EACCES, false}};
const Error SHORT_WRITE = {"short write", ENOSPC, true};

// How many of each table of the core a run could take now: text streams
// read and written, files in the making. Each is taken until none is left
// and let go again; the layer makes no fault meanwhile.
struct Tables {
  int in = 0, out = 0, temps = 0;
  bool operator==(const Tables& o) const {
    return in == o.in && out == o.out && temps == o.temps;
  }
};

Tables count_free_tables() {
  const int most = 64;  // more than any table holds
  Tables t;
  failing::start_run(Caps::HOST, failing::Fault());
  int fd = -1;
  if (sys_open("KIVRO.CFG", &fd) != 0) {
    ADD_FAILURE() << "KIVRO.CFG cannot be opened";
    return t;
  }
  std::vector<int> taken;
  for (int s = -1; t.in < most && text_reread(fd, &s) == 0; ++t.in)
    taken.push_back(s);
  for (int s : taken) (void)text_close(s);  // borrowed: stays open
  taken.clear();
  for (int s = -1; t.out < most && text_write_to(fd, &s) == 0; ++t.out)
    taken.push_back(s);
  for (int s : taken) text_discard(s);
  taken.clear();
  for (int s = -1; t.temps < most && temp_name(&s, "X.TMP", "X") == 0; ++t.temps)
    taken.push_back(s);
  for (int s : taken) temp_rollback(s);  // made nothing: removes nothing
  (void)sys_close(fd);
  return t;
}

Tables free_tables(const kt::Tree& tree) {
  Tables t;
  {
    kt::InTree here(tree);
    t = count_free_tables();
  }
  failing::let_go_of_folders();
  return t;
}

// What a run cut short could leave the process: every table of the core
// taken, and a line in standard output's buffer never written out.
void leave_everything_taken(const kt::Tree& tree) {
  kt::InTree here(tree);
  failing::start_run(Caps::HOST, failing::Fault());
  int fd = -1, s = -1;
  ASSERT_EQ(sys_open("KIVRO.CFG", &fd), 0);  // closed as the next run starts
  for (int k = 0; k < 64 && text_reread(fd, &s) == 0; ++k) {}
  for (int k = 0; k < 64 && text_write_to(fd, &s) == 0; ++k) {}
  for (int k = 0; k < 64 && temp_name(&s, "X.TMP", "X") == 0; ++k) {}
  out_printf("left by an earlier run\n");
}

// Each run starts anew at one point, whatever the one before left: the
// SET and the GET after it say and make what they do in a process of
// their own.
TEST(InProcessRuns, EachStartsWithEveryTableFreeAndNothingBuffered) {
  const Menu menu = full_menu();
  kt::Tree clean, tree;
  lay_out_set(clean, menu);
  lay_out_set(tree, menu);
  for (const char* command : {"SET", "GET"}) {
    inprocess::Result want = inprocess::run(clean, Caps::HOST, {}, command);
    ASSERT_EQ(want.run.status, 0) << command << want.run.out;
    leave_everything_taken(tree);
    inprocess::Result got = inprocess::run(tree, Caps::HOST, {}, command);
    EXPECT_EQ(got.run.status, 0) << command;
    EXPECT_EQ(got.run.out, want.run.out) << command;
    EXPECT_EQ(tree.read("KIVRO.CFG"), clean.read("KIVRO.CFG")) << command;
    EXPECT_TRUE(tree.read(DAT) == clean.read(DAT)) << command;
  }
}

struct Tally {
  int runs = 0;
  int faults = 0;
};

// One case of the sweep: a command, a menu and the capabilities.
struct Case {
  std::string command;
  std::function<Menu()> menu;
  Caps caps;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.command << " " << c.menu().name << ", " << failing::caps_name(c.caps);
}

std::string made_name(const failing::Made& m) {
  return std::string(failing::call_name(m.call)) + " " + m.name;
}

// What every run must leave, whatever failed: the process as it found it,
// the calls before the fault those of the clean run, the fault injected
// when the run came to call `n`, and nothing DOS would have refused.
void expect_clean_end(const kt::Tree& tree, const inprocess::Result& r,
                      const std::vector<failing::Made>& clean, long n,
                      const Tables& tables, const std::string& what) {
  const failing::Report& rep = r.report;
  EXPECT_EQ(rep.handles_open, 0) << what << ": handles left open";
  EXPECT_EQ(rep.locks_held, 0) << what << ": folder locks left";
  EXPECT_FALSE(rep.stopped) << what;
  for (const std::string& refused : rep.refused)
    ADD_FAILURE() << what << ": DOS refuses the " << refused;
  EXPECT_EQ(rep.hit, n <= static_cast<long>(clean.size())) << what;
  const size_t before = std::min(static_cast<size_t>(n - 1), clean.size());
  ASSERT_GE(rep.calls.size(), before) << what;
  for (size_t i = 0; i < before; ++i)
    if (rep.calls[i].call != clean[i].call || rep.calls[i].name != clean[i].name) {
      ADD_FAILURE() << what << ": call " << i + 1 << " is "
                    << made_name(rep.calls[i]) << ", in the clean run "
                    << made_name(clean[i]);
      break;
    }
  EXPECT_TRUE(free_tables(tree) == tables) << what << ": a table of the core "
                                              "was left taken";
}

// A failed call that a run may pass over and end with 0: one on a file it
// only reads (an icon file SET then tells of and leaves blank, a file SET
// compares with the one it wrote, then taken as different), and the looks that decide a message, or a check
// of a file the next step opens. Nothing the run writes, moves or removes.
bool may_pass(const failing::Made& m) {
  switch (m.call) {
    case Call::EXISTS:
    case Call::SAME_FILE:
      return true;
    case Call::OPEN:
    case Call::READ:
    case Call::SEEK:
    case Call::CLOSE:
      return !m.writes;
    default:
      return false;
  }
}

// The messages of a failure in the install itself, after which the new
// data stays in APPMGR.TMP for the user.
bool install_failed(const std::string& out) {
  static const char* const STEPS[] = {
      "keep APPMGR.DAT as APPMGR.BAK", "read APPMGR.DAT",
      "create APPMGR.BAK",             "write APPMGR.BAK",
      "close APPMGR.BAK",              "replace APPMGR.BAK",
      "flush C:\\_DAT,",               "rename APPMGR.TMP to APPMGR.DAT",
      "look for APPMGR.DAT"};
  for (const char* step : STEPS)
    if (out.find(std::string("kivro: could not ") + step) != std::string::npos)
      return true;
  return false;
}

class InProcessSweep : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override {
    if (tally.runs > 0)
      printf("%d runs, %d with an injected fault\n", tally.runs, tally.faults);
  }

  // The clean run, checked against the real program's run of the same
  // tree; then one run for every call N and error, each checked by
  // `check` (status, output, tree).
  void sweep(const std::function<void(const kt::Tree&)>& lay_out,
             const std::function<void(const kt::Tree&, const inprocess::Result&,
                                      const Error&, const std::string&)>& check,
             const std::function<void(const kt::Tree&, const kt::Tree&)>&
                 same_files) {
    const Case& c = GetParam();
    kt::Tree clean;
    lay_out(clean);
    const Tables tables = free_tables(clean);
    inprocess::Result first = inprocess::run(clean, c.caps, {}, c.command);
    ASSERT_EQ(first.run.status, 0) << first.run.out;
    kt::Tree real;
    lay_out(real);
    kt::Run run = kt::run_kivro(real, {c.command});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(first.run.out, run.out);
    same_files(clean, real);
    const std::vector<failing::Made> calls = first.report.calls;
    const long count = static_cast<long>(calls.size());
    EXPECT_GT(count, 0);
    for (long n = 1; n <= count + 1; ++n) {
      std::vector<Error> errors(std::begin(ERRORS), std::end(ERRORS));
      if (n <= count && calls[n - 1].call == Call::WRITE)
        errors.push_back(SHORT_WRITE);
      for (const Error& e : errors) {
        failing::Fault fault;
        fault.at = n;
        fault.err = e.err;
        fault.short_write = e.short_write;
        std::string what = c.command + " " + c.menu().name + ", " +
                           failing::caps_name(c.caps) + ": call " + std::to_string(n) +
                           " of " + std::to_string(count) +
                           (n <= count ? " (" + made_name(calls[n - 1]) + ")"
                                       : std::string(" (none)")) +
                           " " + e.name;
        kt::Tree tree;
        lay_out(tree);
        inprocess::Result r = inprocess::run(tree, c.caps, fault, c.command);
        ++tally.runs;
        tally.faults += r.report.hit;
        expect_clean_end(tree, r, calls, n, tables, what);
        check(tree, r, e, what);
        if (r.report.hit && r.run.status == 0) {
          EXPECT_TRUE(may_pass(r.report.failed))
              << what << ": a failed call passed for success\n"
              << r.run.out;
        }
        if (HasFailure()) return;  // the first run that fails tells it
      }
    }
  }

  Tally tally;
};

class InProcessSet : public InProcessSweep {};
class InProcessGet : public InProcessSweep {};

TEST_P(InProcessSet, EveryCallFailed) {
  const Case& c = GetParam();
  const Menu menu = c.menu();
  Installed want;
  auto lay_out = [&](const kt::Tree& t) { lay_out_set(t, menu); };
  auto same_files = [&](const kt::Tree& clean, const kt::Tree& real) {
    want = {real.read(DAT), real.read(LIST_A), real.read(LIST_C)};
    EXPECT_TRUE(clean.read(DAT) == want.data);
    EXPECT_EQ(clean.read(BAK), real.read(BAK));
    EXPECT_EQ(clean.read(LIST_A), want.list_a);
    EXPECT_EQ(clean.read(LIST_C), want.list_c);
    EXPECT_EQ(clean.list("C/_DAT"), real.list("C/_DAT"));
  };
  const bool renames_replace = c.caps != Caps::DOS;
  auto check = [&](const kt::Tree& tree, const inprocess::Result& r,
                   const Error& e, const std::string& what) {
    const kt::Run& run = r.run;
    bool new_data_in = false, icon_lost = false;
    const bool in_install = install_failed(run.out);
    expect_every_file_whole(tree, run, want, what, &new_data_in, &icon_lost,
                            renames_replace);
    if (!r.report.hit) {
      EXPECT_EQ(run.status, 0) << what << run.out;
      EXPECT_TRUE(tree.read(DAT) == want.data) << what;
      return;
    }
    if (run.status == 0)
      return expect_installed(tree, run, want, new_data_in, what);
    if (installed_short(run.out)) {
      expect_short_lines(run, e.err, what);
      return expect_installed(tree, run, want, new_data_in, what);
    }
    EXPECT_EQ(run.status, e.err) << what << run.out;
    expect_failure_line(run, e.err, what);
    // Where a rename replaces no file, the older backup stands aside until
    // the new data file is in place; a failure to remove it then leaves it.
    const bool older_left =
        run.out.find("kivro: the new APPMGR.DAT is in place, but could not "
                     "remove APPMGR.BKT, ") != std::string::npos;
    EXPECT_EQ(tree.exists("C/_DAT/APPMGR.BKT"), older_left) << what;
    if (older_left) {
      EXPECT_FALSE(renames_replace) << what;
      EXPECT_TRUE(tree.read("C/_DAT/APPMGR.BKT") == OLDER_DATA) << what;
    }
    if (new_data_in) {
      // The one failure with the new data in place: a list not yet moved,
      // which stays under its temporary name, and the message says so.
      EXPECT_TRUE(after_data_file_in_place(run.out)) << what << run.out;
      for (const std::string& n : tree.list("C/_DAT"))
        EXPECT_TRUE(n == "APNAME.LST" || n == "APPMGR.BAK" ||
                    n == "APPMGR.DAT" || n == "APNAME.TMP" ||
                    (older_left && n == "APPMGR.BKT"))
            << what << ": " << n << " left behind";
      for (const std::string& n : tree.list("A"))
        EXPECT_TRUE(n == "APNAME.LST" || n == "APNAME.TMP")
            << what << ": " << n << " left behind";
      return;
    }
    EXPECT_FALSE(after_data_file_in_place(run.out)) << what << run.out;
    expect_nothing_installed(tree, want, icon_lost, what);
    // The new data stays in APPMGR.TMP once its install has begun, and
    // only then.
    EXPECT_EQ(tree.exists(TMP), in_install) << what << run.out;
  };
  sweep(lay_out, check, same_files);
}

TEST_P(InProcessGet, EveryCallFailed) {
  const Case& c = GetParam();
  const Menu menu = c.menu();
  std::string data, old_cfg, new_cfg;
  std::vector<std::pair<std::string, std::string>> icons;
  {
    kt::Tree source;
    lay_out_set(source, menu);
    ASSERT_EQ(kt::run_kivro(source, {"SET"}).status, 0);
    data = source.read(DAT);
  }
  auto lay_out = [&](const kt::Tree& t) { lay_out_get(t, data, menu.icons); };
  auto same_files = [&](const kt::Tree& clean, const kt::Tree& real) {
    new_cfg = real.read("KIVRO.CFG");
    EXPECT_EQ(clean.read("KIVRO.CFG"), new_cfg);
    for (const std::string& f : real.list(""))
      if (f.compare(0, 4, "icon") == 0) icons.push_back({f, real.read(f)});
    EXPECT_EQ(icons.size(), static_cast<size_t>(menu.icons + (menu.icons > 0)));
    for (const auto& i : icons) EXPECT_EQ(clean.read(i.first), i.second);
  };
  {
    kt::Tree t;
    lay_out(t);
    old_cfg = t.read("KIVRO.CFG");
  }
  auto check = [&](const kt::Tree& tree, const inprocess::Result& r,
                   const Error& e, const std::string& what) {
    const kt::Run& run = r.run;
    EXPECT_TRUE(tree.read(DAT) == data) << what;
    if (run.status == 0) {
      EXPECT_EQ(tree.read("KIVRO.CFG"), new_cfg) << what << run.out;
      for (const auto& i : icons)
        EXPECT_TRUE(tree.read(i.first) == i.second) << what << i.first;
      return;
    }
    EXPECT_TRUE(r.report.hit) << what;
    EXPECT_EQ(run.status, e.err) << what << run.out;
    expect_failure_line(run, e.err, what);
    // A close of KIVRO.CFG that fails comes once its block is written out:
    // told, and the block stays.
    const bool closing = r.report.failed.call == Call::CLOSE &&
                         r.report.failed.name == "KIVRO.CFG";
    const std::string cfg = tree.read("KIVRO.CFG");
    EXPECT_TRUE(cfg == old_cfg || (closing && cfg == new_cfg))
        << what << ": KIVRO.CFG is not as it was\n"
        << run.out;
  };
  sweep(lay_out, check, same_files);
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.menu().name + " " + failing::caps_name(info.param.caps);
  std::string id;
  bool up = true;
  for (char ch : name) {
    if (ch == ' ') {
      up = true;
      continue;
    }
    id += up ? static_cast<char>(toupper(static_cast<unsigned char>(ch))) : ch;
    up = false;
  }
  return id;
}

INSTANTIATE_TEST_SUITE_P(
    , InProcessSet,
    ::testing::Values(Case{"SET", one_entry_menu, Caps::HOST},
                      Case{"SET", full_menu, Caps::HOST},
                      Case{"SET", exm_menu, Caps::HOST},
                      Case{"SET", exm_menu, Caps::HOST_NO_LINKS},
                      Case{"SET", one_entry_menu, Caps::DOS},
                      Case{"SET", full_menu, Caps::DOS},
                      Case{"SET", exm_menu, Caps::DOS}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    , InProcessGet,
    ::testing::Values(Case{"GET", one_entry_menu, Caps::HOST},
                      Case{"GET", full_menu, Caps::HOST},
                      Case{"GET", exm_menu, Caps::HOST},
                      Case{"GET", one_entry_menu, Caps::DOS},
                      Case{"GET", full_menu, Caps::DOS},
                      Case{"GET", exm_menu, Caps::DOS}),
    case_name);

}  // namespace
