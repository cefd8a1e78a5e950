// Runs that meet another process between a look and an act: a GET paused
// while it appends, a link swapped while SETs run, two GETs into one
// folder, a data file that is a link. Each run acts on the files and
// folders it holds, so what it checked is what it changes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

using kt::BAK;
using kt::cfg_line;
using kt::DAT;

const std::string OLD_DATA =
    kt::data_file({{0, 0xAE00, 13, 1, 0, "&Setup", "", "old"}});
const std::string OLDER_DATA = "an older backup";

// A menu of three entries and the data file SET makes of it.
const std::string CFG = cfg_line(1, 'P', "", "setup", "") +
                        cfg_line(2, ' ', "Stop&watch", "c:\\stopwat.exm", "") +
                        cfg_line(3, ' ', "Dos", "c:\\d.com", "");

std::string built(const std::string& cfg) {
  kt::Tree tree;
  tree.write("KIVRO.CFG", cfg);
  kt::Run run = kt::run_kivro(tree, {"SET"});
  EXPECT_EQ(run.status, 0) << run.out;
  return tree.read(DAT);
}

// `run` once `after` has passed, in a thread of its own.
template <typename F>
std::thread later(std::chrono::milliseconds after, F run) {
  return std::thread([after, run] {
    std::this_thread::sleep_for(after);
    run();
  });
}

bool is_link(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A SET started while a GET appends to KIVRO.CFG waits for the GET's
// block, then reads it whole: the size it reads is taken once it holds the
// file, not when it opened it. The GET is held in its write of the block
// (strace delays it) with KIVRO.CFG locked.
TEST(Handles, SetDuringAGetsAppendReadsTheWholeBlock) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs two runs at once and strace";
  if (!kt::have_strace()) GTEST_SKIP() << "strace is not installed";
#ifdef KIVRO_SANITIZED
  GTEST_SKIP() << "the sanitizer runtime's own calls would be delayed too";
#endif
  const std::string data = built(CFG);
  kt::Tree tree;
  tree.write(DAT, data);
  const std::string notes = kt::dos("; notes kept above the menu\n");
  tree.write("KIVRO.CFG", notes);
  kt::Run set;
  std::thread t = later(std::chrono::milliseconds(300),
                        [&] { set = kt::run_kivro(tree, {"SET"}); });
  kt::Run get = kt::run_program(
      tree, {"/usr/bin/strace", "-o", "/dev/null", "-P",
             tree.path("KIVRO.CFG"), "-e", "trace=write", "-e",
             "inject=write:delay_enter=1500000", kt::kivro_binary(), "GET"});
  t.join();
  EXPECT_EQ(get.status, 0) << get.out;
  // The whole block read: the menu GET wrote, the one in place.
  EXPECT_EQ(set.out.compare(0, kt::BANNER.size() + 61,
                            kt::BANNER +
                                "3 entries (ROM:1+EXM:1+DOS:1) registered, 0 "
                                "icons registered\n"),
            0)
      << set.out;
  EXPECT_EQ(set.status, 0);
  EXPECT_TRUE(tree.read(DAT) == data);
}

// C:\_DAT is a link inside drive C:, and another process swaps it, again
// and again, between its folder and one off the drives while SETs run.
// Every SET works in the folder it locked: nothing lands off the drive,
// and the data file inside is always a whole one.
TEST(Handles, ALinkSwappedDuringSetsLeadsNoWriteOffTheDrive) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs symbolic links";
  if (kt::FAT_DRIVES) GTEST_SKIP() << "FAT holds no symbolic links";
  const std::string data = built(CFG);
  kt::Tree tree;
  tree.remove("C/_DAT");
  tree.mkdir("C/real_dat");
  tree.mkdir("outside");
  tree.write("C/real_dat/APPMGR.DAT", OLD_DATA);
  tree.write("outside/APPMGR.DAT", "not a menu");
  tree.write("KIVRO.CFG", CFG);
  tree.symlink("real_dat", "C/_DAT");
  tree.symlink("real_dat", "C/in");
  tree.symlink(tree.path("outside"), "C/out");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string in = tree.path("C/in"), out = tree.path("C/out"),
                      at = tree.path("C/_DAT"), spare = tree.path("C/spare");
    for (bool outward = true; !stop; outward = !outward) {
      // A copy of the chosen link renamed over C:\_DAT in one step.
      (void)unlink(spare.c_str());
      if (symlink(outward ? tree.path("outside").c_str() : "real_dat",
                  spare.c_str()) == 0)
        (void)rename(spare.c_str(), at.c_str());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  int installed = 0;
  for (int k = 0; k < 150; ++k) {
    kt::Run run = kt::run_kivro(tree, {"SET"});
    if (run.status == 0) ++installed;
    EXPECT_TRUE(run.status == 0 || run.status == ENOENT) << run.out;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(tree.list("outside"), std::vector<std::string>{"APPMGR.DAT"});
  EXPECT_EQ(tree.read("outside/APPMGR.DAT"), "not a menu");
  const std::string now = tree.read("C/real_dat/APPMGR.DAT");
  EXPECT_TRUE(now == data || now == OLD_DATA);
  EXPECT_GT(installed, 0);
  for (const std::string& f : tree.list("C/real_dat"))
    EXPECT_TRUE(f == "APPMGR.DAT" || f == "APPMGR.BAK" || f == "APNAME.LST")
        << f;
}

// Two GETs into one empty folder: the first makes KIVRO.CFG and fails (its
// drive has no data file, and strace holds its look for it a while); the
// second waits for the file meanwhile. The file the first made goes while
// it still holds it, so the second finds the name gone, makes KIVRO.CFG
// anew, and its block is there when it says so.
TEST(Handles, AGetNeverAppendsToAKivroCfgThatIsGone) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs two runs at once and strace";
  if (!kt::have_strace()) GTEST_SKIP() << "strace is not installed";
#ifdef KIVRO_SANITIZED
  GTEST_SKIP() << "the sanitizer runtime's own calls would be delayed too";
#endif
  kt::Tree tree;
  tree.mkdir("work");
  for (const char* folder : {"empty", "empty/C", "empty/C/_DAT"})
    tree.mkdir(folder);
  tree.write(DAT, built(CFG));
  kt::Run second;
  std::thread t = later(std::chrono::milliseconds(300), [&] {
    second = kt::run_kivro(tree, {"GET"}, {}, "work");
  });
  kt::Run first = kt::run_program(
      tree,
      {"/usr/bin/strace", "-o", "/dev/null", "-P",
       tree.path("empty/C/_DAT/APPMGR.DAT"), "-P", tree.path("empty/C/_DAT"),
       "-e", "trace=openat,newfstatat,stat,lstat", "-e",
       "inject=openat,newfstatat,stat,lstat:delay_enter=1500000:when=1",
       kt::kivro_binary(), "GET"},
      {{"KIVRO_ROOT", tree.path("empty")}}, "work");
  t.join();
  EXPECT_EQ(first.status, ENOENT) << first.out;
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_NE(second.out.find("3 entries (ROM:1+EXM:1+DOS:1) appended"),
            std::string::npos)
      << second.out;
  ASSERT_TRUE(tree.exists("work/KIVRO.CFG"));
  EXPECT_EQ(tree.read("work/KIVRO.CFG")
                .compare(0, 46, "===== current APPMGR.DAT entries below =====\r\n"),
            0);
}

// A data file that is a link is no file to keep as the backup: one that
// leads off the drive reads as absent, so the backup in place stays and
// the link is replaced by the new data file; one that leads to a file on
// the drive is kept as a copy of that file. APPMGR.BAK is never a link.
TEST(Handles, ADataFileThatIsALinkNeverBecomesTheBackup) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs symbolic links";
  if (kt::FAT_DRIVES) GTEST_SKIP() << "FAT holds no symbolic links";
  const std::string data = built(CFG);
  {
    kt::Tree tree;
    tree.mkdir("outside");
    tree.write("outside/menu", OLD_DATA);
    tree.write("KIVRO.CFG", CFG);
    tree.write(BAK, OLDER_DATA);
    tree.symlink(tree.path("outside/menu"), DAT);
    kt::Run run = kt::run_kivro(tree, {"SET"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_FALSE(is_link(tree.path(DAT)));
    EXPECT_TRUE(tree.read(DAT) == data);
    EXPECT_FALSE(is_link(tree.path(BAK)));
    EXPECT_EQ(tree.read(BAK), OLDER_DATA);
    EXPECT_TRUE(tree.read("outside/menu") == OLD_DATA);
  }
  {
    kt::Tree tree;
    tree.write("KIVRO.CFG", CFG);
    tree.mkdir("C/menus");
    tree.write("C/menus/old.dat", OLD_DATA);
    tree.symlink("../menus/old.dat", DAT);
    kt::Run run = kt::run_kivro(tree, {"SET"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_FALSE(is_link(tree.path(DAT)));
    EXPECT_TRUE(tree.read(DAT) == data);
    EXPECT_FALSE(is_link(tree.path(BAK)));
    EXPECT_TRUE(tree.read(BAK) == OLD_DATA);
    EXPECT_TRUE(tree.read("C/menus/old.dat") == OLD_DATA);
  }
}

}  // namespace
