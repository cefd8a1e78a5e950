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
      {{"SETUP"}, true},    {{"-help"}, true},   {{"getsetgetsetgetset"}, true},
      {{"--h"}, true},      {{"?"}, true},       {{"/h"}, true},
      {{"--versions"}, true}, {{"-v"}, true},
  };
  for (const ShellCase& c : cases) {
    if (kt::DOS_EDITION && !dos_can_pass(c.args)) continue;
    kt::Tree tree;
    kt::Run run = kt::run_kivro(tree, c.args);
    std::string want = std::string(kt::BANNER) +
                       (c.invalid ? "invalid token\n" : "") + kt::usage();
    EXPECT_EQ(run.out, want) << (c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(run.status, 79);
    EXPECT_EQ(run.err, "");
    // Nothing is created by a run that only shows the usage.
    EXPECT_EQ(tree.list(""), (std::vector<std::string>{"A", "C"}));
    EXPECT_TRUE(tree.list("C/_DAT").empty());
  }
}

// Help as each platform's users ask for it, and the version: on standard
// output, status 0, nothing read or made. Help is the usage's lines, then
// --help and --version and, on the hosts, the drive settings, the
// manual's line last; the usage after an invalid word names none of them.
// "/?" asks for help where it is the custom (DOS and Windows); on POSIX it
// is a word like any other.
TEST(Shell, HelpAndVersionEndWithSuccess) {
  const bool slash_help = kt::DOS_EDITION || kt::ON_WINDOWS;
  const std::string help = kt::BANNER + kt::help();
  const std::string invalid = kt::BANNER + "invalid token\n" + kt::usage();
  const struct {
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {{"--help"}, help, 0},
      {{"-h"}, help, 0},
      {{"help"}, help, 0},
      {{"HELP"}, help, 0},
      {{"-H"}, help, 0},
      {{" --help "}, help, 0},
      {{"/?"}, slash_help ? help : invalid, slash_help ? 0 : 79},
      {{"--version"}, kt::BANNER + kt::VERSION_LINE, 0},
      {{"--VERSION"}, kt::BANNER + kt::VERSION_LINE, 0},
  };
  for (const auto& c : cases) {
    if (kt::DOS_EDITION && !dos_can_pass(c.args)) continue;
    kt::Tree tree;
    tree.write("KIVRO.CFG", kt::cfg_line(1, ' ', "A", "a.com", ""));
    kt::Run run = kt::run_kivro(tree, c.args);
    EXPECT_EQ(run.out, c.out) << c.args[0];
    EXPECT_EQ(run.status, c.status) << c.args[0];
    EXPECT_EQ(run.err, "") << c.args[0];
    EXPECT_EQ(tree.list(""), (std::vector<std::string>{"A", "C", "KIVRO.CFG"}))
        << c.args[0];
    EXPECT_TRUE(tree.list("C/_DAT").empty()) << c.args[0];
  }
}

// A command followed by any word it does not know runs nothing: the
// menu, its backup, the lists and KIVRO.CFG stay as they are.
TEST(Shell, FurtherWordsRunNothing) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"SET", "--help"}, "kivro: SET takes no further words: '--help'\n"},
      {{"SET", "/?"}, "kivro: SET takes no further words: '/?'\n"},
      {{"set extra words"}, "kivro: SET takes no further words: 'extra'\n"},
      {{"set", "extra", "words"},
       "kivro: SET takes no further words: 'extra'\n"},
      {{"GET", "now"}, "kivro: GET takes no further words: 'now'\n"},
      {{" get  now "}, "kivro: GET takes no further words: 'now'\n"},
      {{"Get", "", "  ", "Later and"},
       "kivro: GET takes no further words: 'Later'\n"},
      {{"set", "-h"}, "kivro: SET takes no further words: '-h'\n"},
  };
  const std::string cfg = kt::cfg_line(1, ' ', "A", "a.com", "");
  for (const auto& c : cases) {
    if (kt::DOS_EDITION && !dos_can_pass(c.first)) continue;
    kt::Tree tree;
    tree.write("KIVRO.CFG", cfg);
    tree.write(kt::DAT, "the old menu");
    kt::Run run = kt::run_kivro(tree, c.first);
    EXPECT_EQ(run.out, kt::BANNER + c.second + kt::usage()) << c.first[0];
    EXPECT_EQ(run.status, 79) << c.first[0];
    EXPECT_EQ(tree.read("KIVRO.CFG"), cfg) << c.first[0];
    EXPECT_EQ(tree.read(kt::DAT), "the old menu") << c.first[0];
    EXPECT_EQ(tree.list("C/_DAT"), std::vector<std::string>{"APPMGR.DAT"})
        << c.first[0];
    EXPECT_EQ(tree.list(""), (std::vector<std::string>{"A", "C", "KIVRO.CFG"}))
        << c.first[0];
    EXPECT_TRUE(tree.list("A").empty()) << c.first[0];
  }
}

TEST(Shell, CommandWordInAnyCaseAndPaddedSelectsTheCommand) {
  // GET on a tree without a data file: its open message tells it ran.
  const std::string get_out = std::string(kt::BANNER) +
      "cvtap: could not open APPMGR.DAT, errno=2 (No such file or directory)\n";
  const std::string set_out = std::string(kt::BANNER) +
      "kivro: could not open current KIVRO.CFG file, errno=2 (No such file "
      "or directory)\n";
  // Arguments that hold no word are no further words.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"get"}, get_out},      {{"Get"}, get_out},   {{"GET"}, get_out},
      {{"  get  "}, get_out},  {{"get", ""}, get_out}, {{"Set", " ", ""}, set_out},
      {{"set"}, set_out},      {{" SET"}, set_out},
  };
  for (const auto& c : cases) {
    if (kt::DOS_EDITION && !dos_can_pass(c.first)) continue;
    kt::Tree tree;
    kt::Run run = kt::run_kivro(tree, c.first);
    const std::string looked_in = "kivro: KIVRO.CFG was looked for in " +
                                  kt::current_folder(tree) + "\n";
    EXPECT_EQ(run.out, c.second == set_out ? set_out + looked_in : c.second)
        << c.first[0];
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

// The help and the version, which end 0 when shown, end with the failed
// write's number when standard output cannot take them.
TEST(Shell, HelpAndVersionLostEndWithTheFailure) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs /dev/full";
  if (kt::ON_WINDOWS) GTEST_SKIP() << "needs /dev/full and a POSIX shell";
  for (const char* word : {"--help", "--version"}) {
    kt::Tree tree;
    kt::Run run = kt::run_program(
        tree, {"/bin/sh", "-c",
               "exec " + kt::kivro_binary() + " " + word + " >/dev/full"});
    EXPECT_EQ(run.signal, 0) << word;
    EXPECT_EQ(run.status, 28) << word;  // ENOSPC
    EXPECT_EQ(run.err, "") << word;
    EXPECT_EQ(tree.list(""), (std::vector<std::string>{"A", "C"})) << word;
  }
}

}  // namespace

namespace {

TEST(Shell, StandardOutputUsesTheHostsLineEnds) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs the host's line ends";
  kt::Tree tree;
  kt::Run run = kt::run_kivro(tree, {});
  std::string want = kt::BANNER + kt::usage();
  if (kt::ON_WINDOWS) want = kt::dos(want);
  EXPECT_EQ(run.raw_out, want);
}

}  // namespace
