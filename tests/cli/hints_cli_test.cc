// Hints that say where: the folder a missing drive or C:\_DAT would be,
// found as the commands find names (whatever their case), a Windows drive
// letter that no drive has, the folder KIVRO.CFG was looked for in, and
// failure and stop lines that begin a line of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using kt::cfg_line;
using kt::DAT;

const std::string NO_DAT =
    "cvtap: could not open APPMGR.DAT, errno=2 (No such file or directory)\n";
const std::string NO_TMP =
    "kivro: could not create APPMGR.TMP, errno=2 (No such file or "
    "directory)\n";

// Whether `text` begins with `head`, shown in full when it does not.
::testing::AssertionResult begins_with(const std::string& text,
                                       const std::string& head) {
  if (text.compare(0, head.size(), head) == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\"" << text << "\" does not begin with \"" << head << "\"";
}

// A folder hint names only a folder that nothing stands at under any case
// of its name: C:\_DAT spelled _dat is there (GET then fails on the data
// file alone), and a drive folder spelled c is drive C:, below which
// C:\_DAT is named as the run would make it.
TEST(FolderHints, NameOnlyAFolderMissingUnderEveryCaseOfItsName) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "DOS names no folder for a drive";
  const struct {
    std::string what;
    void (*prepare)(const kt::Tree&);
    std::string dat;     // where SET installs, when it does
    bool drive_folders;  // the case renames a drive's own folder
    std::string get_out;  // after the banner; @rel@ the tree's folders
    std::string set_out;
  } cases[] = {
      {"C:\\_DAT as _dat, no data file",
       [](const kt::Tree& t) {
         t.remove("C/_DAT");
         t.mkdir("C/_dat");
       },
       "C/_dat/APPMGR.DAT", false, NO_DAT, ""},
      {"C:\\_DAT as _Dat, no data file",
       [](const kt::Tree& t) {
         t.remove("C/_DAT");
         t.mkdir("C/_Dat");
       },
       "C/_Dat/APPMGR.DAT", false, NO_DAT, ""},
      {"drive C: as c, without C:\\_DAT",
       [](const kt::Tree& t) {
         t.remove("C");
         t.mkdir("c");
       },
       "", true,
       NO_DAT + "kivro: C:\\_DAT is the folder @c/_DAT@, which does not exist\n",
       NO_TMP + "kivro: C:\\_DAT is the folder @c/_DAT@, which does not exist\n"},
      {"no C:\\_DAT under any case", [](const kt::Tree& t) { t.remove("C/_DAT"); },
       "", false,
       NO_DAT + "kivro: C:\\_DAT is the folder @C/_DAT@, which does not exist\n",
       NO_TMP + "kivro: C:\\_DAT is the folder @C/_DAT@, which does not exist\n"},
  };
  for (const auto& c : cases) {
    // On FAT the drives are folders of their own, named by the settings.
    if (kt::FAT_DRIVES && c.drive_folders) continue;
    kt::Tree get_tree, set_tree;
    c.prepare(get_tree);
    c.prepare(set_tree);
    const std::string& get_out = c.get_out;
    const std::string& set_out = c.set_out;
    kt::Run run = kt::run_kivro(get_tree, {"GET"});
    EXPECT_EQ(run.out, kt::BANNER + kt::rooted(get_out, get_tree)) << c.what;
    EXPECT_EQ(run.status, ENOENT) << c.what;
    set_tree.write("KIVRO.CFG", cfg_line(1, ' ', "A", "a.com", ""));
    run = kt::run_kivro(set_tree, {"SET"});
    if (set_out.empty()) {
      // SET installs into the folder GET failed to find a data file in.
      EXPECT_EQ(run.status, 0) << c.what << run.out;
      EXPECT_EQ(set_tree.read(c.dat).size(), 4374u) << c.what;
    } else {
      EXPECT_EQ(run.out, kt::BANNER + kt::rooted(set_out, set_tree)) << c.what;
      EXPECT_EQ(run.status, ENOENT) << c.what;
    }
  }
}

// The folder SET installs into is the one GET reads from, whatever the
// case of its name and of the data file's: GET gives back the entry SET
// wrote.
TEST(FolderHints, BothCommandsFindTheDataFolderInAnyCase) {
  for (const char* folder : {"C/_dat", "C/_Dat"}) {
    kt::Tree tree;
    tree.remove("C/_DAT");
    tree.mkdir(folder);
    tree.write("KIVRO.CFG", cfg_line(0xC200, ' ', "Mine", "mine.com", "kept"));
    kt::Run run = kt::run_kivro(tree, {"SET"});
    ASSERT_EQ(run.status, 0) << folder << run.out;
    EXPECT_EQ(tree.list(folder), (std::vector<std::string>{"APNAME.LST", "APPMGR.DAT"}))
        << folder;
    tree.remove("KIVRO.CFG");
    run = kt::run_kivro(tree, {"GET"});
    EXPECT_EQ(run.out, kt::BANNER + "1 entries (ROM:0+EXM:0+DOS:1) appended, 0 "
                                    "icons generated\n")
        << folder;
    EXPECT_EQ(run.status, 0) << folder;
    const std::string cfg = tree.read("KIVRO.CFG");
    EXPECT_NE(cfg.find(cfg_line(0xC200, ' ', "Mine", "mine.com", "kept")),
              std::string::npos)
        << folder << cfg;
  }
}

// A Windows drive letter that no drive has, as KIVRO_DRIVE_A or
// KIVRO_DRIVE_C, is named as a missing folder on a drive that is there
// is: the drive's root itself, or the folder on it.
TEST(FolderHints, WindowsDriveLetterThatNoDriveHasIsNamed) {
  if (!kt::ON_WINDOWS) GTEST_SKIP() << "needs drive letters";
  char letter = 0;
  for (char l = 'Y'; l >= 'D' && letter == 0; --l) {
    std::error_code ec;
    if (!std::filesystem::exists(std::string(1, l) + ":\\", ec)) letter = l;
  }
  if (letter == 0) GTEST_SKIP() << "every drive letter is taken";
  const std::string drive = std::string(1, letter) + ":\\";
  const std::string no_card =
      "set_ebuff: could not write APNAME.LST on A:-drive," +
      kt::errno_text(EBADF) + "\n";
  const struct {
    std::string setting, value, out;
  } cases[] = {
      {"KIVRO_DRIVE_A", drive,
       no_card + "kivro: drive A: is the folder " + drive +
           ", which does not exist (KIVRO_ROOT or KIVRO_DRIVE_A)\n"},
      {"KIVRO_DRIVE_A", drive + "card",
       no_card + "kivro: drive A: is the folder " + drive +
           "card, which does not exist (KIVRO_ROOT or KIVRO_DRIVE_A)\n"},
      {"KIVRO_DRIVE_C", drive + "palm",
       NO_TMP + "kivro: drive C: is the folder " + drive +
           "palm, which does not exist (KIVRO_ROOT or KIVRO_DRIVE_C)\n"},
  };
  for (const auto& c : cases) {
    kt::Tree tree;
    tree.write("KIVRO.CFG", cfg_line(1, ' ', "A", "a:\\x.exm", ""));
    kt::Run run = kt::run_kivro(tree, {"SET"}, {{c.setting, c.value}});
    // What SET says after the hint is no part of it.
    EXPECT_TRUE(begins_with(run.out, kt::BANNER + c.out)) << c.value;
    EXPECT_NE(run.out.find("which does not exist"), std::string::npos);
  }
}

// KIVRO.CFG not found: the folder it was looked for in is named, the
// current one, as an absolute path (on DOS with its drive), wherever the
// run is; nothing is made.
TEST(CfgFolderHint, NamesTheFolderKivroCfgWasLookedForIn) {
  const std::string failed =
      "kivro: could not open current KIVRO.CFG file, errno=2 (No such file "
      "or directory)\n";
  for (const std::string subdir : {"", "work", "C/try/work"}) {
    kt::Tree tree;
    // The file is there, but in another folder than the run's.
    tree.write("KIVRO.CFG", cfg_line(1, ' ', "A", "a.com", ""));
    if (subdir.empty()) tree.remove("KIVRO.CFG");
    for (size_t at = 0; at < subdir.size();) {  // each folder on the way
      at = std::min(subdir.find('/', at + 1), subdir.size());
      if (subdir.compare(0, at, "C") != 0) tree.mkdir(subdir.substr(0, at));
    }
    kt::Run run = kt::run_kivro(tree, {"SET"}, {}, subdir);
    EXPECT_EQ(run.out, kt::BANNER + failed +
                           "kivro: KIVRO.CFG was looked for in " +
                           kt::current_folder(tree, subdir) + "\n")
        << subdir;
    EXPECT_EQ(run.status, ENOENT) << subdir;
    EXPECT_TRUE(tree.list("C/_DAT").empty()) << subdir;
  }
}

// A failure line begins a line of its own: the summary's first half,
// left open, is ended first (its blank with it), and the second half
// begins its own line. Where nothing fails, the summary is one line.
TEST(FailureLines, BeginALineOfTheirOwnAfterTheSummarysFirstHalf) {
  const struct {
    std::string what;
    std::string cfg;
    std::string head;  // the output's first lines after the banner
  } cases[] = {
      {"nothing fails", cfg_line(1, ' ', "A", "a.com ic.icn", ""),
       "1 entries (ROM:0+EXM:0+DOS:1) registered, 1 icons registered\n"},
      {"an icon file missing", cfg_line(1, ' ', "A", "a.com no.icn", ""),
       "1 entries (ROM:0+EXM:0+DOS:1) registered,\n"
       "iconfile (no.icn) open fail, errno=2 (No such file or directory)\n"
       "1 icons registered\n"},
      {"the second of two missing",
       cfg_line(1, ' ', "A", "a.com ic.icn", "") +
           cfg_line(2, ' ', "B", "b.com no.icn", ""),
       "2 entries (ROM:0+EXM:0+DOS:2) registered,\n"
       "iconfile (no.icn) open fail, errno=2 (No such file or directory)\n"
       "2 icons registered\n"},
  };
  for (const auto& c : cases) {
    kt::Tree tree;
    tree.write("ic.icn", kt::icon(1));
    tree.write("KIVRO.CFG", c.cfg);
    kt::Run run = kt::run_kivro(tree, {"SET"});
    if (c.what == "nothing fails") {
      EXPECT_EQ(run.out, kt::BANNER + c.head) << c.what;
      EXPECT_EQ(run.status, 0) << c.what;
    } else {
      EXPECT_TRUE(begins_with(run.out, kt::BANNER + c.head)) << c.what;
    }
  }
  // GET, where nothing fails: one line.
  kt::Tree tree;
  tree.write(DAT, kt::data_file({{16, 0xC200, -1, 0, -1, "n", "n.com", ""}},
                                {kt::icon(2)}));
  kt::Run run = kt::run_kivro(tree, {"GET"});
  EXPECT_EQ(run.out, kt::BANNER + "1 entries (ROM:0+EXM:0+DOS:1) appended, 1 "
                                  "icons generated\n");
  EXPECT_EQ(run.status, 0);
}

#if !defined(_WIN32)
// The stop by a signal that comes between the summary's halves (here as
// GET makes its first icon file, strace sending SIGINT) begins a line of
// its own too; the run then ends by the signal.
TEST(FailureLines, StopBySignalAfterTheSummarysFirstHalf) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs signals (DOS: Ctrl-Break, DosFaults)";
  KT_SKIP_WITHOUT_STRACE();
  const std::string dat =
      kt::data_file({{16, 0xC200, -1, 0, -1, "one", "one.com", ""},
                     {16, 0xC200, -1, 0, -2, "two", "two.com", ""}},
                    {kt::icon(1), kt::icon(2)});
  // Which openat makes icon00.icn, counted as strace counts them.
  int n = 0;
  {
    kt::Tree clean;
    clean.write(DAT, dat);
    const std::string log = clean.root() + ".strace";
    kt::Run run = kt::run_program(clean, {"/usr/bin/strace", "-o", log, "-e",
                                          "trace=openat", kt::kivro_binary(), "GET"});
    ASSERT_EQ(run.status, 0) << run.out;
    FILE* f = fopen(log.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[4096];
    for (int k = 1; fgets(line, sizeof line, f) != nullptr;) {
      const std::string l = line;
      if (l.compare(0, 7, "openat(") != 0) continue;
      if (l.find("\"icon00.icn\"") != std::string::npos &&
          l.find("O_CREAT") != std::string::npos) {
        n = k;
        break;
      }
      ++k;
    }
    fclose(f);
    std::remove(log.c_str());
  }
  ASSERT_GT(n, 0) << "no openat made icon00.icn";
  kt::Tree tree;
  tree.write(DAT, dat);
  kt::Run run = kt::run_program(
      tree, {"/usr/bin/strace", "-o", "/dev/null", "-e", "trace=openat", "-e",
             "inject=openat:signal=INT:when=" + std::to_string(n),
             kt::kivro_binary(), "GET"});
  EXPECT_EQ(run.out, kt::BANNER + "2 entries (ROM:0+EXM:0+DOS:2) appended,\n"
                                  "kivro: stopped by SIGINT, " +
                         kt::errno_text(EINTR) + "\n");
  EXPECT_EQ(run.status, 128 + SIGINT);
  EXPECT_FALSE(tree.exists("KIVRO.CFG"));  // made by the run: gone again
}
#endif

}  // namespace
