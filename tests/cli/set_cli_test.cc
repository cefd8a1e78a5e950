// kivro SET, run as a process on small configurations: entry building, the
// scanning rules, the limits, the exact bytes written and the install.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "system/compiler.h"

namespace {

using kt::cfg_line;
using kt::dos;

using kt::DAT;
using kt::TMP;
using kt::BAK;
using kt::LIST_C;
using kt::LIST_A;

std::string summary(int entries, int rom, int exm, int icons) {
  return std::to_string(entries) + " entries (ROM:" + std::to_string(rom) +
         "+EXM:" + std::to_string(exm) +
         "+DOS:" + std::to_string(entries - rom - exm) + ") registered, " +
         std::to_string(icons) + " icons registered\n";
}

kt::Run set(const kt::Tree& tree, const std::string& cfg) {
  tree.write("KIVRO.CFG", cfg);
  return kt::run_kivro(tree, {"SET"});
}

// Record k of a data file, back to the builder's form; SET leaves zeros
// behind each field's NUL.
kt::Record record(const std::string& dat, int k) {
  size_t o = 3 + 115 * static_cast<size_t>(k);
  EXPECT_GE(dat.size(), o + 115);
  kt::Record r = kt::record_at(dat, k);
  if (dat.size() >= o + 115) {
    EXPECT_EQ(dat.substr(o, 115), r.bytes()) << "bytes behind a NUL, entry " << k;
  }
  return r;
}

using kt::expect_record;

struct BuiltIn {
  const char* key;
  int16_t category;
  uint16_t code;
  int16_t app_id;
  const char* name;
};

TEST(SetEntry, EveryBuiltInKeyGivesItsRow) {
  const BuiltIn rows[] = {
      {"setup", 0, 0xAE00, 13, "&Setup"},
      {"datacomm", 1, 0xB200, 12, "Data &Comm"},
      {"stopwatch", 2, 0xB600, 8, "Stop &watch"},
      {"database", 3, 0xBA00, 3, "Data&base"},
      {"notetaker", 4, 0xBE00, 4, "&Note Taker"},
      {"dos", 15, 0xC200, -1, "&DOS"},
      {"worldtime", 5, 0xC600, 5, "World &Time"},
      {"systemmacros", 6, 0xAA00, 9, "System &Macros"},
      {"filer", 7, 0xA800, 18, "&Filer"},
      {"cc:mail", 8, 0xAC00, 1, "cc:Ma&il"},
      {"appointments", 9, 0xB000, 11, "&Appointments"},
      {"phonebook", 10, 0xB400, 2, "&Phone Book"},
      {"memo", 11, 0xB800, 14, "Memo"},
      {"lotus123", 12, 0xBC00, 16, "&Lotus 123"},
      {"hpcalc", 13, 0xC000, 7, "&HP Calc"},
      {"appmanager", 14, 0xA400, 19, "App Manager"},
  };
  std::string cfg;
  for (const BuiltIn& b : rows) cfg += cfg_line(b.code, 'P', "", b.key, "rom");
  kt::Tree tree;
  kt::Run run = set(tree, cfg);
  EXPECT_EQ(run.out, kt::BANNER + summary(16, 16, 0, 0));
  EXPECT_EQ(run.status, 0);
  std::string dat = tree.read(DAT);
  ASSERT_EQ(dat.size(), 4374u);
  for (size_t k = 0; k < 16; ++k) {
    const BuiltIn& b = rows[k];
    expect_record(record(dat, static_cast<int>(k)),
                  {b.category, b.code, b.app_id, 0x0001, 0, b.name, "", "rom"},
                  b.key);
  }
}

struct EntryCase {
  std::string what;
  std::string line;
  kt::Record want;
  std::string messages;  // per-line messages before the summary
  int rom, exm, icons;
  std::string list_c, list_a;  // name list contents
};

// The entry rules' own cases run in process (rules_test.cc); these rows
// show that the binary builds, tells and lists as they do.
TEST(SetEntry, OneLineCasesThroughTheBinary) {
  const std::string edit = "c:\\dos\\edit.com";
  const EntryCase cases[] = {
      {"upper-case key", cfg_line(0xAE00, 'P', "", "SETUP", ""),
       {0, 0xAE00, 13, 0x0001, 0, "&Setup", "", ""}, "", 1, 0, 0, "", ""},
      {"EXM on C:", cfg_line(0x00FF, ' ', "Tool", "C:\\BIN\\TOOL.EXM", ""),
       {18, 0x00FF, 20, 0x000A, 0, "Tool", "c:\\bin\\tool.exm", ""}, "", 0, 1,
       0, "c:\\bin\\tool.exm,00FF,Tool\r\n", ""},
      {"EXM on A:", cfg_line(0x0100, 'P', "", "A:\\X.EXM", ""),
       {18, 0x0100, 20, 0x000B, 0, "", "a:\\x.exm", ""}, "", 0, 1, 0, "",
       "a:\\x.exm,0100,\r\n"},
      {"EXM without drive", cfg_line(0x0101, 'S', "X", "x.exm", ""),
       {18, 0x0101, 20, 0x001B, 0, "X", "x.exm", ""}, "", 0, 1, 0, "",
       "x.exm,0101,X\r\n"},
      {"icon word", cfg_line(0x1111, ' ', "Ed", edit + " icon1.icn", "c"),
       {16, 0xC200, -1, 0, -1, "Ed", edit, "c"}, "", 0, 0, 1, "", ""},
      {"bad option", cfg_line(0x2222, 'x', "Opt", "a.com", ""),
       {18, 0xC200, -1, 0, 0, "Opt", "a.com", ""},
       "CFG/line#01 ERROR: value 'x'(78h) for option column is not "
       "'P'/'S'/' '\n",
       0, 0, 0, "", ""},
  };
  for (const EntryCase& c : cases) {
    kt::Tree tree;
    tree.write("icon1.icn", kt::icon(1));
    tree.write("i.icn", kt::icon(2));
    kt::Run run = set(tree, c.line);
    EXPECT_EQ(run.out,
              kt::BANNER + c.messages + summary(1, c.rom, c.exm, c.icons))
        << c.what;
    EXPECT_EQ(run.status, 0) << c.what;
    std::string dat = tree.read(DAT);
    EXPECT_EQ(dat.size(), 4374u + 200u * c.icons) << c.what;
    EXPECT_EQ(dat.substr(0, 3), std::string("\0\0\1", 3)) << c.what;
    expect_record(record(dat, 0), c.want, c.what);
    EXPECT_EQ(tree.read(LIST_C), c.list_c) << c.what;
    EXPECT_EQ(tree.read(LIST_A), c.list_a) << c.what;
  }
}

const std::string NO_ENTRY_LINE =
    "kivro: KIVRO.CFG holds no entry line, so the menu would be empty: "
    "nothing installed, errno=22 (Invalid argument)\n";


// The last lines of a SET that refuses `lines` lines it would build other
// than written, tabs among their slips or not.
std::string refusal(int lines, bool tabs = false) {
  std::string r = "kivro: " + std::to_string(lines) +
                  " lines of KIVRO.CFG are not laid out as entries: nothing "
                  "installed, ";
  r += kt::errno_text(EINVAL) + "\n";
  if (tabs)
    r += "kivro: the columns are counted in characters, a tab as one: turn "
         "the tabs back into spaces (the editor's setting for tabs, or expand "
         "-t8 on a Unix host) and SET again\n";
  return r;
}

// A tree with a menu in place, its backup and both lists, and what it
// holds: a refused SET leaves all of it as it was and makes nothing.
struct MenuInPlace {
  kt::Tree tree;
  MenuInPlace() {
    tree.write(DAT, "the menu in place");
    tree.write(BAK, "its backup");
    tree.write(LIST_C, "c:\\old.exm,0001,Old\r\n");
    tree.write(LIST_A, "a:\\old.exm,0002,Old\r\n");
  }
  void expect_unchanged(const std::string& what) const {
    EXPECT_EQ(tree.read(DAT), "the menu in place") << what;
    EXPECT_EQ(tree.read(BAK), "its backup") << what;
    EXPECT_EQ(tree.read(LIST_C), "c:\\old.exm,0001,Old\r\n") << what;
    EXPECT_EQ(tree.read(LIST_A), "a:\\old.exm,0002,Old\r\n") << what;
    EXPECT_EQ(tree.list("C/_DAT"),
              (std::vector<std::string>{"APNAME.LST", "APPMGR.BAK",
                                        "APPMGR.DAT"}))
        << what;
    EXPECT_EQ(tree.list("A"), std::vector<std::string>{"APNAME.LST"}) << what;
  }
};

// `records` entries installed, or (below 0) -`records` lines refused.
struct ScanCase {
  std::string what;
  std::string cfg;
  int records;
  std::string messages;
  std::string after_summary = "";
};

TEST(SetScan, WhichLinesAreEntryLines) {
  const std::string ok = cfg_line(0x1000, 'q', "N", "a.com", "");
  const ScanCase cases[] = {
      {"two digits and a space", dos("AB cdef\n") + ok, 1,
       "CFG/line#02 ERROR: value 'q'(71h) for option column is not "
       "'P'/'S'/' '\n"},
      {"headings count as lines", dos("=== one\n\n") + ok, 1,
       "CFG/line#03 ERROR: value 'q'(71h) for option column is not "
       "'P'/'S'/' '\n"},
      {"seven digits", "ABCDEF1" + ok.substr(7), -1,
       "CFG/line#01: column 5 holds 'E'(45h), not a space: fields out of "
       "place\n"
       "CFG/line#01: column 7 holds '1'(31h), not a space: fields out of "
       "place\n"
       "CFG/line#01 ERROR: value 'F'(46h) for option column is not "
       "'P'/'S'/' '\n"},
      {"four digits alone", dos("ABCD\n") + ok, 2,
       "CFG/line#02 ERROR: value 'q'(71h) for option column is not "
       "'P'/'S'/' '\n"},
      {"notes between entry lines", ok + dos("; note\n\n=== x\n") + ok, 2,
       "CFG/line#01 ERROR: value 'q'(71h) for option column is not "
       "'P'/'S'/' '\n"
       "CFG/line#05 ERROR: value 'q'(71h) for option column is not "
       "'P'/'S'/' '\n"},
      {"last line of four digits", ok + "ABCD", 1,
       "CFG/line#01 ERROR: value 'q'(71h) for option column is not "
       "'P'/'S'/' '\n"},
      {"only four digits", "ABCD", 0, ""},
      {"lone LF line ends", "; x\n" + ok, 1,
       "CFG/line#02 ERROR: value 'q'(71h) for option column is not "
       "'P'/'S'/' '\n"},
      // The end mark: what follows it is not read; text there (but an
      // entry line, which is refused) is said, after the summary, with
      // the mark's line; padding is not.
      {"text after Ctrl-Z unseen", ok + "\x1a; the rest\r\n", 1,
       "CFG/line#01 ERROR: value 'q'(71h) for option column is not "
       "'P'/'S'/' '\n",
       "kivro: KIVRO.CFG ends at the Ctrl-Z on line 02; the 12 bytes after "
       "it are not read\n"},
      {"Ctrl-Z inside a line", ok.substr(0, 40) + "\x1a\r\nmore\r\n", 1,
       "CFG/line#01 ERROR: value 'q'(71h) for option column is not "
       "'P'/'S'/' '\n",
       "kivro: KIVRO.CFG ends at the Ctrl-Z on line 01; the 8 bytes after it "
       "are not read\n"},
      {"padding after the mark", ok + "\x1a\x1a\r\n\x1a\n", 1,
       "CFG/line#01 ERROR: value 'q'(71h) for option column is not "
       "'P'/'S'/' '\n"},
      {"empty file", "", 0, ""},
      {"only Ctrl-Z", "\x1a", 0, ""},
      // Laid out as an entry line, but no code: told, and refused, as the
      // menu would lack the entry.
      {"mistyped code", "4l00" + ok.substr(4) + ok, -1,
       "CFG/line#01: '4l00' is not a code of four hex digits: line ignored\n"
       "CFG/line#02 ERROR: value 'q'(71h) for option column is not "
       "'P'/'S'/' '\n"},
      {"control bytes in a mistyped code", std::string("\x1b]\0G", 4) + ok.substr(4), 0,
       "CFG/line#01: '?]?G' is not a code of four hex digits: line ignored\n"},
      // DEL and the C1 control bytes (80h to 9Fh) are shown as '?' too, the
      // bytes above them as they stand.
      {"bytes 7Fh to A0h in a mistyped code", "\x7f\x80\x9f\xa0" + ok.substr(4), 0,
       "CFG/line#01: '???\xa0' is not a code of four hex digits: line ignored\n"},
      {"mistyped code after many notes",
       dos("; a note\n; another\n") + "x100" + ok.substr(4), -1,
       "CFG/line#03: 'x100' is not a code of four hex digits: line ignored\n"},
      {"not laid out as an entry", dos("; a note  with spaces and a path\n") +
           "x100" + ok.substr(4, 18) + " " + ok.substr(23), 0, ""},
      // A second GET block: told once, at its heading, and read on.
      {"second block", dos("===== current APPMGR.DAT entries below =====\n") +
           ok + dos("; mine\n===== current APPMGR.DAT entries below =====\n") +
           ok + dos("===== current APPMGR.DAT entries below =====\n") + ok, 3,
       "CFG/line#02 ERROR: value 'q'(71h) for option column is not "
       "'P'/'S'/' '\n"
       "CFG/line#04: a second block begins here: its entries follow those "
       "above\n"
       "CFG/line#05 ERROR: value 'q'(71h) for option column is not "
       "'P'/'S'/' '\n"
       "CFG/line#07 ERROR: value 'q'(71h) for option column is not "
       "'P'/'S'/' '\n"},
      {"a heading with nothing above", dos("===== current APPMGR.DAT entries below =====\n"
                                            "===== current APPMGR.DAT entries below =====\n") +
           ok, 1,
       "CFG/line#03 ERROR: value 'q'(71h) for option column is not "
       "'P'/'S'/' '\n"},
      // Near an entry line: a code of three digits (said), or an entry
      // line shifted by a space or tab an editor put before it (refused);
      // notes that begin otherwise stay silent.
      {"three digits", dos("520 P  &Kalc          kalc.com\n") + ok, 1,
       "CFG/line#01: '520 ' is not a code of four hex digits: line ignored\n"
       "CFG/line#02 ERROR: value 'q'(71h) for option column is not "
       "'P'/'S'/' '\n"},
      {"a space before the code", " " + ok + ok, -1,
       "CFG/line#01: ' 100' is not a code of four hex digits: line ignored\n"
       "CFG/line#02 ERROR: value 'q'(71h) for option column is not "
       "'P'/'S'/' '\n"},
      {"a tab before the code", "\t" + ok + ok, -1,
       "CFG/line#01: '?100' is not a code of four hex digits: line ignored\n"
       "CFG/line#02 ERROR: value 'q'(71h) for option column is not "
       "'P'/'S'/' '\n"},
      {"notes that stay silent",
       dos("; 5300 P &Chess\nadd 3 things\n2nd try\n\tindented\n   \n") + ok, 1,
       "CFG/line#06 ERROR: value 'q'(71h) for option column is not "
       "'P'/'S'/' '\n"},
      // A byte too many before the path: said, and refused.
      {"shifted path",
       [] {
         std::string l = cfg_line(0x5200, 'P', "&Kalc", "c:\\bin\\kalc.com", "");
         return l.insert(22, " ");
       }(),
       -1, "CFG/line#01: the path begins at column 24, not 23: fields out of "
          "place\n"},
      // Text after the comment's columns is no part of the entry: said,
      // and installed.
      {"text at column 111", ok.substr(0, 110) + "more" + "\r\n", 1,
       "CFG/line#01: column 111 holds 'm'(6Dh), not a space: fields out of "
       "place\n"
       "CFG/line#01 ERROR: value 'q'(71h) for option column is not "
       "'P'/'S'/' '\n"},
  };
  for (const ScanCase& c : cases) {
    if (c.records < 0) {
      MenuInPlace m;
      kt::Run run = set(m.tree, c.cfg);
      EXPECT_EQ(run.out, kt::BANNER + c.messages +
                             refusal(-c.records, c.cfg.find('\t') !=
                                                     std::string::npos))
          << c.what;
      EXPECT_EQ(run.status, EINVAL) << c.what;
      m.expect_unchanged(c.what);
      continue;
    }
    kt::Tree tree;
    kt::Run run = set(tree, c.cfg);
    if (c.records == 0) {
      // No entry line at all: refused before anything is made.
      EXPECT_EQ(run.out, kt::BANNER + c.messages + NO_ENTRY_LINE) << c.what;
      EXPECT_EQ(run.status, EINVAL) << c.what;
      EXPECT_EQ(tree.list("C/_DAT"), std::vector<std::string>{}) << c.what;
      EXPECT_EQ(tree.list("A"), std::vector<std::string>{}) << c.what;
      continue;
    }
    EXPECT_EQ(run.out, kt::BANNER + c.messages +
                           summary(c.records, 0, 0, 0) + c.after_summary)
        << c.what;
    EXPECT_EQ(run.status, 0) << c.what;
    std::string dat = tree.read(DAT);
    ASSERT_EQ(dat.size(), 4374u) << c.what;
    EXPECT_EQ(dat[2], c.records) << c.what;
  }
}

// Entry lines after the end mark would be lost: SET refuses before it
// makes anything, with the mark's line (a leftover APPMGR.TMP stays as
// it is). Text after the mark that holds no entry line is only told.
TEST(SetScan, EntryLinesAfterTheEndMarkAreRefused) {
  const std::string ok = cfg_line(0x1000, ' ', "N", "a.com", "");
  std::string ten;
  for (int i = 0; i < 10; ++i)
    ten += cfg_line(static_cast<uint16_t>(i), ' ', "N", "a.com", "");
  auto refused = [](int line) {
    return "kivro: KIVRO.CFG holds entry lines after its end mark (Ctrl-Z) "
           "on line " + std::string(line < 10 ? "0" : "") +
           std::to_string(line) +
           ", which SET would not read: remove the Ctrl-Z, errno=22 "
           "(Invalid argument)\n";
  };
  std::string full;
  for (int i = 0; i < 38; ++i)
    full += cfg_line(static_cast<uint16_t>(i), ' ', "N", "a.com", "");
  const std::string max_used =
      "CFG/line#38, MAX number of entries already used: ignore further "
      "entries\n";
  auto told = [](int line, size_t bytes) {
    return "1 entries (ROM:0+EXM:0+DOS:1) registered, 0 icons registered\n"
           "kivro: KIVRO.CFG ends at the Ctrl-Z on line 0" +
           std::to_string(line) + "; the " + std::to_string(bytes) +
           " bytes after it are not read\n";
  };
  auto told_past = [](int line, size_t bytes) {
    return "1 entries (ROM:0+EXM:0+DOS:1) registered, 0 icons registered\n"
           "kivro: KIVRO.CFG ends at the Ctrl-Z on line 0" +
           std::to_string(line) + "; the " + std::to_string(bytes) +
           " bytes after it are not read, and only the first 65535 of them "
           "were looked at\n";
  };
  // `n` bytes of line ends and Ctrl-Z, ending in a line end.
  auto blank = [](size_t n) {
    std::string b(n, '\x1a');
    for (size_t i = n % 2; i + 1 < n; i += 2) b.replace(i, 2, "\r\n");
    return b;
  };
  const struct {
    std::string what;
    std::string cfg;
    std::string out;  // after the banner
  } cases[] = {
      {"a Ctrl-Z line after line 10", ten + "\x1a\r\n" + ten, refused(11)},
      {"a Ctrl-Z ending a line", ok.substr(0, 40) + "\x1a\r\n" + ok,
       refused(1)},
      {"a Ctrl-Z before an entry line's code", ok + "\x1a" + ok, refused(2)},
      {"padding, then entry lines", ok + "\x1a\x1a\r\n\r\n" + ok,
       refused(2)},
      {"a line of four digits", ok + "\x1a\r\nABCD\r\n", refused(2)},
      {"an entry line far behind the mark",
       ok + "\x1a\r\n" + kt::dos("; " + std::string(600, 'n') + "\n") + ok,
       refused(2)},
      {"no entry line before the mark", "\x1a\r\n" + ok, refused(1)},
      // However many entry lines come before the mark.
      {"38 entry lines before the mark", full + "\x1a\r\n" + ok, refused(39)},
      {"38 entry lines, the mark ending a line",
       full + "; a note\x1a\r\n" + ok, max_used + refused(39)},
      {"40 entry lines before the mark",
       full + ok + kt::dos("\n") + ok + "\x1a" + ok,
       max_used + refused(42)},
      // What follows the mark is looked at for its first 65,535 bytes.
      {"an entry line at the end of what is looked at",
       ok + "\x1a" + blank(65530) + ok, refused(2)},
      {"an entry line past what is looked at",
       ok + "\x1a" + blank(65535) + ok,
       told_past(2, 65535 + ok.size())},
      // No entry line: told after the menu is built.
      {"digits after a Ctrl-Z inside a line",
       ok.substr(0, 40) + "\x1a" + "1234 P N\r\n", told(1, 10)},
      {"four digits that end the file", ok + "\x1a\r\nABCD", told(2, 6)},
      {"three digits", ok + "\x1a\r\nABC x\r\n", told(2, 9)},
      {"38 entry lines, then notes after the mark",
       full + "\x1a\r\n; gone\r\n",
       "38 entries (ROM:0+EXM:0+DOS:38) registered, 0 icons registered\n"
       "kivro: KIVRO.CFG ends at the Ctrl-Z on line 39; the 10 bytes after "
       "it are not read\n"},
  };
  for (const auto& c : cases) {
    kt::Tree tree;
    tree.write(DAT, "the old menu");
    tree.write(TMP, "a leftover");
    kt::Run run = set(tree, c.cfg);
    EXPECT_EQ(run.out, kt::BANNER + c.out) << c.what;
    const bool refusal = c.out.find("errno=22") != std::string::npos;
    EXPECT_EQ(run.status, refusal ? EINVAL : 0) << c.what;
    if (!refusal) continue;
    EXPECT_EQ(tree.read(DAT), "the old menu") << c.what;
    EXPECT_EQ(tree.read(TMP), "a leftover") << c.what;
    EXPECT_EQ(tree.list("C/_DAT"),
              (std::vector<std::string>{"APPMGR.DAT", "APPMGR.TMP"}))
        << c.what;
    EXPECT_TRUE(tree.list("A").empty()) << c.what;
  }
}

// What follows an end mark costs the same whatever its size: a sparse
// tail of 1 TB is looked at for its first 65,535 bytes, as one of 1 MB
// is, and the note says both how many bytes are not read and how many
// were looked at.
TEST(SetScan, AHugeTailAfterTheEndMarkCostsNoMoreThanASmallOne) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "DOSBox's drives hold no sparse files";
  if (kt::ON_WINDOWS) GTEST_SKIP() << "needs a sparse file of 1 TB";
  const std::string ok = cfg_line(0x1000, ' ', "N", "a.com", "");
  double seconds[2] = {0, 0};
  int k = 0;
  for (unsigned long long size : {1ULL << 20, 1ULL << 40}) {
    kt::Tree tree;
    tree.write("KIVRO.CFG", ok + "\x1a");
    std::error_code ec;
    std::filesystem::resize_file(tree.path("KIVRO.CFG"), size, ec);
    if (ec) GTEST_SKIP() << "no sparse file of " << size << " bytes here";
    const auto start = std::chrono::steady_clock::now();
    kt::Run run = kt::run_kivro(tree, {"SET"});
    seconds[k++] = std::chrono::duration<double>(
                       std::chrono::steady_clock::now() - start)
                       .count();
    EXPECT_EQ(run.status, 0) << size;
    EXPECT_EQ(run.out,
              kt::BANNER + summary(1, 0, 0, 0) +
                  "kivro: KIVRO.CFG ends at the Ctrl-Z on line 02; the " +
                  std::to_string(size - ok.size() - 1) +
                  " bytes after it are not read, and only the first 65535 "
                  "of them were looked at\n")
        << size;
    EXPECT_EQ(tree.read(DAT)[2], 1) << size;
  }
  EXPECT_LT(seconds[1], seconds[0] + 1.0) << seconds[0] << " s, then " << seconds[1];
}

std::string lf_only(const std::string& cfg) {
  std::string r;
  for (char c : cfg)
    if (c != '\r') r += c;
  return r;
}

TEST(SetEdited, ConfigurationsAsPeopleEditThem) {
  const std::string cal = cfg_line(0x4100, 'P', "&Calendar",
                                   "C:\\BIN\\CAL.EXM ic.icn", "month view");
  const std::string memo = cfg_line(0xB800, ' ', "", "memo", "notes");
  const std::string prog = cfg_line(0x0001, 'S', "Tool", "c:\\tool.com", "");
  const std::string menu = dos("=== my menu\n") + cal + memo + prog;
  const struct {
    std::string what;
    std::string cfg;
    std::string same_as;   // the configuration it must SET exactly like
    std::string messages;  // printed before the summary
  } cases[] = {
      {"trailing spaces trimmed", kt::trimmed(menu), menu, ""},
      {"trimmed, LF line ends", lf_only(kt::trimmed(menu)), menu, ""},
      {"byte-order mark", "\xEF\xBB\xBF" + cal + memo, cal + memo, ""},
      {"byte-order mark, trimmed", "\xEF\xBB\xBF" + kt::trimmed(cal + memo),
       cal + memo, ""},
      {"line ending at column 86", cal.substr(0, 85) + "\r\n" + memo,
       cfg_line(0x4100, 'P', "&Calendar", "C:\\BIN\\CAL.EXM ic.icn", "") +
           memo,
       ""},
      {"four digits alone", dos("4100\n") + memo,
       cfg_line(0x4100, ' ', "", "", "") + memo, ""},
  };
  for (const auto& c : cases) {
    kt::Tree tree;
    tree.write("ic.icn", kt::icon(3));
    kt::Run run = set(tree, c.cfg);
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.out.substr(0, kt::BANNER.size() + c.messages.size()),
              kt::BANNER + c.messages)
        << c.what;
    if (c.same_as.empty()) continue;
    kt::Tree want;
    want.write("ic.icn", kt::icon(3));
    kt::Run ref = set(want, c.same_as);
    ASSERT_EQ(ref.status, 0);
    EXPECT_EQ(run.out, ref.out) << c.what;
    EXPECT_TRUE(tree.read(DAT) == want.read(DAT)) << c.what;
    EXPECT_EQ(tree.read(LIST_C), want.read(LIST_C)) << c.what;
  }
}

// Line numbers count on past any 16-bit figure, for every kind of line
// passed on the way.
TEST(SetScan, LineNumbersNeverWrap) {
  const std::string entry = cfg_line(0x1, 'q', "N", "a.com", "");
  std::string notes;
  for (int i = 0; i < 65540; ++i) notes += i % 2 ? "\r\n" : "; n\r\n";
  kt::Tree tree;
  kt::Run run = set(tree, notes + entry);
  EXPECT_EQ(run.out, kt::BANNER +
                         "CFG/line#65541 ERROR: value 'q'(71h) for option "
                         "column is not 'P'/'S'/' '\n" +
                         summary(1, 0, 0, 0));
}

// Every upper-case letter becomes lower case in the path (and the name
// list), and every lower-case one stays.
TEST(SetEntry, PathHoldingEveryLetter) {
  const std::string upper = "C:\\ABCDEFGHIJKLMNOPQRSTUVWXYZ.EXM";
  const std::string lower = "c:\\abcdefghijklmnopqrstuvwxyz.exm";
  for (const std::string& path : {upper, lower}) {
    kt::Tree tree;
    kt::Run run = set(tree, cfg_line(0x7, ' ', "Az", path, ""));
    EXPECT_EQ(run.status, 0);
    expect_record(record(tree.read(DAT), 0),
                  {18, 0x7, 20, 0x000A, 0, "Az", lower, ""}, path);
    EXPECT_EQ(tree.read(LIST_C), lower + ",0007,Az\r\n");
  }
}

// `text` padded to the comment's end and the column after it.
std::string padded_line(const std::string& text) {
  std::string l = text;
  if (l.size() < 111) l.append(111 - l.size(), ' ');
  return l + "\r\n";
}

const std::string TAB_NOTE = " the fields are counted in characters, so "
                             "those after it are out of place\n";

// Slips that still install, each said with its line: a tab past the
// comment's columns, a word that is no built-in key and no program file,
// a name or a comment typed over the separator after it. Each entry is
// built as the columns say.
TEST(SetEdited, SlipsThatStillInstallAreSaid) {
  const struct {
    std::string what;
    std::string cfg;
    std::string messages;
    kt::Record record;
  } cases[] = {
      {"a tab after the comment's columns is past them",
       cfg_line(0x0006, 'P', "Tool", "c:\\tool.com", "").substr(0, 111) +
           "\tmine\r\n",
       "",
       {18, 0xC200, -1, 1, 0, "Tool", "c:\\tool.com", ""}},
      {"a mistyped key", cfg_line(0xAE00, 'P', "&Setup", "SETUPP", ""),
       "CFG/line#01: 'SETUPP' is neither a built-in application nor a "
       "program file: installed as a DOS program\n",
       {18, 0xC200, -1, 1, 0, "&Setup", "setupp", ""}},
      {"a program without its extension, with an icon",
       cfg_line(0x0001, ' ', "Ed", "Edit ic.icn", ""),
       "CFG/line#01: 'Edit' is neither a built-in application nor a "
       "program file: installed as a DOS program\n",
       {16, 0xC200, -1, 0, -1, "Ed", "edit", ""}},
      // Typed over its separator, the path still at column 23.
      {"a name of 15 characters",
       padded_line("0002 P Fifteen chars!!c:\\f.com"),
       "CFG/line#01: the name is longer than 14 characters: 'Fifteen "
       "chars!' is kept\n",
       {18, 0xC200, -1, 1, 0, "Fifteen chars!", "c:\\f.com", ""}},
      {"a comment of 25 characters",
       cfg_line(0x0003, 'P', "C", "c.com", "a comment of 25 character"),
       "CFG/line#01: the comment is longer than 24 characters: 'a comment "
       "of 25 characte' is kept\n",
       {18, 0xC200, -1, 1, 0, "C", "c.com", "a comment of 25 characte"}},
      {"a long name and a long comment",
       padded_line("0003 P Fifteen chars!!c.com" + std::string(58, ' ') +
                   " a comment of 25 character"),
       "CFG/line#01: the name is longer than 14 characters: 'Fifteen "
       "chars!' is kept\n"
       "CFG/line#01: the comment is longer than 24 characters: 'a comment "
       "of 25 characte' is kept\n",
       {18, 0xC200, -1, 1, 0, "Fifteen chars!", "c.com",
        "a comment of 25 characte"}},
  };
  for (const auto& c : cases) {
    kt::Tree tree;
    tree.write("ic.icn", kt::icon(1));
    kt::Run run = set(tree, c.cfg);
    const int icons = c.record.icon_id != 0 ? 1 : 0;
    EXPECT_EQ(run.out, kt::BANNER + c.messages + summary(1, 0, 0, icons))
        << c.what;
    EXPECT_EQ(run.status, 0) << c.what;
    expect_record(record(tree.read(DAT), 0), c.record, c.what);
  }
}

// Lines SET would build other than written: each is said as it is read,
// then SET refuses the file before it makes anything, counting them, with
// a word on tabs when one was among them.
TEST(SetRefused, LinesBuiltOtherThanWrittenInstallNothing) {
  const std::string ok = cfg_line(0x1000, ' ', "N", "a.com", "");
  const std::string cal = cfg_line(0x4100, 'P', "&Calendar",
                                   "C:\\BIN\\CAL.EXM ic.icn", "month view");
  auto with = [](std::string line, size_t column, char c) {
    line[column - 1] = c;
    return line;
  };
  const struct {
    std::string what;
    std::string cfg;
    std::string messages;
    int lines;
  } cases[] = {
      {"a tab between name and path",
       padded_line("0005 P Editor\tc:\\dos\\edit.com"),
       "CFG/line#01: a tab in column 14:" + TAB_NOTE +
           "CFG/line#01: column 22 holds 'e'(65h), not a space: fields out "
           "of place\n",
       1},
      {"two tabs: the first is named", padded_line("0005 P Ed\t\tc:\\e.com"),
       "CFG/line#01: a tab in column 10:" + TAB_NOTE, 1},
      {"a tab in the comment only",
       cfg_line(0x0006, 'P', "Tool", "c:\\tool.com", "two\twords"),
       "CFG/line#01: a tab in column 90:" + TAB_NOTE, 1},
      {"a tab in a full name", padded_line("0004 P Tab\tnamelongerXc:\\x.com"),
       "CFG/line#01: a tab in column 11:" + TAB_NOTE +
           "CFG/line#01: column 22 holds 'X'(58h), not a space: fields out "
           "of place\n",
       1},
      {"a tab for a space", with(cal, 5, '\t'),
       "CFG/line#01: a tab in column 5:" + TAB_NOTE +
           "CFG/line#01: column 5 holds '?'(09h), not a space: fields out of "
           "place\n",
       1},
      // Each separator on its own, and all of them, each said.
      {"column 5", with(ok, 5, 'x'),
       "CFG/line#01: column 5 holds 'x'(78h), not a space: fields out of "
       "place\n",
       1},
      {"column 7", with(ok, 7, 'x'),
       "CFG/line#01: column 7 holds 'x'(78h), not a space: fields out of "
       "place\n",
       1},
      {"column 22 after a short name",
       padded_line("0004 P Short         Xc:\\x.com"),
       "CFG/line#01: column 22 holds 'X'(58h), not a space: fields out of "
       "place\n",
       1},
      {"column 86", with(ok, 86, 'x'),
       "CFG/line#01: column 86 holds 'x'(78h), not a space: fields out of "
       "place\n",
       1},
      // Text in column 86 moved the comment: one of 25 characters after
      // it is no long comment.
      {"column 86 and a comment over column 111",
       with(cfg_line(0x1000, ' ', "N", "a.com", "a comment of 25 character"),
            86, 'x'),
       "CFG/line#01: column 86 holds 'x'(78h), not a space: fields out of "
       "place\n"
       "CFG/line#01: column 111 holds 'r'(72h), not a space: fields out of "
       "place\n",
       1},
      {"every separator",
       with(with(with(with(with(ok, 5, 'a'), 7, 'b'), 22, 'c'), 86, 'd'), 111,
            'e'),
       "CFG/line#01: column 5 holds 'a'(61h), not a space: fields out of "
       "place\n"
       "CFG/line#01: column 7 holds 'b'(62h), not a space: fields out of "
       "place\n"
       "CFG/line#01: column 22 holds 'c'(63h), not a space: fields out of "
       "place\n"
       "CFG/line#01: column 86 holds 'd'(64h), not a space: fields out of "
       "place\n"
       "CFG/line#01: column 111 holds 'e'(65h), not a space: fields out of "
       "place\n",
       1},
      // A name of 15 characters inserted: every column after it moves.
      {"a name of 15 characters inserted",
       cfg_line(0x0002, 'P', "Fifteen chars!!", "c:\\f.com", ""),
       "CFG/line#01: column 22 holds '!'(21h), not a space: fields out of "
       "place\n"
       "CFG/line#01: the path begins at column 24, not 23: fields out of "
       "place\n",
       1},
      // Characters deleted from the name: the path and the comment move
      // left, the path into the name's columns.
      {"a run deleted from the name", cal.substr(0, 11) + cal.substr(16),
       "CFG/line#01: column 22 holds 'I'(49h), not a space: fields out of "
       "place\n"
       "CFG/line#01: column 86 holds 'h'(68h), not a space: fields out of "
       "place\n",
       1},
      {"exactly the name's padding deleted", cal.substr(0, 16) + cal.substr(21),
       "CFG/line#01: column 22 holds 'I'(49h), not a space: fields out of "
       "place\n"
       "CFG/line#01: column 86 holds 'h'(68h), not a space: fields out of "
       "place\n",
       1},
      {"a key after a space",
       [] {
         std::string l = cfg_line(0xB800, ' ', "", "memo", "");
         return l.erase(85, 1).insert(22, " ");
       }(),
       "CFG/line#01: the path begins at column 24, not 23: fields out of "
       "place\n",
       1},
      {"a mistyped key after a space",
       [] {
         std::string l = cfg_line(0xB800, ' ', "", "memoo", "");
         return l.erase(85, 1).insert(22, " ");
       }(),
       "CFG/line#01: the path begins at column 24, not 23: fields out of "
       "place\n"
       "CFG/line#01: 'memoo' is neither a built-in application nor a "
       "program file: installed as a DOS program\n",
       1},
      {"a code typed with a letter", "4g00" + ok.substr(4) + ok,
       "CFG/line#01: '4g00' is not a code of four hex digits: line "
       "ignored\n",
       1},
      // An entry line shifted right, whatever its digits.
      {"a code without a decimal digit after a space", " FACE" + ok.substr(4),
       "CFG/line#01: ' FAC' is not a code of four hex digits: line "
       "ignored\n",
       1},
      // Shifted so far that its first columns fall as an entry line's do.
      {"a code after eight spaces",
       std::string(8, ' ') + cfg_line(0x0100, 'P', "Memo 1 Pad", "memo", ""),
       "CFG/line#01: '    ' is not a code of four hex digits: line "
       "ignored\n",
       1},
      {"a code after a tab", "\tFACE" + ok.substr(4) + ok,
       "CFG/line#01: '?FAC' is not a code of four hex digits: line "
       "ignored\n",
       1},
      {"lines counted, notes between them",
       with(ok, 5, 'x') + kt::dos("; a note\n") + " " + ok + ok +
           with(ok, 86, 'y'),
       "CFG/line#01: column 5 holds 'x'(78h), not a space: fields out of "
       "place\n"
       "CFG/line#03: ' 100' is not a code of four hex digits: line "
       "ignored\n"
       "CFG/line#05: column 86 holds 'y'(79h), not a space: fields out of "
       "place\n",
       3},
  };
  for (const auto& c : cases) {
    MenuInPlace m;
    m.tree.write("ic.icn", kt::icon(1));
    kt::Run run = set(m.tree, c.cfg);
    EXPECT_EQ(run.out, kt::BANNER + c.messages +
                           refusal(c.lines, c.cfg.find('\t') !=
                                                std::string::npos))
        << c.what;
    EXPECT_EQ(run.status, EINVAL) << c.what;
    m.expect_unchanged(c.what);
  }
}

// A note that merely begins with a number, or that falls on an entry
// line's columns after a mark no code begins with, is said and installs.
TEST(SetRefused, NotesThatBeginWithANumberStillInstall) {
  const std::string ok = cfg_line(0x1000, ' ', "N", "a.com", "");
  std::string prose = "; of   card" + std::string(11, ' ') + "and more words";
  const struct {
    std::string note, messages;
  } cases[] = {
      {"12 apples", "CFG/line#01: '12 a' is not a code of four hex digits: "
                    "line ignored\n"},
      {"  2024 plan", "CFG/line#01: '  20' is not a code of four hex "
                      "digits: line ignored\n"},
      {"\t7 days", "CFG/line#01: '?7 d' is not a code of four hex digits: "
                   "line ignored\n"},
      {"; FACE P  &Game", ""},
      {prose, "CFG/line#01: '; of' is not a code of four hex digits: line "
              "ignored\n"},
  };
  for (const auto& c : cases) {
    kt::Tree tree;
    kt::Run run = set(tree, kt::dos(c.note + "\n") + ok);
    EXPECT_EQ(run.out, kt::BANNER + c.messages + summary(1, 0, 0, 0)) << c.note;
    EXPECT_EQ(run.status, 0) << c.note;
  }
}

// The bundled example after an editor turned its runs of spaces into
// tabs: every line is said, the file refused, and nothing in either drive
// changes; turned back into spaces it installs.
TEST(SetRefused, RetabbedExampleChangesNothing) {
  MenuInPlace m;
  m.tree.mkdir("icons");
  for (const char* i : {"box", "disc", "diamond", "cross"}) {
    std::string name = std::string("icons/") + i + ".icn";
    m.tree.write(name, kt::example_file(name));
  }
  // As unexpand -a does it: a run of two or more spaces that ends at a
  // tab stop becomes a tab, line ends CR LF as before.
  std::string retabbed, line;
  for (char c : kt::example_file("KIVRO.CFG")) {
    if (c == '\r') continue;
    if (c != '\n') {
      line += c;
      continue;
    }
    std::string out;
    size_t col = 0, spaces = 0;
    for (char d : line) {
      ++col;
      if (d == ' ') {
        ++spaces;
        if (col % 8 == 0) {
          out += spaces >= 2 ? std::string("\t") : std::string(" ");
          spaces = 0;
        }
        continue;
      }
      out.append(spaces, ' ');
      spaces = 0;
      out += d;
    }
    out.append(spaces, ' ');
    retabbed += out + "\r\n";
    line.clear();
  }
  ASSERT_NE(retabbed, kt::example_file("KIVRO.CFG"));
  kt::Run run = set(m.tree, retabbed);
  EXPECT_EQ(run.status, EINVAL) << run.out;
  const std::string tail = refusal(21, true);
  EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), tail.size())),
            tail);
  EXPECT_EQ(run.out.find(" registered"), std::string::npos) << run.out;
  m.expect_unchanged("retabbed");
  run = set(m.tree, kt::example_file("KIVRO.CFG"));
  EXPECT_EQ(run.status, 0) << run.out;
}

TEST(SetEdited, FourDigitLineIsABlankEntry) {
  kt::Tree tree;
  kt::Run run = set(tree, dos("ABCD\n"));
  EXPECT_EQ(run.out, kt::BANNER + summary(1, 0, 0, 0));
  expect_record(record(tree.read(DAT), 0),
                {18, 0xABCD, -1, 0, 0, "", "", ""}, "four digits");
}

TEST(SetLimits, EntryLinesBeyond38) {
  struct LimitCase {
    int lines;
    bool comment_after;
    bool message;
    int message_line;
  } cases[] = {
      {38, false, false, 0}, {38, true, true, 38}, {40, false, true, 38},
      {256, false, true, 38}, {300, false, true, 38},
  };
  for (const LimitCase& c : cases) {
    std::string cfg;
    for (int i = 0; i < c.lines; ++i)
      cfg += cfg_line(static_cast<uint16_t>(i), ' ', "n", "dos", "");
    if (c.comment_after) cfg += dos("; end\n");
    kt::Tree tree;
    kt::Run run = set(tree, cfg);
    std::string msg =
        c.message ? "CFG/line#" + std::to_string(c.message_line) +
                        ", MAX number of entries already used: ignore "
                        "further entries\n"
                  : "";
    EXPECT_EQ(run.out, kt::BANNER + msg + summary(38, 38, 0, 0)) << c.lines;
    std::string dat = tree.read(DAT);
    ASSERT_EQ(dat.size(), 4374u);
    EXPECT_EQ(dat[2], 38) << c.lines;
    EXPECT_EQ(kt::word_at(dat, 3 + 115 * 37 + 3), 37);  // last slot: line 38
  }
}

TEST(SetLimits, TwentiethExmAndTwentyThirdIcon) {
  std::string cfg;
  for (int i = 0; i < 20; ++i)
    cfg += cfg_line(static_cast<uint16_t>(0x100 + i), ' ', "e",
                    "c:\\p" + std::to_string(i) + ".exm", "");
  for (int i = 0; i < 23; ++i)
    cfg += cfg_line(1, ' ', "i", "x.com i" + std::to_string(i) + ".icn", "");
  // 43 lines would pass the 38-entry limit: the two limits run apart.
  kt::Tree exm_tree;
  kt::Run run = set(exm_tree, cfg.substr(0, 20 * 113));
  EXPECT_EQ(run.out, kt::BANNER +
                         "CFG/line#20, MAX number of EXM entries already "
                         "used: ignored\n" +
                         summary(20, 0, 19, 0));
  std::string dat = exm_tree.read(DAT);
  expect_record(record(dat, 18), {18, 0x112, 38, 0x000A, 0, "e", "c:\\p18.exm", ""},
                "19th");
  expect_record(record(dat, 19), {18, 0xC200, -1, 0x000A, 0, "e", "c:\\p19.exm", ""},
                "20th");
  std::string list = exm_tree.read(LIST_C);
  EXPECT_EQ(list.substr(0, 22), "c:\\p0.exm,0100,e\r\nc:\\p");
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 19);

  kt::Tree icon_tree;
  for (int i = 0; i < 23; ++i)
    icon_tree.write("i" + std::to_string(i) + ".icn", kt::icon(i));
  run = set(icon_tree, cfg.substr(20 * 113));
  EXPECT_EQ(run.out, kt::BANNER +
                         "CFG/line#23: ICON room exhausted: reset to VAZAZA "
                         "ICON\n" +
                         summary(23, 0, 0, 22));
  dat = icon_tree.read(DAT);
  ASSERT_EQ(dat.size(), 4374u + 22 * 200);
  expect_record(record(dat, 21), {16, 0xC200, -1, 0, -22, "i", "x.com", ""},
                "22nd");
  expect_record(record(dat, 22), {18, 0xC200, -1, 0, 0, "i", "x.com", ""},
                "23rd");
  for (int k = 0; k < 22; ++k)
    EXPECT_EQ(dat.substr(4374 + 200 * k, 200), kt::icon(k)) << k;
}

}  // namespace

namespace {

// A small menu whose data file and name lists are checked byte for byte.
TEST(SetBytes, SmallMenuExactly) {
  kt::Tree tree;
  tree.write("a.icn", kt::icon(1));
  tree.mkdir("icons");
  tree.write("icons/b.icn", kt::icon(2) + "more than 200 bytes");
  std::string cfg = dos("; my menu\n") +
                    cfg_line(0xAE00, 'P', "", "setup", "first") +
                    cfg_line(0x00FF, ' ', "Tool", "C:\\BIN\\TOOL.EXM a.icn",
                             "exm") +
                    cfg_line(0x0100, 'S', "Card", "A:\\CARD.EXM", "") +
                    cfg_line(0x1234, ' ', "Edit", "c:\\dos\\edit.com icons\\b.icn",
                             "") +
                    cfg_line(0x1234, ' ', "Again", "x.com a.icn", "") +
                    "1111 P Rest           y.com" + std::string(59, ' ') +
                    "comment 24 characters..." + "IGNORED\r\n";
  kt::Run run = set(tree, cfg);
  // The rest behind the comment is no part of it: it is told, and dropped.
  EXPECT_EQ(run.out, kt::BANNER +
                         "CFG/line#07: the comment is longer than 24 "
                         "characters: 'comment 24 characters...' is kept\n" +
                         summary(6, 1, 2, 2));
  EXPECT_EQ(run.status, 0);
  std::string want = kt::data_file(
      {{0, 0xAE00, 13, 0x0001, 0, "&Setup", "", "first"},
       {18 - 2, 0x00FF, 20, 0x000A, -1, "Tool", "c:\\bin\\tool.exm", "exm"},
       {18, 0x0100, 21, 0x001B, 0, "Card", "a:\\card.exm", ""},
       {16, 0xC200, -1, 0, -2, "Edit", "c:\\dos\\edit.com", ""},
       {16, 0xC200, -1, 0, -1, "Again", "x.com", ""},
       {18, 0xC200, -1, 0x0001, 0, "Rest", "y.com", "comment 24 characters..."}},
      {kt::icon(1), kt::icon(2)});
  EXPECT_EQ(tree.read(DAT), want);
  EXPECT_EQ(tree.read(LIST_C), "c:\\bin\\tool.exm,00FF,Tool\r\n");
  EXPECT_EQ(tree.read(LIST_A), "a:\\card.exm,0100,Card\r\n");
  EXPECT_FALSE(tree.exists(TMP));
  EXPECT_FALSE(tree.exists(BAK));  // there was no old data file to keep
}

// A KIVRO.CFG without an entry line (a wrong or empty file, UTF-16
// without its mark) would install an empty menu: refused, the menu in
// place and its backup untouched.
TEST(SetFailures, NoEntryLineInstallsNothing) {
  const std::string utf16 = std::string("0\0" "1\0" "0\0" "0\0", 8);
  for (const std::string& cfg : {std::string(), dos("; nothing\n"), utf16}) {
    kt::Tree tree;
    tree.write(DAT, "the old menu");
    tree.write(BAK, "the older menu");
    kt::Run run = set(tree, cfg);
    EXPECT_EQ(run.out, kt::BANNER + NO_ENTRY_LINE);
    EXPECT_EQ(run.status, EINVAL);
    EXPECT_EQ(tree.list("C/_DAT"),
              (std::vector<std::string>{"APPMGR.BAK", "APPMGR.DAT"}));
    EXPECT_EQ(tree.read(DAT), "the old menu");
    EXPECT_EQ(tree.list("A"), std::vector<std::string>{});
  }
}

// What a record holds depends on its own line only: text SET ignores,
// and whatever the line before it held, change no byte.
TEST(SetBytes, IgnoredTextChangesNoByte) {
  std::string plain = cfg_line(0x1, ' ', "A", "c:\\a.exm i.icn", "") +
                      cfg_line(0x2, ' ', "B", "", "") +
                      cfg_line(0x3, ' ', "C", "c.com", "");
  std::string noisy = dos("; comment\n") +
                      cfg_line(0x1, ' ', "A", "c:\\a.exm  i.icn more words", "") +
                      dos("\n") + cfg_line(0x2, ' ', "B", "", "");
  noisy.insert(noisy.size() - 2, "trailing text");
  noisy += cfg_line(0x3, ' ', "C", "c.com", "") + "; end";
  kt::Tree a, b;
  a.write("i.icn", kt::icon(0));
  b.write("i.icn", kt::icon(0));
  set(a, plain);
  set(b, noisy);
  std::string da = a.read(DAT);
  EXPECT_EQ(da, b.read(DAT));
  kt::Record blank = record(da, 1);
  EXPECT_EQ(blank.app_id, -1);  // not the EXM number of the line before
  EXPECT_EQ(blank.code, 0x2);
}

TEST(SetBytes, LongerLeftoverTmpLeavesNoBytesBehind) {
  kt::Tree tree;
  tree.write(TMP, std::string(10000, '\xEE'));
  set(tree, cfg_line(0x1, ' ', "A", "a.com", ""));
  std::string dat = tree.read(DAT);
  EXPECT_EQ(dat.size(), 4374u);
  EXPECT_EQ(dat.substr(3 + 115), std::string(4374 - 3 - 115, '\0'));
}

TEST(SetIcons, UnreadableIconKeepsLaterBlocksInTheirSlots) {
  kt::Tree tree;
  tree.write("short.icn", "ten bytes!");
  tree.write("empty.icn", "");
  tree.mkdir("dir.icn");
  tree.write("good.icn", kt::icon(7));
  std::string cfg = cfg_line(1, ' ', "m", "a.com missing.icn", "") +
                    cfg_line(1, ' ', "s", "b.com short.icn", "") +
                    cfg_line(1, ' ', "e", "c.com empty.icn", "") +
                    cfg_line(1, ' ', "d", "d.com dir.icn", "") +
                    cfg_line(1, ' ', "g", "e.com good.icn", "") +
                    cfg_line(1, ' ', "r", "setup good.icn", "") +
                    cfg_line(1, ' ', "r", "dos other.icn", "");
  tree.write("other.icn", kt::icon(8));
  kt::Run run = set(tree, cfg);
  EXPECT_EQ(run.out,
            kt::BANNER + "7 entries (ROM:2+EXM:0+DOS:5) registered,\n" +
                "iconfile (missing.icn) open fail, errno=2 (No such file or "
                "directory)\n"
                "set_icon: could not read ICON, 10bytes read, " +
                kt::errno_text(EIO) +
                "\n"
                "set_icon: could not read ICON, 0bytes read, " +
                kt::errno_text(EIO) + "\n" +
                // A folder opens on POSIX and fails the read; Windows
                // and DOS refuse to open it, with the same number.
                (kt::ON_WINDOWS || kt::DOS_EDITION
                     ? "iconfile (dir.icn) open fail, " + kt::errno_text(EISDIR)
                     : "set_icon: could not read ICON, -1bytes read, " +
                           kt::errno_text(EISDIR)) +
                "\n6 icons registered\n" + kt::partly_installed(ENOENT));
  // The first of them is the run's status: installed, but not all of it
  // as written.
  EXPECT_EQ(run.status, ENOENT);
  std::string dat = tree.read(DAT);
  ASSERT_EQ(dat.size(), 4374u + 6 * 200);
  std::string zeros(200, '\0');
  EXPECT_EQ(dat.substr(4374, 800), zeros + zeros + zeros + zeros);
  EXPECT_EQ(dat.substr(4374 + 800, 200), kt::icon(7));  // still slot 4
  // A built-in line's icon takes a slot and a block, the entry none.
  EXPECT_EQ(dat.substr(4374 + 1000, 200), kt::icon(8));
  EXPECT_EQ(record(dat, 4).icon_id, -5);
  EXPECT_EQ(record(dat, 5).icon_id, 0);
  EXPECT_EQ(record(dat, 6).icon_id, 0);
}

TEST(SetIcons, SameNameSharesASlotAndCaseCounts) {
  kt::Tree tree;
  tree.write("a.icn", kt::icon(1));
  tree.write("b.icn", kt::icon(2));
  kt::Run run = set(tree, cfg_line(1, ' ', "", "x.com a.icn", "") +
                              cfg_line(1, ' ', "", "y.com b.icn", "") +
                              cfg_line(1, ' ', "", "z.com a.icn", "") +
                              cfg_line(1, ' ', "", "w.com A.ICN", ""));
  EXPECT_EQ(run.out, kt::BANNER + summary(4, 0, 0, 3));
  std::string dat = tree.read(DAT);
  EXPECT_EQ(record(dat, 0).icon_id, -1);
  EXPECT_EQ(record(dat, 1).icon_id, -2);
  EXPECT_EQ(record(dat, 2).icon_id, -1);
  EXPECT_EQ(record(dat, 3).icon_id, -3);
  // A.ICN is its own slot; on disk it is found as a.icn, as DOS would.
  EXPECT_EQ(dat.substr(4374), kt::icon(1) + kt::icon(2) + kt::icon(1));
}

TEST(SetInstall, OldFileBecomesBackupAndOlderBackupGoes) {
  kt::Tree tree;
  tree.write(DAT, "old data");
  tree.write(BAK, "older data");
  kt::Run run = set(tree, cfg_line(1, ' ', "A", "a.com", ""));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(tree.read(BAK), "old data");
  EXPECT_EQ(tree.read(DAT).size(), 4374u);
  EXPECT_EQ(tree.list("C/_DAT"),
            (std::vector<std::string>{"APNAME.LST", "APPMGR.BAK", "APPMGR.DAT"}));
  run = set(tree, cfg_line(1, ' ', "A", "a.com", "") +
                      cfg_line(2, ' ', "B", "b.com", ""));
  EXPECT_EQ(tree.read(BAK).size(), 4374u);
  EXPECT_EQ(tree.read(BAK)[2], 1);
  EXPECT_EQ(tree.read(DAT)[2], 2);
}

// A SET that builds the menu in place (run twice, or after an edit undone)
// keeps APPMGR.DAT and the backup of the menu before it; a name list that
// differs from its new lines is written all the same.
// The message names the backup only where there is one.
TEST(SetInstall, SameMenuAgainKeepsTheBackup) {
  for (const bool with_backup : {true, false}) {
    kt::Tree tree;
    if (with_backup) tree.write(BAK, "older data");
    const std::string cfg = cfg_line(1, ' ', "A", "c:\\a.exm", "");
    ASSERT_EQ(set(tree, cfg).status, 0);
    const std::string dat = tree.read(DAT);
    tree.write(LIST_C, "stale");
    kt::Run run = set(tree, cfg);
    EXPECT_EQ(run.out, kt::BANNER + summary(1, 0, 1, 0) +
                           (with_backup
                                ? "kivro: APPMGR.DAT already holds this menu: "
                                  "it and APPMGR.BAK are kept\n"
                                : "kivro: APPMGR.DAT already holds this menu: "
                                  "it is kept\n"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(tree.read(DAT), dat);
    if (with_backup) {
      EXPECT_EQ(tree.read(BAK), "older data");
    }
    EXPECT_EQ(tree.read(LIST_C), "c:\\a.exm,0001,A\r\n");
    EXPECT_EQ(tree.list("C/_DAT"),
              with_backup ? (std::vector<std::string>{"APNAME.LST", "APPMGR.BAK",
                                                      "APPMGR.DAT"})
                          : (std::vector<std::string>{"APNAME.LST", "APPMGR.DAT"}));
  }
}

// A file that would be written again with the bytes it holds stays the
// very file it is (on a card, nothing is written to it): the data file of
// a SET of the same menu and notes, and each name list whose lines are
// the same, while a list that changed is put in place.
TEST(SetInstall, FilesThatHoldTheirNewBytesStayAsTheyAre) {
  namespace fs = std::filesystem;
  kt::Tree tree;
  const std::string y = cfg_line(2, ' ', "C", "c:\\y.exm", "");
  ASSERT_EQ(set(tree, cfg_line(1, ' ', "A", "a:\\x.exm", "") + y).status, 0);
  const fs::file_time_type long_ago = fs::last_write_time(tree.path(DAT)) -
                                      std::chrono::hours(24 * 400);
  auto mark = [&] {
    for (const char* f : {DAT, LIST_C, LIST_A}) fs::last_write_time(tree.path(f), long_ago);
  };
  auto kept = [&](const char* f) { return fs::last_write_time(tree.path(f)) == long_ago; };
  mark();
  // Nothing is made, even for a moment, in either folder: a file made
  // and removed again would leave its folder changed. (A FAT folder keeps
  // no time of its changes, and Wine sets no folder's time.)
  const bool folder_times = !kt::FAT_DRIVES && !kt::ON_WINDOWS;
  if (folder_times)
    for (const char* folder : {"C/_DAT", "A"}) fs::last_write_time(tree.path(folder), long_ago);
  kt::Run run = set(tree, "; a note of my own\r\n" + cfg_line(1, ' ', "A", "a:\\x.exm", "") + y);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(kept(DAT) && kept(LIST_C) && kept(LIST_A));
  if (folder_times) {
    EXPECT_TRUE(kept("C/_DAT"));
    EXPECT_TRUE(kept("A"));
  }
  EXPECT_EQ(tree.list("C/_DAT"), (std::vector<std::string>{"APNAME.LST", "APPMGR.DAT"}));
  EXPECT_EQ(tree.list("A"), std::vector<std::string>{"APNAME.LST"});
  mark();
  run = set(tree, cfg_line(1, ' ', "A", "a:\\z.exm", "") + y);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_FALSE(kept(DAT));
  EXPECT_FALSE(kept(LIST_A));
  EXPECT_EQ(tree.read(LIST_A), "a:\\z.exm,0001,A\r\n");
  EXPECT_TRUE(kept(LIST_C));
  EXPECT_EQ(tree.read(LIST_C), "c:\\y.exm,0002,C\r\n");
  EXPECT_EQ(tree.list("C/_DAT"),
            (std::vector<std::string>{"APNAME.LST", "APPMGR.BAK", "APPMGR.DAT"}));
  EXPECT_EQ(tree.list("A"), std::vector<std::string>{"APNAME.LST"});
}

// An icon file that cannot be read is said once, and its failure is the
// run's status, whether the data file in place holds zeros in its block
// (the menu is the one in place, and kept: nothing is made) or the image
// it had (the menu differs, and is installed with zeros there).
TEST(SetInstall, AnUnreadableIconIsSaidOnceWhetherOrNotTheMenuChanges) {
  namespace fs = std::filesystem;
  for (const bool had_image : {false, true}) {
    SCOPED_TRACE(had_image ? "the block held its image" : "the block held zeros");
    kt::Tree tree;
    if (had_image) tree.write("gone.icn", kt::icon(3));
    const std::string cfg = cfg_line(1, ' ', "A", "c:\\a.exm gone.icn", "");
    ASSERT_EQ(set(tree, cfg).status, had_image ? 0 : ENOENT);
    const std::string before = tree.read(DAT);
    ASSERT_EQ(before.substr(4374), had_image ? kt::icon(3) : std::string(200, '\0'));
    if (had_image) tree.remove("gone.icn");
    const fs::file_time_type long_ago = fs::last_write_time(tree.path(DAT)) -
                                        std::chrono::hours(24 * 400);
    const bool folder_times = !kt::FAT_DRIVES && !kt::ON_WINDOWS;  // as above
    if (folder_times) fs::last_write_time(tree.path("C/_DAT"), long_ago);
    kt::Run run = set(tree, cfg);
    EXPECT_EQ(run.out, kt::BANNER + "1 entries (ROM:0+EXM:1+DOS:0) registered,\n" +
                           "iconfile (gone.icn) open fail, " + kt::errno_text(ENOENT) +
                           "\n1 icons registered\n" +
                           (had_image ? "" : "kivro: APPMGR.DAT already holds this menu: "
                                             "it is kept\n") +
                           kt::partly_installed(ENOENT));
    EXPECT_EQ(run.status, ENOENT);
    EXPECT_EQ(tree.read(DAT), before.substr(0, 4374) + std::string(200, '\0'));
    EXPECT_EQ(tree.read(LIST_C), "c:\\a.exm,0001,A\r\n");
    if (had_image) {
      EXPECT_EQ(tree.read(BAK), before);
    } else {
      EXPECT_FALSE(tree.exists(BAK));
      if (folder_times) {
        EXPECT_EQ(fs::last_write_time(tree.path("C/_DAT")), long_ago);
      }
    }
  }
}

// A SET cut off where no APPMGR.DAT stands (between DOS's two renames):
// the next SET and GET say what happened and what to do, when APPMGR.TMP
// is a whole data file, and only then; SET then builds the menu again,
// replacing whatever APPMGR.TMP held.
TEST(SetInstall, AnInterruptedSetIsSaidOfAWholeDataFileOnly) {
  const std::string said =
      "kivro: APPMGR.DAT is missing, but APPMGR.TMP holds the menu an "
      "interrupted SET built (APPMGR.BAK the one before it): rename "
      "APPMGR.TMP to APPMGR.DAT, or run SET again\n";
  const kt::Record own{16, 0xC200, -1, 0, -1, "Own", "own.com", ""};
  const kt::Record plain{18, 0xC200, -1, 0, 0, "Plain", "plain.com", ""};
  const kt::Record setup{0, 0xAE00, 13, 1, 0, "&Setup", "", ""};
  const std::string whole = kt::data_file({setup, own, plain}, {kt::icon(1)});
  std::vector<std::string> icons;
  for (int i = 0; i < 22; ++i) icons.push_back(kt::icon(i));
  kt::Record last = own;
  last.icon_id = -22;
  std::string count_39 = kt::data_file({plain}, {kt::icon(1)});
  count_39[2] = 39;
  kt::Record beyond = own;
  beyond.icon_id = -2;
  kt::Record positive = own;
  positive.icon_id = 1;
  std::string noise;
  for (int i = 0; i < 9000; ++i) noise += static_cast<char>(i * 7 + (i >> 5));
  const struct {
    std::string what;
    std::string tmp;
    bool whole;
  } cases[] = {
      {"a whole data file", whole, true},
      {"an empty menu", kt::data_file({}), true},
      {"22 icons, the last one used", kt::data_file({last}, icons), true},
      {"cut inside an icon block", whole.substr(0, whole.size() - 1), false},
      {"cut inside the slots", whole.substr(0, 2000), false},
      {"an icon block too many for SET",
       kt::data_file({plain}, std::vector<std::string>(23, kt::icon(2))), false},
      {"39 entries claimed", count_39, false},
      {"an icon number beyond its blocks",
       kt::data_file({beyond}, {kt::icon(1)}), false},
      {"a positive icon number", kt::data_file({positive}, {kt::icon(1)}),
       false},
      {"9,000 bytes of noise", noise, false},
      {"a few words", "the new menu", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    kt::Tree tree;
    tree.write(TMP, c.tmp);
    tree.write(BAK, "the old menu");
    const std::string note = c.whole ? said : "";
    kt::Run run = kt::run_kivro(tree, {"GET"});
    EXPECT_EQ(run.out, kt::BANNER + "cvtap: could not open APPMGR.DAT, " +
                           kt::errno_text(ENOENT) + "\n" + note)
        << c.what;
    EXPECT_EQ(run.status, ENOENT) << c.what;
    EXPECT_EQ(tree.read(TMP), c.tmp) << c.what;
    tree.remove("KIVRO.CFG");
    run = set(tree, cfg_line(1, ' ', "A", "a.com", ""));
    EXPECT_EQ(run.out, kt::BANNER + note + summary(1, 0, 0, 0)) << c.what;
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(tree.read(DAT).size(), 4374u) << c.what;
    EXPECT_EQ(tree.read(BAK), "the old menu") << c.what;
    EXPECT_FALSE(tree.exists(TMP)) << c.what;
  }
}

TEST(SetInstall, NamesFoundWhateverTheirCase) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs a file system that keeps the case of names";
  // The drive folders in lower case too where they are the tree's own; on
  // FAT they are folders of their own, found by their variables.
  kt::Tree tree(kt::FAT_DRIVES);
  const std::string c = kt::FAT_DRIVES ? "C" : "c", a = kt::FAT_DRIVES ? "A" : "a";
  if (kt::FAT_DRIVES) {
    tree.remove("C/_DAT");
  } else {
    tree.mkdir(c);
    tree.mkdir(a);
  }
  tree.mkdir(c + "/_dat");
  tree.write(c + "/_dat/appmgr.dat", "old");
  tree.write(c + "/_dat/Appmgr.Bak", "older");
  kt::Run run = set(tree, cfg_line(1, ' ', "A", "x.exm", ""));
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> top = {"KIVRO.CFG", a, c};
  std::sort(top.begin(), top.end());
  EXPECT_EQ(tree.list(""), top);
  // FAT finds the names itself, and a file put in place takes the name as
  // the run writes it.
  EXPECT_EQ(tree.list(c + "/_dat"),
            kt::FAT_DRIVES
                ? (std::vector<std::string>{"APNAME.LST", "APPMGR.BAK", "APPMGR.DAT"})
                : (std::vector<std::string>{"APNAME.LST", "Appmgr.Bak", "appmgr.dat"}));
  EXPECT_EQ(tree.read(c + "/_dat/Appmgr.Bak"), "old");
  EXPECT_EQ(tree.read(c + "/_dat/appmgr.dat").size(), 4374u);
  EXPECT_EQ(tree.read(a + "/APNAME.LST"), "x.exm,0001,A\r\n");
}

// An icon named in another case than the disk's, in each of its letters:
// "bird" and "BIRD" differ in every letter's case bit, the first two
// included.
TEST(SetInstall, IconNamesFoundWhateverTheCaseOfEachLetter) {
  const struct {
    std::string named, on_disk;
  } cases[] = {
      {"BIRD.ICN", "bird.icn"},
      {"bird.icn", "BIRD.ICN"},
      {"bIrD.IcN", "BiRd.iCn"},
      {"C:\\BIRDS\\BIRD.ICN", "C/birds/bird.icn"},
  };
  for (const auto& c : cases) {
    kt::Tree tree;
    if (c.on_disk.find('/') != std::string::npos) tree.mkdir("C/birds");
    tree.write(c.on_disk, kt::icon(5));
    kt::Run run = set(tree, cfg_line(1, ' ', "Bird", "b.com " + c.named, ""));
    EXPECT_EQ(run.out, kt::BANNER + summary(1, 0, 0, 1)) << c.named;
    EXPECT_EQ(run.status, 0) << c.named;
    EXPECT_EQ(tree.read(DAT).substr(4374), kt::icon(5)) << c.named;
  }
}

TEST(SetInstall, DriveFoldersFromTheirVariables) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs KIVRO_ROOT and KIVRO_DRIVE_X";
  kt::Tree tree(false);
  tree.mkdir("card");
  tree.mkdir("disk");
  tree.mkdir("disk/_DAT");
  tree.write("KIVRO.CFG", cfg_line(1, ' ', "A", "a:\\x.exm", ""));
  kt::Run run = kt::run_kivro(tree, {"SET"},
                              {{"KIVRO_DRIVE_A", tree.path("card")},
                               {"KIVRO_DRIVE_C", tree.path("disk")}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(tree.read("card/APNAME.LST"), "a:\\x.exm,0001,A\r\n");
  EXPECT_EQ(tree.read("disk/_DAT/APPMGR.DAT").size(), 4374u);
  if (kt::ON_WINDOWS) {
    // cmd keeps the quotes of set NAME="..." and the blanks before && in
    // a value: both are dropped.
    tree.remove("disk/_DAT/APPMGR.DAT");
    run = kt::run_kivro(tree, {"SET"},
                        {{"KIVRO_DRIVE_A", "\"" + tree.path("card") + "\""},
                         {"KIVRO_DRIVE_C", tree.path("disk") + " \t "}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(tree.read("disk/_DAT/APPMGR.DAT").size(), 4374u);
  }
}

// A missing folder is named where the settings lead, as an absolute path
// whatever the setting gave: the C:\_DAT folder of a drive that is there,
// or the drive's own folder.
TEST(SetFailures, MissingFoldersNamedWhereTheSettingsLead) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs KIVRO_ROOT and KIVRO_DRIVE_X";
  if (kt::FAT_DRIVES)
    GTEST_SKIP() << "its cases give the drive settings the FAT stage gives";
  const std::string failed =
      "kivro: could not create APPMGR.TMP, errno=2 (No such file or "
      "directory)\n";
  const struct {
    std::string what;
    kt::Env env;  // values with @rel@ for the tree's folders
    void (*prepare)(const kt::Tree&);
    std::string out;
  } cases[] = {
      {"KIVRO_DRIVE_C set to C:\\_DAT itself", {{"KIVRO_DRIVE_C", "@C/_DAT@"}},
       [](const kt::Tree&) {},
       "kivro: C:\\_DAT is the folder @C/_DAT/_DAT@, which does not exist\n"},
      {"a KIVRO_ROOT through a folder and back", {{"KIVRO_ROOT", "sub/.."}},
       [](const kt::Tree& t) {
         t.mkdir("sub");
         t.remove("C");
       },
       "kivro: drive C: is the folder @C@, which does not exist (KIVRO_ROOT "
       "or KIVRO_DRIVE_C)\n"},
      {"a relative KIVRO_DRIVE_C that leads nowhere",
       {{"KIVRO_DRIVE_C", "no/such/C"}}, [](const kt::Tree&) {},
       "kivro: drive C: is the folder @no/such/C@, which does not exist "
       "(KIVRO_ROOT or KIVRO_DRIVE_C)\n"},
  };
  for (const auto& c : cases) {
    kt::Tree tree;
    tree.write("KIVRO.CFG", cfg_line(1, ' ', "A", "a.com", ""));
    c.prepare(tree);
    kt::Env env;
    for (const auto& kv : c.env) env.push_back({kv.first, kt::rooted(kv.second, tree)});
    kt::Run run = kt::run_kivro(tree, {"SET"}, env);
    EXPECT_EQ(run.out, kt::BANNER + failed + kt::rooted(c.out, tree)) << c.what;
    EXPECT_EQ(run.status, ENOENT) << c.what;
  }
}

struct FailCase {
  std::string what;
  void (*prepare)(const kt::Tree&);
  std::string out;  // after the banner
  int status;
};

// A symbolic link of the host at the tree's `rel`: under Wine made by the
// host's ln, as Windows programs make none there. False where there is
// no way to make one (Windows itself).
bool host_symlink(const kt::Tree& tree, const std::string& target,
                  const std::string& rel) {
  if (!kt::ON_WINDOWS) {
    tree.symlink(target, rel);
    return true;
  }
  const std::string ln = "Z:\\bin\\ln";
  if (!std::filesystem::exists(ln)) return false;
  return kt::run_program(tree, {ln, "-s", target, rel}).status == 0;
}

// A failure is the same number and text on every host, whatever its
// runtime numbers it (MinGW's ENAMETOOLONG is 38, its ELOOP 114): the
// numbers and texts are fixed here, not the host's.
TEST(SetFailures, SameStatusAndTextOnEveryHost) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs KIVRO_ROOT and host links";
  if (kt::FAT_DRIVES) GTEST_SKIP() << "FAT holds no symbolic links";
  const struct {
    std::string what;
    bool (*prepare)(const kt::Tree&);  // false: cannot be made here
    bool long_root;  // KIVRO_ROOT a folder of the tree, 5,000 characters
    std::string out;
    int status;
  } cases[] = {
      {"a drive folder's path of 5,000 characters",
       [](const kt::Tree&) { return true; },
       true,
       "kivro: could not lock C:\\_DAT, errno=36 (File name too long)\n",
       36},
      {"KIVRO.CFG a link that leads to itself",
       [](const kt::Tree& t) {
         t.remove("KIVRO.CFG");
         return host_symlink(t, "loop", "KIVRO.CFG") &&
                host_symlink(t, "KIVRO.CFG", "loop");
       },
       false,
       "kivro: could not open current KIVRO.CFG file, errno=40 (Too many "
       "levels of symbolic links)\n",
       40},
  };
  for (const auto& c : cases) {
    kt::Tree tree;
    tree.write("KIVRO.CFG", cfg_line(1, ' ', "A", "a.com", ""));
    if (!c.prepare(tree)) continue;  // Windows itself: no host's links
    kt::Env env;
    if (c.long_root) env.push_back({"KIVRO_ROOT", tree.path(std::string(5000, 'x'))});
    kt::Run run = kt::run_kivro(tree, {"SET"}, env);
    EXPECT_EQ(run.out, kt::BANNER + c.out) << c.what;
    EXPECT_EQ(run.status, c.status) << c.what;
  }
}

TEST(SetFailures, NothingInstalledAndOldDataKept) {
  const std::string cfg = cfg_line(1, ' ', "A", "a.com", "");
  // A folder opens on POSIX; Windows and DOS refuse to open one.
  const bool win = kt::ON_WINDOWS || kt::DOS_EDITION;
  const FailCase cases[] = {
      {"no KIVRO.CFG",
       [](const kt::Tree& t) { t.remove("KIVRO.CFG"); },
       "kivro: could not open current KIVRO.CFG file, errno=2 (No such file "
       "or directory)\n",
       2},
      // A folder opens on POSIX and fails the read; Windows and DOS refuse
      // to open it, with the same number.
      {"KIVRO.CFG is a directory",
       [](const kt::Tree& t) {
         t.remove("KIVRO.CFG");
         t.mkdir("KIVRO.CFG");
       },
       (win ? "kivro: could not open current KIVRO.CFG file, "
            : "kivro: could not read KIVRO.CFG, ") +
           kt::errno_text(EISDIR) + "\n",
       EISDIR},
      // The missing folder is named, with where it was looked for, as
      // an absolute path; so is the drive's own folder.
      {"no C:\\_DAT folder",
       [](const kt::Tree& t) { t.remove("C/_DAT"); },
       "kivro: could not create APPMGR.TMP, errno=2 (No such file or "
       "directory)\n"
       "kivro: C:\\_DAT is the folder @C/_DAT@, which does not exist\n",
       2},
      {"no drive C: folder",
       [](const kt::Tree& t) { t.remove("C"); },
       "kivro: could not create APPMGR.TMP, errno=2 (No such file or "
       "directory)\n"
       "kivro: drive C: is the folder @C@, which does not exist (KIVRO_ROOT "
       "or KIVRO_DRIVE_C)\n",
       2},
      {"UTF-16 text, little-endian",
       [](const kt::Tree& t) { t.write("KIVRO.CFG", std::string("\xFF\xFE" "0\0" "0\0", 6)); },
       "kivro: KIVRO.CFG is UTF-16 text: save it as plain text, errno=22 "
       "(Invalid argument)\n",
       22},
      {"UTF-16 text, big-endian",
       [](const kt::Tree& t) { t.write("KIVRO.CFG", std::string("\xFE\xFF\0" "0\0" "0", 6)); },
       "kivro: KIVRO.CFG is UTF-16 text: save it as plain text, errno=22 "
       "(Invalid argument)\n",
       22},
      {"C:\\_DAT\\APNAME.LST is a directory",
       [](const kt::Tree& t) { t.mkdir(LIST_C); },
       "kivro: could not create C:\\_DAT\\APNAME.LST, " +
           kt::errno_text(EISDIR) + "\n",
       EISDIR},
      // A folder at the data file's name holds no menu: nothing is moved.
      {"APPMGR.DAT is a directory",
       [](const kt::Tree& t) {
         t.remove(DAT);
         t.mkdir(DAT);
       },
       "1 entries (ROM:0+EXM:0+DOS:1) registered, 0 icons registered\n"
       "kivro: could not read APPMGR.DAT, " + kt::errno_text(EISDIR) + "\n",
       EISDIR},
      // Drive A: is there: a list that cannot be made there is a failure,
      // never taken for a missing card.
      {"A:\\APNAME.TMP is a directory",
       [](const kt::Tree& t) { t.mkdir("A/APNAME.TMP"); },
       "kivro: could not create A:\\APNAME.LST, " +
           kt::errno_text(EISDIR) + "\n",
       EISDIR},
      {"APPMGR.BAK is a directory", [](const kt::Tree& t) { t.mkdir(BAK); },
       "1 entries (ROM:0+EXM:0+DOS:1) registered, 0 icons registered\n"
       "kivro: could not replace APPMGR.BAK, " + kt::errno_text(EISDIR) + "\n",
       EISDIR},
  };
  for (const FailCase& c : cases) {
    // DOS has no folder for a drive: it is there or not.
    if (kt::DOS_EDITION && c.what == "no drive C: folder") continue;
    kt::Tree tree;
    tree.write("KIVRO.CFG", cfg);
    tree.write(DAT, "the old menu");
    c.prepare(tree);
    // On FAT the drives are folders of their own, named in full.
    kt::Run run = kt::FAT_DRIVES ? kt::run_kivro(tree, {"SET"})
                                 : kt::run_kivro(tree, {"SET"}, {{"KIVRO_ROOT", "."}});
    // A KIVRO.CFG not found is said with the folder it was looked for in.
    const std::string looked_in =
        c.what == "no KIVRO.CFG" ? "kivro: KIVRO.CFG was looked for in " +
                                       kt::current_folder(tree) + "\n"
                                 : "";
    EXPECT_EQ(run.out, kt::BANNER + kt::rooted(c.out, tree) + looked_in)
        << c.what;
    EXPECT_EQ(run.status, c.status) << c.what;
    if (c.what == "APPMGR.DAT is a directory") {
      EXPECT_FALSE(tree.exists(BAK)) << c.what;
      EXPECT_EQ(tree.list(DAT), std::vector<std::string>{}) << c.what;
    } else if (tree.exists(DAT)) {
      EXPECT_EQ(tree.read(DAT), "the old menu") << c.what;
    }
    if (c.what == "A:\\APNAME.TMP is a directory") {
      EXPECT_EQ(tree.list("C/_DAT"), std::vector<std::string>{"APPMGR.DAT"});
      EXPECT_EQ(tree.list("A"), std::vector<std::string>{"APNAME.TMP"});
    }
    if (c.what.compare(0, 6, "UTF-16") == 0) {  // refused before anything
      EXPECT_EQ(tree.list("C/_DAT"), std::vector<std::string>{"APPMGR.DAT"});
      EXPECT_EQ(tree.list("A"), std::vector<std::string>{});
    }
  }
}

// Drive C: or drive A: on a file system with no room left: SET fails with
// the error before it installs anything, and leaves no file of its own.
TEST(SetFailures, FullDiskChangesNothing) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs a tmpfs (DOSBox reports no full disk)";
  if (kt::FAT_DRIVES) GTEST_SKIP() << "the full drive is a tmpfs, not FAT";
  const std::string cfg = cfg_line(1, ' ', "A", "a:\\x.exm", "") +
                          cfg_line(2, ' ', "C", "c:\\y.exm", "");
  const struct {
    std::string folder;
    std::string out;
  } cases[] = {
      {"C/_DAT", "set_header: could not write APPMGR.TMP, errno=28 (No space "
                 "left on device)\n"},
      {"A", summary(2, 0, 2, 0) +
                "kivro: could not write APNAME.LST on A:-drive,errno=28 (No "
                "space left on device)\n"},
  };
  for (const auto& c : cases) {
    kt::Tree tree;
    tree.write("KIVRO.CFG", cfg);
    tree.write(DAT, "the old menu");
    tree.write(BAK, "the older menu");
    tree.write(LIST_A, "old A list");
    tree.write(LIST_C, "old C list");
    bool skipped = false;
    kt::Run run = kt::run_kivro_on_full_folder(tree, c.folder, {"SET"}, "",
                                                &skipped);
    if (skipped) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(run.out, kt::BANNER + c.out) << c.folder;
    EXPECT_EQ(run.status, 28) << c.folder;
    EXPECT_EQ(tree.read(DAT), "the old menu") << c.folder;
    EXPECT_EQ(tree.read(BAK), "the older menu") << c.folder;
    EXPECT_EQ(tree.read(LIST_A), "old A list") << c.folder;
    EXPECT_EQ(tree.read(LIST_C), "old C list") << c.folder;
    EXPECT_EQ(tree.list("C/_DAT"),
              (std::vector<std::string>{"APNAME.LST", "APPMGR.BAK", "APPMGR.DAT"}))
        << c.folder;
    EXPECT_EQ(tree.list("A"), std::vector<std::string>{"APNAME.LST"}) << c.folder;
  }
}

TEST(SetFailures, MissingKivroCfgCreatesNothing) {
  kt::Tree tree;
  kt::Run run = kt::run_kivro(tree, {"SET"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(tree.list("C/_DAT").empty());
  EXPECT_TRUE(tree.list("A").empty());
}

TEST(SetFailures, FailedBackupLeavesNewDataInTmp) {
  kt::Tree tree;
  tree.write(DAT, "the old menu");
  tree.mkdir(BAK);
  set(tree, cfg_line(1, ' ', "A", "a.com", ""));
  EXPECT_EQ(tree.read(DAT), "the old menu");
  EXPECT_EQ(tree.read(TMP).size(), 4374u);
}

TEST(SetNameLists, NoCardInDriveAIsReportedAndSetGoesOn) {
  // On FAT drive C: is there and drive A:'s folder taken away.
  kt::Tree tree(kt::FAT_DRIVES);
  if (kt::FAT_DRIVES) {
    tree.remove("A");
  } else {
    tree.mkdir("C");
    tree.mkdir("C/_DAT");
  }
  kt::Run run = set(tree, cfg_line(1, ' ', "A", "a:\\x.exm", "") +
                              cfg_line(2, ' ', "B", "y.exm", "") +
                              cfg_line(3, ' ', "C", "c:\\z.exm", ""));
  // The hosts name the folder drive A: would be, once.
  const std::string named =
      kt::DOS_EDITION ? ""
                      : "kivro: drive A: is the folder " +
                            kt::shown_path(tree.path("A")) +
                            ", which does not exist (KIVRO_ROOT or "
                            "KIVRO_DRIVE_A)\n";
  EXPECT_EQ(run.out,
            kt::BANNER + "set_ebuff: could not write APNAME.LST on A:-drive," +
                kt::errno_text(EBADF) + "\n" + named +
                "set_ebuff: could not write APNAME.LST on -drive," +
                kt::errno_text(EBADF) + "\n" + summary(3, 0, 3, 0) +
                kt::partly_installed(EBADF));
  // Installed, but the card's list was not updated.
  EXPECT_EQ(run.status, EBADF);
  EXPECT_EQ(tree.read(LIST_C), "c:\\z.exm,0003,C\r\n");
  EXPECT_EQ(record(tree.read(DAT), 2).app_id, 22);
}


}  // namespace

namespace {

// The bundled example, as the README has a new user run it.
TEST(SetBytes, BundledExampleExactly) {
  kt::Tree tree;
  tree.mkdir("icons");
  const char* const icon_names[] = {"box", "disc", "diamond", "cross"};
  std::vector<std::string> images;
  for (const char* i : icon_names) {
    std::string name = std::string("icons/") + i + ".icn";
    images.push_back(kt::example_file(name));
    tree.write(name, images.back());
  }
  kt::Run run = set(tree, kt::example_file("KIVRO.CFG"));
  EXPECT_EQ(run.out, kt::BANNER + summary(21, 16, 3, 4));
  EXPECT_EQ(run.status, 0);
  struct Rom {
    int16_t category;
    uint16_t code;
    int16_t app_id;
    const char* name;
  } const rom[] = {
      {0, 0xAE00, 13, "&Setup"},         {1, 0xB200, 12, "Data &Comm"},
      {2, 0xB600, 8, "Stop &watch"},     {3, 0xBA00, 3, "Data&base"},
      {4, 0xBE00, 4, "&Note Taker"},     {15, 0xC200, -1, "&DOS"},
      {5, 0xC600, 5, "World &Time"},     {6, 0xAA00, 9, "System &Macros"},
      {7, 0xA800, 18, "&Filer"},         {8, 0xAC00, 1, "cc:Ma&il"},
      {9, 0xB000, 11, "&Appointments"},  {10, 0xB400, 2, "&Phone Book"},
      {11, 0xB800, 14, "Memo"},          {12, 0xBC00, 16, "&Lotus 123"},
      {13, 0xC000, 7, "&HP Calc"},       {14, 0xA400, 19, "App Manager"},
  };
  std::vector<kt::Record> records;
  for (const Rom& r : rom)
    records.push_back({r.category, r.code, r.app_id,
                       static_cast<uint16_t>(r.category == 7 ? 0x11 : 0x01), 0,
                       r.name, "", "built-in"});
  records.push_back({16, 0x4100, 20, 0x000B, -1, "&Calendar",
                     "c:\\bin\\calendar.exm", "month view"});
  records.push_back({16, 0x4200, 21, 0x000A, -2, "&Units",
                     "a:\\apps\\units.exm", "unit converter"});
  records.push_back(
      {16, 0x4300, 22, 0x000B, -3, "&Tetrad", "tetrad.exm", "a game"});
  records.push_back({16, 0xC200, -1, 0x0000, -4, "&Editor", "c:\\dos\\edit.com",
                     "text editor"});
  records.push_back({16, 0xC200, -1, 0x0011, -1, "&Backup",
                     "c:\\bin\\backup.bat", "copy to card"});
  EXPECT_EQ(tree.read(DAT), kt::data_file(records, images));
  EXPECT_EQ(tree.read(LIST_C), "c:\\bin\\calendar.exm,4100,&Calendar\r\n");
  EXPECT_EQ(tree.read(LIST_A),
            "a:\\apps\\units.exm,4200,&Units\r\ntetrad.exm,4300,&Tetrad\r\n");
}

}  // namespace

namespace {

// Lines that cross from one read block to the next (the first's end, and
// the second's after a full one), and a Ctrl-Z just behind a block's
// start, are scanned as anywhere else.
TEST(SetScan, LinesAcrossReadBlocks) {
  const std::string entry = cfg_line(0x1, 'q', "N", "a.com", "");
  for (size_t block : {static_cast<size_t>(TEXT_BLOCK), 2 * static_cast<size_t>(TEXT_BLOCK)}) {
    // DOS's blocks are smaller: one end of them is enough under DOSBox.
    if (block > TEXT_BLOCK && kt::DOS_EDITION) break;
    for (int shift = -6; shift <= 6; ++shift) {
      // Comment lines up to `block + shift`, then entry lines.
      std::string cfg;
      int lines = 0;
      while (cfg.size() + 100 < block + shift) {
        cfg += kt::dos("; " + std::string(96, 'c') + "\n");
        ++lines;
      }
      std::string last(block + shift - cfg.size(), 'd');
      last[0] = ';';
      last.back() = '\n';
      cfg += kt::dos(last);  // a CR LF that may be split across the blocks
      ++lines;
      for (int i = 0; i < 3; ++i) cfg += entry;
      const std::string rest = "\x1a\r\n; the rest\r\n";
      cfg += rest;
      kt::Tree tree;
      kt::Run run = set(tree, cfg);
      std::string msg;
      for (int i = 1; i <= 3; ++i)
        msg += "CFG/line#" + std::to_string(lines + i) +
               " ERROR: value 'q'(71h) for option column is not 'P'/'S'/' '\n";
      // The text behind the end mark is said, on the mark's own line.
      EXPECT_EQ(run.out, kt::BANNER + msg + summary(3, 0, 0, 0) +
                             "kivro: KIVRO.CFG ends at the Ctrl-Z on line " +
                             std::to_string(lines + 4) + "; the " +
                             std::to_string(rest.size() - 1) +
                             " bytes after it are not read\n")
          << block << '+' << shift;
      EXPECT_EQ(tree.read(DAT)[2], 3) << block << '+' << shift;
    }
    // A Ctrl-Z right at and behind the block's start ends the file there:
    // the entry lines after it are refused, a note is not.
    for (int shift = 0; shift <= 2; ++shift) {
      std::string cfg;
      while (cfg.size() + 100 < block) cfg += kt::dos("; " + std::string(96, 'c') + "\n");
      cfg += entry;
      cfg.resize(block + shift, ' ');
      cfg += "\x1a\r\n";
      kt::Tree tree;
      kt::Run run = set(tree, cfg + "; a note\r\n");
      EXPECT_EQ(run.status, 0) << block << '+' << shift;
      EXPECT_EQ(tree.read(DAT)[2], 1) << block << '+' << shift;
      tree.remove(DAT);
      run = set(tree, cfg + entry + entry);
      EXPECT_EQ(run.status, EINVAL) << block << '+' << shift;
      EXPECT_FALSE(tree.exists(DAT)) << block << '+' << shift;
    }
  }
}

// A CR LF whose CR ends one read block and whose LF begins the next is one
// line end, as anywhere else: no CR is left in the field it ends (here the
// name, the last on a line an editor trimmed). DOS reads its text 2 KB at
// a time, the hosts TEXT_BLOCK.
TEST(SetScan, LineEndSplitAcrossReadBlocks) {
  const size_t DOS_TEXT_BLOCK = 2048;
  const std::string entry = "0001 P Name";
  for (size_t block : {DOS_TEXT_BLOCK, static_cast<size_t>(TEXT_BLOCK)}) {
    for (size_t cr_at : {block - 2, block - 1, block}) {
      // Notes up to the entry line, whose CR falls at `cr_at`.
      std::string cfg;
      while (cfg.size() + 200 < cr_at) cfg += dos("; " + std::string(96, 'c') + "\n");
      cfg += dos("; " + std::string(cr_at - cfg.size() - entry.size() - 4, 'c') + "\n");
      ASSERT_EQ(cfg.size() + entry.size(), cr_at);
      cfg += entry + "\r\n" + cfg_line(2, 'P', "Next", "b.com", "");
      kt::Tree tree;
      kt::Run run = set(tree, cfg);
      const std::string at = std::to_string(block) + ", CR at " + std::to_string(cr_at);
      EXPECT_EQ(run.out, kt::BANNER + summary(2, 0, 0, 0)) << at;
      EXPECT_EQ(run.status, 0) << at;
      const std::string dat = tree.read(DAT);
      expect_record(record(dat, 0), {18, 0x0001, -1, 1, 0, "Name", "", ""}, at);
      expect_record(record(dat, 1), {18, 0xC200, -1, 1, 0, "Next", "b.com", ""}, at);
    }
  }
}

// KIVRO.CFG is read in whole blocks, each read asking for TEXT_BLOCK
// bytes: a read that gives fewer is the file's end, and no read follows
// it; only a file that fills its last block whole is read once more, to
// find nothing after it.
TEST(SetScan, ReadsKivroCfgInBlocksUpToItsShortRead) {
  KT_SKIP_WITHOUT_STRACE();
  const std::string entry = cfg_line(1, ' ', "A", "a.com", "");
  const size_t block = TEXT_BLOCK;
  const struct {
    size_t size;
    std::vector<std::string> reads;  // what each read of it returned
  } cases[] = {
      {entry.size(), {std::to_string(entry.size())}},
      {block - 1, {std::to_string(block - 1)}},
      {block, {std::to_string(block), "0"}},
      {block + 1, {std::to_string(block), "1"}},
      {2 * block + 7, {std::to_string(block), std::to_string(block), "7"}},
  };
  for (const auto& c : cases) {
    // Notes, then the entry line, then one note that fills the size.
    std::string cfg;
    while (cfg.size() + 300 < c.size) cfg += dos("; " + std::string(96, 'c') + "\n");
    if (c.size > entry.size()) {
      cfg += entry;
      std::string last(c.size - cfg.size(), 'd');
      last[0] = ';';
      last.back() = '\n';
      cfg += last;
    } else {
      cfg = entry;
    }
    ASSERT_EQ(cfg.size(), c.size);
    kt::Tree tree;
    tree.write("KIVRO.CFG", cfg);
    kt::Run run = kt::run_program(
        tree, {"/usr/bin/strace", "-o", tree.path("strace.log"), "-e", "trace=read",
               "-P", tree.path("KIVRO.CFG"), kt::kivro_binary(), "SET"});
    EXPECT_EQ(run.status, 0) << c.size << run.out;
    std::vector<std::string> reads;
    const std::string log = tree.read("strace.log");
    for (size_t at = 0; at < log.size();) {
      size_t end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(at, end - at);
      at = end + 1;
      if (line.compare(0, 5, "read(") != 0) continue;
      EXPECT_NE(line.find(", " + std::to_string(block) + ")"), std::string::npos)
          << c.size << ": " << line;
      reads.push_back(line.substr(line.rfind(" = ") + 3));
    }
    EXPECT_EQ(reads, c.reads) << c.size;
  }
}

}  // namespace
