// Every file operation of a run fails in turn, or the process is killed at
// it, by strace's fault injection on the real binary: for each system call
// the tool makes, each error and each position N, one run. Whatever fails,
// the menu is never lost and no failure passes for success:
//   SET: exit 0 with the new data installed and the old kept as backup, or
//        a non-zero exit with one failure line and APPMGR.DAT untouched; after
//        a kill, APPMGR.DAT is the whole old or the whole new data.
//   GET: APPMGR.DAT untouched; exit 0 only with every line and icon file
//        complete, otherwise a failure line and a non-zero exit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "sweep_cases.h"

namespace {

using namespace sweep;
using kt::cfg_line;

using kt::DAT;
using kt::BAK;
using kt::TMP;
using kt::LIST_A;
using kt::LIST_C;

// The calls each command makes, every one of which each sweep must see
// made at least once: a call a newer C library names otherwise would
// otherwise pass by with nothing injected.
const std::vector<std::string> SET_CALLS = {
    "openat",     "read",       "write", "lseek",  "fsync",  "close",
    "renameat",   "unlinkat",   "linkat", "newfstatat", "getdents64", "flock",
    "fchmod"};
const std::vector<std::string> GET_CALLS = {
    "openat", "read", "write", "lseek", "close", "newfstatat",
    "getdents64", "ftruncate", "flock"};

struct Fault {
  const char* inject;  // strace's action
  int err;             // the error number it sets, 0 for a kill
};
const Fault FAULTS[] = {{"error=ENOSPC", ENOSPC},
                        {"error=EIO", EIO},
                        {"error=EACCES", EACCES},
                        {"signal=KILL", 0}};

kt::Run traced(const kt::Tree& tree, const std::string& command,
               const std::string& syscall, const std::string& inject,
               bool no_links) {
  std::vector<std::string> argv = {"/usr/bin/strace", "-o",
                                   tree.path("strace.log"),
                                   "-e", "trace=" + syscall + ",linkat"};
  if (!inject.empty()) argv.insert(argv.end(), {"-e", "inject=" + inject});
  if (no_links) argv.insert(argv.end(), {"-e", "inject=linkat:error=EPERM"});
  argv.insert(argv.end(), {kt::kivro_binary(), command});
  return kt::run_program(tree, argv);
}

// How often `syscall` is called in a run with no fault.
int count_calls(const kt::Tree& tree, const std::string& command,
                const std::string& syscall, bool no_links) {
  kt::Run run = traced(tree, command, syscall, "", no_links);
  EXPECT_EQ(run.status, 0) << command << " " << syscall;
  std::string log = tree.read("strace.log");
  int n = 0;
  std::string head = syscall + "(";
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    if (log.compare(at, head.size(), head) == 0) ++n;
    at = end + 1;
  }
  return n;
}

struct Injected {
  bool hit = false;     // a fault was injected
  bool stdout_hit = false;  // ... into a write to standard output
};

Injected injected(const kt::Tree& tree) {
  std::string log = tree.read("strace.log");
  Injected r;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    if (line.find("(INJECTED)") != std::string::npos ||
        line.find("= ?") != std::string::npos) {
      if (line.compare(0, 7, "linkat(") != 0 ||
          line.find("EPERM") == std::string::npos) {
        r.hit = true;
        if (line.compare(0, 8, "write(1,") == 0) r.stdout_hit = true;
      }
    }
    at = end + 1;
  }
  return r;
}


// Runs `jobs` on all cores.
void run_parallel(const std::vector<std::function<void()>>& jobs) {
  std::atomic<size_t> next{0};
  unsigned n = std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < n; ++i)
    pool.emplace_back([&] {
      for (size_t j; (j = next++) < jobs.size();) jobs[j]();
    });
  for (auto& t : pool) t.join();
}

struct Tally {
  std::mutex mu;
  int runs = 0;
  int faults = 0;
  void add(bool hit) {
    std::lock_guard<std::mutex> lock(mu);
    ++runs;
    faults += hit;
  }
};


using LayOut = std::function<void(const kt::Tree&)>;
using Check = std::function<void(const kt::Tree&, const kt::Run&,
                                 const Injected&, const Fault&,
                                 const std::string&)>;

// One run of `command` for every system call, fault and position N, from
// 1 to one past the calls a fault-free run makes; each checked by `check`.
void sweep(const std::string& command, const std::string& name,
           const LayOut& lay_out, bool no_links, Tally& tally,
           const Check& check) {
  std::vector<std::function<void()>> jobs;
  for (const std::string& name_of_call : command == "SET" ? SET_CALLS : GET_CALLS) {
    const char* sc = name_of_call.c_str();
    if (no_links && strcmp(sc, "linkat") == 0) continue;  // refused every time
    kt::Tree probe;
    lay_out(probe);
    int calls = count_calls(probe, command, sc, no_links);
    // GET of the empty menu writes no icon file, so it never looks for
    // one.
    bool may_miss = name == "empty" && command == "GET" &&
                    strcmp(sc, "getdents64") == 0;
    // SET reads every file from its start, and seeks only in the copy of
    // the data file kept as the backup where it can have no second name.
    may_miss = may_miss || (command == "SET" && !no_links &&
                            strcmp(sc, "lseek") == 0);
    // A drive on FAT gives no file a second name, as its capabilities say:
    // SET copies the backup there without asking for a link.
    may_miss = may_miss || (kt::FAT_DRIVES && strcmp(sc, "linkat") == 0);
    if (!may_miss) {
      EXPECT_GT(calls, 0) << command << " " << name << " never calls " << sc;
    }
    for (const Fault& f : FAULTS) {
      for (int n = 1; n <= calls + 1; ++n) {
        jobs.push_back([&, sc, f, n, calls] {
          kt::Tree tree;
          lay_out(tree);
          std::string inject = std::string(sc) + ":" + f.inject +
                               ":when=" + std::to_string(n);
          kt::Run run = traced(tree, command, sc, inject, no_links);
          std::string what = command + " " + name + " " + inject;
          Injected in = injected(tree);
          tally.add(in.hit);
          ASSERT_FALSE(run.timed_out) << what;
          EXPECT_EQ(run.err.find("ERROR: AddressSanitizer"), std::string::npos);
          EXPECT_EQ(in.hit, n <= calls) << what;
          check(tree, run, in, f, what);
        });
      }
    }
  }
  run_parallel(jobs);
}


void sweep_set(const Menu& menu, bool no_links, Tally& tally) {
  kt::Tree clean;
  lay_out_set(clean, menu);
  ASSERT_EQ(kt::run_kivro(clean, {"SET"}).status, 0);
  const Installed want{clean.read(DAT), clean.read(LIST_A), clean.read(LIST_C)};
  auto lay_out = [&](const kt::Tree& t) { lay_out_set(t, menu); };
  auto check = [&](const kt::Tree& tree, const kt::Run& run,
                   const Injected& in, const Fault& f,
                   const std::string& what) {
    bool new_data_in = false, icon_lost = false;
    expect_every_file_whole(tree, run, want, what, &new_data_in, &icon_lost);
    if (!in.hit) {
      EXPECT_EQ(run.status, 0) << what;
      EXPECT_TRUE(tree.read(DAT) == want.data) << what;
      return;
    }
    if (f.err == 0) {
      EXPECT_EQ(run.status, 128 + 9) << what;
      return;
    }
    if (run.status == 0) return expect_installed(tree, run, want, new_data_in, what);
    if (installed_short(run.out)) {
      expect_short_lines(run, f.err, what);
      return expect_installed(tree, run, want, new_data_in, what);
    }
    EXPECT_EQ(run.status, f.err) << what << run.out;
    if (in.stdout_hit) return;  // the failure line itself was lost
    expect_failure_line(run, f.err, what);
    if (new_data_in) {
      // The one failure with the new data in place: a list not yet moved,
      // which stays under its temporary name, and the message says so.
      EXPECT_TRUE(after_data_file_in_place(run.out)) << what << run.out;
      return;
    }
    expect_nothing_installed(tree, want, icon_lost, what);
  };
  sweep("SET", menu.name + (no_links ? " (no links)" : ""), lay_out, no_links,
        tally, check);
}


void sweep_get(const Menu& menu, Tally& tally) {
  kt::Tree source;
  lay_out_set(source, menu);
  ASSERT_EQ(kt::run_kivro(source, {"SET"}).status, 0);
  const std::string data = source.read(DAT);
  kt::Tree clean;
  lay_out_get(clean, data, menu.icons);
  ASSERT_EQ(kt::run_kivro(clean, {"GET"}).status, 0);
  const std::string cfg = clean.read("KIVRO.CFG");
  std::vector<std::pair<std::string, std::string>> icons;
  for (const std::string& f : clean.list(""))
    if (f.compare(0, 4, "icon") == 0) icons.push_back({f, clean.read(f)});
  EXPECT_EQ(icons.size(), static_cast<size_t>(menu.icons + (menu.icons > 0)));
  auto lay_out = [&](const kt::Tree& t) { lay_out_get(t, data, menu.icons); };
  auto check = [&](const kt::Tree& tree, const kt::Run& run,
                   const Injected& in, const Fault& f,
                   const std::string& what) {
    EXPECT_TRUE(tree.read(DAT) == data) << what;
    if (f.err == 0 && in.hit) {
      EXPECT_EQ(run.status, 128 + 9) << what;
      return;
    }
    if (run.status == 0) {
      EXPECT_TRUE(tree.read("KIVRO.CFG") == cfg) << what << run.out;
      for (const auto& i : icons)
        EXPECT_TRUE(tree.read(i.first) == i.second) << what << i.first;
      return;
    }
    EXPECT_TRUE(in.hit) << what;
    EXPECT_EQ(run.status, f.err) << what << run.out;
    if (in.stdout_hit) return;
    expect_failure_line(run, f.err, what);
  };
  sweep("GET", menu.name, lay_out, false, tally, check);
}

class FaultSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    KT_SKIP_WITHOUT_STRACE(true);  // every call of a run failed in turn
  }
  void TearDown() override {
    if (tally.runs > 0)
      printf("%d runs, %d with an injected fault\n", tally.runs, tally.faults);
  }
  Tally tally;
};

TEST_F(FaultSweep, SetOneEntryMenu) { sweep_set(one_entry_menu(), false, tally); }
TEST_F(FaultSweep, SetFullMenu) { sweep_set(full_menu(), false, tally); }
TEST_F(FaultSweep, SetExmMenu) { sweep_set(exm_menu(), false, tally); }
TEST_F(FaultSweep, SetWithoutHardLinks) { sweep_set(exm_menu(), true, tally); }
TEST_F(FaultSweep, GetOneEntryMenu) { sweep_get(one_entry_menu(), tally); }
TEST_F(FaultSweep, GetFullMenu) { sweep_get(full_menu(), tally); }
TEST_F(FaultSweep, GetExmMenu) { sweep_get(exm_menu(), tally); }

}  // namespace

namespace {

TEST(Install, BackupIsACopyWhereLinksAreRefused) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs strace and hard links";
  KT_SKIP_WITHOUT_STRACE();
  kt::Tree tree;
  lay_out_set(tree, exm_menu());
  struct stat old_st;
  ASSERT_EQ(stat(tree.path(DAT).c_str(), &old_st), 0);
  kt::Run run = traced(tree, "SET", "linkat", "", true);
  EXPECT_EQ(run.status, 0) << run.out;
  // On FAT the drive's capabilities say so first: no link is asked for.
  if (kt::FAT_DRIVES) {
    EXPECT_EQ(tree.read("strace.log").find("linkat("), std::string::npos);
  } else {
    EXPECT_NE(tree.read("strace.log").find("EPERM"), std::string::npos);
  }
  struct stat bak_st;
  ASSERT_EQ(stat(tree.path(BAK).c_str(), &bak_st), 0);
  EXPECT_NE(bak_st.st_ino, old_st.st_ino);  // copied, not linked
  EXPECT_EQ(tree.read(BAK), OLD_DATA);
  // Where links work, the backup is the old file itself.
  if (kt::FAT_DRIVES) return;  // FAT holds no hard links
  kt::Tree linked;
  lay_out_set(linked, exm_menu());
  ASSERT_EQ(stat(linked.path(DAT).c_str(), &old_st), 0);
  ASSERT_EQ(kt::run_kivro(linked, {"SET"}).status, 0);
  ASSERT_EQ(stat(linked.path(BAK).c_str(), &bak_st), 0);
  EXPECT_EQ(bak_st.st_ino, old_st.st_ino);
}

}  // namespace
