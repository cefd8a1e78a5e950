// Bad input of every kind: a clear message or a defined result, never a
// crash, and the menu in place is never lost.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace {

using kt::cfg_line;

using kt::DAT;
using kt::BAK;
const std::string OLD = kt::data_file({{0, 0xAE00, 13, 1, 0, "&Setup", "", ""}});

std::string garbage(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 16);
  }
  return s;
}

struct SetCase {
  std::string what;
  std::string cfg;
  std::string out;  // after the banner; "" when only the run's shape counts
  int entries;      // header byte 2 of the new data file
  int status = 0;
};

TEST(BadInput, SetTakesAnyConfigurationAndKeepsTheOldMenu) {
  std::string nul_line = cfg_line(0x1, ' ', std::string("ab\0cd", 5), "x.com",
                                  std::string("c\0d", 3));
  std::string long_entry = cfg_line(0x2, 'P', "Long", "y.com", "z");
  long_entry.insert(long_entry.size() - 2, std::string(5000, 'L'));
  const SetCase cases[] = {
      {"binary garbage", garbage(20000, 1), "", -1},
      {"thousands of characters on a line",
       std::string(9000, 'x') + "\r\n" + long_entry,
       "1 entries (ROM:0+EXM:0+DOS:1) registered, 0 icons registered\n", 1},
      {"NUL bytes inside a line", nul_line,
       "1 entries (ROM:0+EXM:0+DOS:1) registered, 0 icons registered\n", 1},
      {"icon on a missing drive", cfg_line(0x3, ' ', "I", "i.com B:\\I.ICN", ""),
       "1 entries (ROM:0+EXM:0+DOS:1) registered,\niconfile (B:\\I.ICN) open "
       "fail, errno=2 (No such file or directory)\n1 icons registered\n" +
           kt::partly_installed(ENOENT),
       1, ENOENT},
      {"path column of one 63-character word",
       cfg_line(0x4, ' ', "W", std::string(63, 'w'), ""),
       "CFG/line#01: '" + std::string(63, 'w') + "' is neither a built-in "
       "application nor a program file: installed as a DOS program\n"
       "1 entries (ROM:0+EXM:0+DOS:1) registered, 0 icons registered\n", 1},
  };
  for (const SetCase& c : cases) {
    kt::Tree tree;
    tree.write(DAT, OLD);
    tree.write("KIVRO.CFG", c.cfg);
    kt::Run run = kt::run_kivro(tree, {"SET"});
    EXPECT_EQ(run.err, "") << c.what;
    if (c.out.empty() && run.status == EINVAL) {
      // Garbage without an entry line, or with lines that are not laid
      // out as entries: refused, the old menu in place.
      EXPECT_TRUE(run.out.find("holds no entry line") != std::string::npos ||
                  run.out.find(" not laid out as ") != std::string::npos)
          << run.out;
      EXPECT_EQ(tree.read(DAT), OLD) << c.what;
      continue;
    }
    EXPECT_EQ(run.status, c.status) << c.what;
    if (!c.out.empty()) {
      EXPECT_EQ(run.out, kt::BANNER + c.out) << c.what;
    } else {
      EXPECT_NE(run.out.find(" registered, "), std::string::npos) << c.what;
    }
    EXPECT_EQ(tree.read(BAK), OLD) << c.what;
    std::string dat = tree.read(DAT);
    ASSERT_GE(dat.size(), 4374u) << c.what;
    EXPECT_EQ((dat.size() - 4374) % 200, 0u) << c.what;
    EXPECT_LE(static_cast<uint8_t>(dat[2]), 38) << c.what;
    if (c.entries >= 0) {
      EXPECT_EQ(dat[2], c.entries) << c.what;
    }
  }
}

TEST(BadInput, NulInsideAFieldEndsIt) {
  kt::Tree tree;
  tree.write("KIVRO.CFG", cfg_line(0x1, ' ', std::string("ab\0cd", 5), "x.com",
                                   std::string("c\0d", 3)));
  ASSERT_EQ(kt::run_kivro(tree, {"SET"}).status, 0);
  std::string dat = tree.read(DAT);
  EXPECT_EQ(dat.substr(3 + 11, 15), std::string("ab\0cd\0\0\0\0\0\0\0\0\0\0", 15));
  EXPECT_EQ(dat.substr(3 + 90, 4), std::string("c\0d\0", 4));
  // GET writes what a C string of the field holds.
  kt::Tree back;
  back.write(DAT, dat);
  ASSERT_EQ(kt::run_kivro(back, {"GET"}).status, 0);
  EXPECT_NE(back.read("KIVRO.CFG").find(cfg_line(0xC200, ' ', "ab", "x.com", "c")),
            std::string::npos);
}

TEST(BadInput, GetOfGarbageNeverCrashesNorChangesTheFile) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::string dat = garbage(seed * 150, seed);
    kt::Tree tree;
    tree.write(DAT, dat);
    kt::Run run = kt::run_kivro(tree, {"GET"});
    EXPECT_TRUE(run.status == 0 || run.status == 5) << seed << run.out;
    EXPECT_EQ(run.err, "") << seed;
    EXPECT_TRUE(tree.read(DAT) == dat) << seed;
    // A run that ends short takes away the KIVRO.CFG it made.
    if (run.status == 0) {
      std::string cfg = tree.read("KIVRO.CFG");
      EXPECT_EQ(cfg.compare(0, 46, "===== current APPMGR.DAT entries below =====\r\n"),
                0)
          << seed;
    } else {
      EXPECT_FALSE(tree.exists("KIVRO.CFG")) << seed;
    }
    for (const std::string& f : tree.list(""))
      if (f.compare(0, 4, "icon") == 0) {
        EXPECT_EQ(tree.read(f).size(), 200u) << seed << f;
      }
  }
}

}  // namespace
