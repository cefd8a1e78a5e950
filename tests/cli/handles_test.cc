// Runs that meet another process between a look and an act: a GET paused
// while it appends, a link swapped while SETs run, two GETs into one
// folder, a data file that is a link. Each run acts on the files and
// folders it holds, so what it checked is what it changes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "menus.h"

namespace {

using kt::BAK;
using kt::built;
using kt::cfg_line;
using kt::DAT;
using kt::OLD_DATA;

const std::string OLDER_DATA = "an older backup";

// A menu of three entries.
const std::string CFG = cfg_line(1, 'P', "", "setup", "") +
                        cfg_line(2, ' ', "Stop&watch", "c:\\stopwat.exm", "") +
                        cfg_line(3, ' ', "Dos", "c:\\d.com", "");

// `run` once `after` has passed, in a thread of its own.
template <typename F>
std::thread later(std::chrono::milliseconds after, F run) {
  return std::thread([after, run] {
    std::this_thread::sleep_for(after);
    run();
  });
}

// kivro `args` in `tree` (its folder `subdir`) under strace, the first of
// the calls `calls` on one of `paths` held 1.5 s (`when`: "delay_enter" or
// "delay_exit"), and `meanwhile` done 0.7 s after the start, while it is
// held; that call then fails with ENOSPC where `fail` says so.
kt::Run held_while(const kt::Tree& tree, const std::vector<std::string>& paths,
                   const std::string& calls, const std::string& when,
                   const std::function<void()>& meanwhile,
                   const std::vector<std::string>& args,
                   const std::string& subdir = "",
                   bool fail = false) {
  std::vector<std::string> argv = {"/usr/bin/strace", "-o", "/dev/null"};
  for (const std::string& p : paths) {
    argv.push_back("-P");
    argv.push_back(p);
  }
  for (const std::string& e :
       {"trace=" + calls, "inject=" + calls + (fail ? ":error=ENOSPC:" : ":") +
                              when + "=1500000:when=1"}) {
    argv.push_back("-e");
    argv.push_back(e);
  }
  argv.push_back(kt::kivro_binary());
  for (const std::string& a : args) argv.push_back(a);
  std::thread t = later(std::chrono::milliseconds(700), meanwhile);
  kt::Run run = kt::run_program(tree, argv, {}, subdir);
  t.join();
  return run;
}

// `bytes` saved at `rel` as editors save: written beside it, then renamed
// over it.
void save_over(const kt::Tree& tree, const std::string& rel,
               const std::string& bytes) {
  tree.write(rel + ".new", bytes);
  EXPECT_EQ(rename(tree.path(rel + ".new").c_str(), tree.path(rel).c_str()), 0);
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
  KT_SKIP_WITHOUT_STRACE();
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

// A folder or a file swapped for a link off the drive after the run looked
// at it and before it opens it (strace holds that open) is never followed:
// C:\_DAT a link to a folder outside, the run writes nothing there; an
// icon a link to an image outside, the run reads none of it.
TEST(Handles, AFolderSwappedForALinkBeforeItsOpenIsNotFollowed) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs symbolic links and strace";
  if (kt::FAT_DRIVES) GTEST_SKIP() << "FAT holds no symbolic links";
  KT_SKIP_WITHOUT_STRACE();
  // The first open made through drive C:'s folder is C:\_DAT's.
  kt::Tree tree;
  tree.mkdir("outside");
  tree.write("outside/APPMGR.DAT", OLD_DATA);
  tree.write(DAT, OLD_DATA);
  tree.write("KIVRO.CFG", CFG);
  kt::Run run = held_while(
      tree, {tree.path("C")}, "openat", "delay_enter",
      [&] {
        EXPECT_EQ(rename(tree.path("C/_DAT").c_str(),
                         tree.path("C/aside").c_str()),
                  0);
        tree.symlink(tree.path("outside"), "C/_DAT");
      },
      {"SET"});
  // The link found where a folder was opened: C:\_DAT is no folder (or,
  // found again, one off the drive).
  const std::string said = kt::BANNER + "kivro: could not lock C:\\_DAT, ";
  EXPECT_EQ(run.out.compare(0, said.size(), said), 0) << run.out;
  EXPECT_TRUE(run.status == ENOTDIR || run.status == ENOENT) << run.out;
  EXPECT_EQ(tree.list("outside"), std::vector<std::string>{"APPMGR.DAT"});
  EXPECT_TRUE(tree.read("outside/APPMGR.DAT") == OLD_DATA);
  EXPECT_EQ(tree.list("C/aside"), std::vector<std::string>{"APPMGR.DAT"});
  EXPECT_TRUE(tree.read("C/aside/APPMGR.DAT") == OLD_DATA);
}

TEST(Handles, AFileSwappedForALinkBeforeItsOpenIsNotFollowed) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs symbolic links and strace";
  if (kt::FAT_DRIVES) GTEST_SKIP() << "FAT holds no symbolic links";
  KT_SKIP_WITHOUT_STRACE();
  // The first open made through C:\ICONS is the icon's.
  kt::Tree tree;
  tree.mkdir("outside");
  tree.write("outside/x.icn", kt::icon(6));
  tree.mkdir("C/ICONS");
  tree.write("C/ICONS/ic.icn", kt::icon(7));
  tree.write("KIVRO.CFG", cfg_line(1, ' ', "A", "a.com C:\\ICONS\\ic.icn", ""));
  kt::Run run = held_while(
      tree, {tree.path("C/ICONS")}, "openat", "delay_enter",
      [&] {
        tree.remove("C/ICONS/ic.icn");
        tree.symlink(tree.path("outside/x.icn"), "C/ICONS/ic.icn");
      },
      {"SET"});
  EXPECT_EQ(run.out, kt::BANNER +
                         "1 entries (ROM:0+EXM:0+DOS:1) registered,\n"
                         "iconfile (C:\\ICONS\\ic.icn) open fail, " +
                         kt::errno_text(ENOENT) + "\n1 icons registered\n" +
                         kt::partly_installed(ENOENT));
  EXPECT_EQ(run.status, ENOENT);
  EXPECT_TRUE(tree.read(DAT).substr(4374) == std::string(200, '\0'));
}

// Two GETs into one empty folder: the first fails (its drive has no data
// file, and strace holds its look for it a while), having made nothing;
// the second makes KIVRO.CFG meanwhile, and its block is there when it
// says so.
TEST(Handles, AGetNeverAppendsToAKivroCfgThatIsGone) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs two runs at once and strace";
  KT_SKIP_WITHOUT_STRACE();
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

// A GET that finds no KIVRO.CFG makes it only at its one final write, with
// a create that never replaces a file: a file saved at the name while GET
// runs (strace holds its look at the data file) is never removed, whether
// GET then fails or would have appended. A KIVRO.CFG GET made and must take
// away again (its write failed) is moved to KIVRO.TMP first and checked
// there: a file saved over it meanwhile (strace holds the write that
// fails) goes back to its name.
TEST(Handles, AGetNeverRemovesAFileSavedAtKivroCfg) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs two runs at once and strace";
  KT_SKIP_WITHOUT_STRACE();
  const std::string mine = kt::dos("; my own menu, saved while GET ran\n") + CFG;
  const std::string data = built(CFG);
  const struct {
    std::string what;
    bool with_data;
    bool write_fails;  // the block's write, held, fails
    int status;
    std::string said;  // a line of the run's
  } cases[] = {
      {"GET fails: no C:\\_DAT", false, false, ENOENT,
       "cvtap: could not open APPMGR.DAT, errno=2 (No such file or "
       "directory)\n"},
      {"GET would append", true, false, EEXIST,
       "cvtap: a KIVRO.CFG has appeared since GET looked for it: nothing "
       "written, errno=17 (File exists)\n"},
      {"the write of the block fails", true, true, ENOSPC,
       "cvtap: KIVRO.CFG is no longer the file GET made: it is left as it "
       "is\n"},
  };
  for (const auto& c : cases) {
    kt::Tree tree;
    if (c.with_data)
      tree.write(DAT, data);
    else
      tree.remove("C/_DAT");
    kt::Run run =
        c.write_fails
            ? held_while(tree, {tree.path("KIVRO.CFG")}, "write", "delay_enter",
                         [&] { save_over(tree, "KIVRO.CFG", mine); }, {"GET"}, "",
                         true)
            : held_while(tree, {tree.path(DAT), tree.path("C/_DAT")},
                         "openat,newfstatat,stat,lstat", "delay_enter",
                         [&] { save_over(tree, "KIVRO.CFG", mine); }, {"GET"});
    EXPECT_EQ(run.status, c.status) << c.what << run.out;
    EXPECT_NE(run.out.find(c.said), std::string::npos) << c.what << run.out;
    EXPECT_EQ(tree.read("KIVRO.CFG"), mine) << c.what;
    EXPECT_FALSE(tree.exists("KIVRO.TMP")) << c.what;
  }
}

// A KIVRO.TMP already beside it is no file of the run's: the KIVRO.CFG a
// failed GET made is moved aside only where no file holds that name, and
// is otherwise left, and said.
TEST(Handles, AFailedGetLeavesAKivroTmpThatWasThere) {
  KT_SKIP_WITHOUT_STRACE();
  kt::Tree tree;
  tree.write(DAT, built(CFG));
  tree.write("KIVRO.TMP", "the user's own file\r\n");
  kt::Run run = held_while(tree, {tree.path("KIVRO.CFG")}, "write",
                           "delay_enter", [] {}, {"GET"}, "", true);
  EXPECT_EQ(run.status, ENOSPC) << run.out;
  EXPECT_NE(run.out.find("cvtap: could not take away the KIVRO.CFG GET made: "
                         "it is left, errno=17 (File exists)\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(tree.read("KIVRO.TMP"), "the user's own file\r\n");
  EXPECT_TRUE(tree.exists("KIVRO.CFG"));
}

// The end-mark checks read the file the run holds, never the name again:
// KIVRO.CFG swapped, once the run holds it, for a file that has nothing
// after its mark changes nothing. SET still refuses the entry line after
// the mark, GET the text after it, and both files stay as they were.
TEST(Handles, EndMarkChecksReadTheFileHeldNotTheName) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs two runs at once and strace";
  KT_SKIP_WITHOUT_STRACE();
  const std::string extra = cfg_line(4, ' ', "Late", "c:\\late.com", "");
  const std::string clean = CFG + "\x1a";
  const struct {
    std::string what;
    std::string command;
    std::string cfg;
    std::string calls;  // the run's first read of KIVRO.CFG, held
    std::string said;
  } cases[] = {
      {"SET", "SET", CFG + "\x1a" + extra, "read",
       "kivro: KIVRO.CFG holds entry lines after its end mark (Ctrl-Z) on "
       "line 04, which SET would not read: remove the Ctrl-Z, errno=22 "
       "(Invalid argument)\n"},
      {"GET", "GET", CFG + "\x1a" + "a note\r\n", "read",
       "cvtap: KIVRO.CFG holds text after its end mark (Ctrl-Z) at byte " +
           std::to_string(CFG.size()) +
           ", which SET would not read, errno=22 (Invalid argument)\n"},
  };
  for (const auto& c : cases) {
    kt::Tree tree;
    const std::string dat = built(CFG);
    tree.write(DAT, dat);
    tree.write("KIVRO.CFG", c.cfg);
    // A second name keeps the file held in sight once it leaves the name.
    ASSERT_EQ(link(tree.path("KIVRO.CFG").c_str(), tree.path("held").c_str()), 0);
    kt::Run run = held_while(tree, {tree.path("KIVRO.CFG")}, c.calls, "delay_exit",
                             [&] { save_over(tree, "KIVRO.CFG", clean); },
                             {c.command});
    EXPECT_EQ(run.status, EINVAL) << c.what << run.out;
    ASSERT_GE(run.out.size(), c.said.size()) << c.what;
    EXPECT_EQ(run.out.substr(run.out.size() - c.said.size()), c.said)
        << c.what << run.out;
    EXPECT_EQ(tree.read("held"), c.cfg) << c.what;
    EXPECT_EQ(tree.read("KIVRO.CFG"), clean) << c.what;
    EXPECT_TRUE(tree.read(DAT) == dat) << c.what;
    EXPECT_FALSE(tree.exists(kt::TMP)) << c.what;
  }
}

// SET opens the data file in place once: the new data file's permission
// bits, the comparison and the backup all come from that handle. A folder
// of mode 1777, or another file, put at APPMGR.DAT once SET holds it lends
// it no mode: the folder is refused, the file replaced, and the backup is
// the file SET opened.
TEST(Handles, TheDataFileIsOpenedOnceForItsModeAndBackup) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs two runs at once and strace";
  if (kt::FAT_DRIVES) GTEST_SKIP() << "FAT keeps no permission bits";
  KT_SKIP_WITHOUT_STRACE();
  const std::string data = built(CFG);
  for (bool folder : {true, false}) {
    const std::string what = folder ? "a folder" : "a file";
    kt::Tree tree;
    tree.write("KIVRO.CFG", CFG);
    tree.write(DAT, OLD_DATA);
    ASSERT_EQ(chmod(tree.path(DAT).c_str(), 0640), 0);
    kt::Run run = held_while(
        tree, {tree.path(DAT)}, "newfstatat,fstat", "delay_exit",
        [&] {
          EXPECT_EQ(rename(tree.path(DAT).c_str(),
                           tree.path("C/_DAT/OPENED.DAT").c_str()),
                    0);
          if (folder)
            tree.mkdir(DAT);
          else
            tree.write(DAT, "not the menu opened");
          EXPECT_EQ(chmod(tree.path(DAT).c_str(), 01777), 0);
        },
        {"SET"});
    struct stat st;
    if (folder) {
      EXPECT_EQ(run.status, EISDIR) << what << run.out;
      EXPECT_NE(run.out.find("kivro: could not read APPMGR.DAT, errno=21 (Is a "
                             "directory)\n"),
                std::string::npos)
          << what << run.out;
      ASSERT_EQ(stat(tree.path(kt::TMP).c_str(), &st), 0) << what;
      EXPECT_EQ(st.st_mode & 07777, 0640u) << what;
      continue;
    }
    EXPECT_EQ(run.status, 0) << what << run.out;
    EXPECT_TRUE(tree.read(DAT) == data) << what;
    ASSERT_EQ(stat(tree.path(DAT).c_str(), &st), 0) << what;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << what;
    EXPECT_TRUE(tree.read(BAK) == OLD_DATA) << what;
    EXPECT_TRUE(tree.read("C/_DAT/OPENED.DAT") == OLD_DATA) << what;
  }
}

// A GET whose KIVRO.CFG is removed, saved over (which removes the file GET
// holds) or renamed while it writes its block (strace holds the write)
// says so with ESTALE, never "appended" alone: the block is in no file at
// the name. A file it found
// and still holds is put back as it was; what stands at the name stays.
TEST(Handles, AGetWhoseKivroCfgGoesWhileItWritesSaysSo) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs two runs at once and strace";
  KT_SKIP_WITHOUT_STRACE();
  const std::string notes = kt::dos("; my notes\n");
  const std::string removed =
      "cvtap: KIVRO.CFG was removed while GET wrote to it: the block is in no "
      "file, errno=116 (Stale file handle)\n";
  const std::string moved =
      "cvtap: KIVRO.CFG was renamed or replaced while GET wrote to it: the "
      "block is not in the file at that name, errno=116 (Stale file handle)\n";
  enum Act { REMOVE, SAVE_OVER, RENAME_AWAY };
  const struct {
    std::string what;
    bool there;  // a KIVRO.CFG to append to
    Act act;
    std::string said;
  } cases[] = {
      {"removed", true, REMOVE, removed},
      {"made, then removed", false, REMOVE, removed},
      {"saved over", true, SAVE_OVER, removed},
      {"renamed", true, RENAME_AWAY, moved},
  };
  for (const auto& c : cases) {
    kt::Tree tree;
    tree.write(DAT, built(CFG));
    if (c.there) tree.write("KIVRO.CFG", notes);
    kt::Run run = held_while(
        tree, {tree.path("KIVRO.CFG")}, "write", "delay_enter",
        [&] {
          if (c.act == REMOVE) tree.remove("KIVRO.CFG");
          if (c.act == SAVE_OVER) save_over(tree, "KIVRO.CFG", "saved");
          if (c.act == RENAME_AWAY) {
            EXPECT_EQ(rename(tree.path("KIVRO.CFG").c_str(),
                             tree.path("KIVRO.OLD").c_str()),
                      0);
          }
        },
        {"GET"});
    EXPECT_EQ(run.status, ESTALE) << c.what << run.out;
    ASSERT_GE(run.out.size(), c.said.size()) << c.what;
    EXPECT_EQ(run.out.substr(run.out.size() - c.said.size()), c.said)
        << c.what << run.out;
    EXPECT_EQ(tree.exists("KIVRO.CFG"), c.act == SAVE_OVER) << c.what;
    if (c.act == SAVE_OVER) {
      EXPECT_EQ(tree.read("KIVRO.CFG"), "saved");
    }
    if (c.act == RENAME_AWAY) {
      EXPECT_EQ(tree.read("KIVRO.OLD"), notes);
    }
  }
}

// A device node at APPMGR.DAT is never opened, not even to be refused (an
// open may act on a device): SET keeps no backup of it and replaces it with
// the new data file.
TEST(Handles, ADeviceAtTheDataFileIsNeverOpened) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs device nodes and strace";
  if (kt::FAT_DRIVES) GTEST_SKIP() << "FAT holds no device nodes";
  KT_SKIP_WITHOUT_STRACE();
  kt::Tree tree;
  tree.write("KIVRO.CFG", CFG);
  if (mknod(tree.path(DAT).c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "no device node can be made here";
  const std::string trace = tree.path("trace");
  kt::Run run = kt::run_program(
      tree, {"/usr/bin/strace", "-f", "-o", trace, "-e", "trace=openat,open",
             kt::kivro_binary(), "SET"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(tree.read(DAT) == built(CFG));
  EXPECT_FALSE(tree.exists(BAK));
  const std::string all = tree.read("trace");
  for (size_t at = 0, end; at < all.size(); at = end + 1) {
    end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    const std::string line = all.substr(at, end - at);
    if (line.find("\"APPMGR.DAT\"") == std::string::npos) continue;
    EXPECT_NE(line.find("= -1"), std::string::npos) << line;
  }
}

}  // namespace
