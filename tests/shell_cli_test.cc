// The command line: banner, command word, usage text and exit status.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

struct ShellCase {
  std::vector<std::string> args;
  bool invalid;  // "invalid token" before the usage
};

// A DOS command line splits at spaces: an empty argument, or one that
// holds a space, cannot be given there.
bool dos_can_pass(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (a.empty() || a.find(' ') != std::string::npos) return false;
  return true;
}

TEST(Shell, UsageCasesPrintBannerUsageAndExit79) {
  const ShellCase cases[] = {
      {{}, false},          {{"list"}, true},    {{""}, true},
      {{"   "}, true},      {{"GETX"}, true},    {{"GE"}, true},
      {{"SETUP"}, true},    {{"-h"}, true},      {{"getsetgetsetgetset"}, true},
  };
  for (const ShellCase& c : cases) {
    if (kt::DOS_EDITION && !dos_can_pass(c.args)) continue;
    kt::Tree tree;
    kt::Run run = kt::run_kivro(tree, c.args);
    std::string want = std::string(kt::BANNER) +
                       (c.invalid ? "invalid token\n" : "") + kt::USAGE;
    EXPECT_EQ(run.out, want) << (c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(run.status, 79);
    EXPECT_EQ(run.err, "");
    // Nothing is created by a run that only shows the usage.
    EXPECT_EQ(tree.list(""), (std::vector<std::string>{"A", "C"}));
    EXPECT_TRUE(tree.list("C/_DAT").empty());
  }
}

TEST(Shell, CommandWordInAnyCaseAndPaddedSelectsTheCommand) {
  // GET on a tree without a data file: its open message tells it ran.
  const std::string get_out = std::string(kt::BANNER) +
      "cvtap: could not open APPMGR.DAT, errno=2 (No such file or directory)\n";
  const std::string set_out = std::string(kt::BANNER) +
      "kivro: could not open current KIVRO.CFG file, errno=2 (No such file "
      "or directory)\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"get"}, get_out},      {{"Get"}, get_out},   {{"GET"}, get_out},
      {{"  get  "}, get_out},  {{"get x"}, get_out}, {{"Set", "x", "y"}, set_out},
      {{"set"}, set_out},      {{" SET"}, set_out},
  };
  for (const auto& c : cases) {
    if (kt::DOS_EDITION && !dos_can_pass(c.first)) continue;
    kt::Tree tree;
    kt::Run run = kt::run_kivro(tree, c.first);
    EXPECT_EQ(run.out, c.second) << c.first[0];
    EXPECT_EQ(run.status, 2) << c.first[0];
  }
}

TEST(Shell, LostOutputIsNoSuccess) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs /dev/full";
  if (kt::ON_WINDOWS) GTEST_SKIP() << "needs /dev/full and a POSIX shell";
  kt::Tree tree;
  kt::Run run = kt::run_program(
      tree, {"/bin/sh", "-c", kt::kivro_binary() + " >/dev/full"});
  EXPECT_EQ(run.status, 79);  // the usage status stands
  // SET's messages are out before it installs: lost, nothing changes.
  tree.write("KIVRO.CFG", kt::cfg_line(1, ' ', "A", "a.com", ""));
  tree.write("C/_DAT/APPMGR.DAT", "the old menu");
  run = kt::run_program(
      tree, {"/bin/sh", "-c", kt::kivro_binary() + " SET >/dev/full"});
  EXPECT_EQ(run.status, 28);  // ENOSPC
  EXPECT_EQ(tree.read("C/_DAT/APPMGR.DAT"), "the old menu");
  EXPECT_EQ(tree.list("C/_DAT"), std::vector<std::string>{"APPMGR.DAT"});
  EXPECT_EQ(tree.list("A"), std::vector<std::string>{});
}

}  // namespace

namespace {

TEST(Shell, StandardOutputUsesTheHostsLineEnds) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs the host's line ends";
  kt::Tree tree;
  kt::Run run = kt::run_kivro(tree, {});
  std::string want = kt::BANNER + kt::USAGE;
  if (kt::ON_WINDOWS) want = kt::dos(want);
  EXPECT_EQ(run.raw_out, want);
}

}  // namespace
