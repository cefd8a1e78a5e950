// kivro GET, run as a process on small hand-built data files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using kt::cfg_line;
using kt::dos;
using kt::Record;

using kt::DAT;
const std::string HEADING = "===== current APPMGR.DAT entries below =====\r\n";

std::string summary(int entries, int rom, int exm) {
  return std::to_string(entries) + " entries (ROM:" + std::to_string(rom) +
         "+EXM:" + std::to_string(exm) +
         "+DOS:" + std::to_string(entries - rom - exm) + ") appended, ";
}

std::string icons(int n) { return std::to_string(n) + " icons generated\n"; }

// The summary's first half when a failure line follows it: the failure
// begins a line of its own.
std::string summary_ended(int entries, int rom, int exm) {
  std::string first = summary(entries, rom, exm);
  return first.substr(0, first.size() - 1) + "\n";
}

kt::Run get(const kt::Tree& tree, const std::string& dat) {
  tree.write(DAT, dat);
  kt::Run run = kt::run_kivro(tree, {"GET"});
  EXPECT_EQ(tree.read(DAT), dat) << "GET changed the data file";
  return run;
}

struct RecordCase {
  std::string what;
  Record record;
  std::string line;      // the entry line GET appends
  std::string messages;  // printed before the summary
  int rom, exm, icon_files;
  std::string report;  // why it will not read back, "" when it will
};

std::string report(int entry, const std::string& why) {
  return "cvtap: entry " + std::to_string(entry) +
         " will not read back the same: " + why + "\n";
}

TEST(GetEntry, OneRecordCases) {
  const std::string p50(50, 'p'), p51(51, 'q');
  const RecordCase cases[] = {
      {"built-in setup", {0, 0xAE00, 13, 0x0001, 0, "&Setup", "", ""},
       cfg_line(0xAE00, 'P', "&Setup", "SETUP", ""), "", 1, 0, 0, ""},
      {"built-in cc:mail", {8, 0xAC00, 1, 0x0001, 0, "cc:Ma&il", "", "m"},
       cfg_line(0xAC00, 'P', "cc:Ma&il", "CC:MAIL", "m"), "", 1, 0, 0, ""},
      {"built-in dos by id -1", {15, 0xC200, -1, 0, 0, "&DOS", "", ""},
       cfg_line(0xC200, ' ', "&DOS", "DOS", ""), "", 1, 0, 0, ""},
      {"unknown id keeps the path", {3, 0x1, 6, 0, 0, "X", "kept", ""},
       cfg_line(0x1, ' ', "X", "kept", ""), "", 1, 0, 0,
       "a built-in whose id 6 the table does not know"},
      {"negative category is built-in", {-5, 0x1, 13, 0, 0, "Y", "", ""},
       cfg_line(0x1, ' ', "Y", "SETUP", ""), "", 1, 0, 0,
       "a built-in of category -5, which the table gives as 0 for setup"},
      // The longest reason, whole on every edition.
      {"most negative category", {-32768, 0xAA00, 9, 0x0001, 0, "M", "", ""},
       cfg_line(0xAA00, 'P', "M", "SYSTEMMACROS", ""), "", 1, 0, 0,
       "a built-in of category -32768, which the table gives as 6 for "
       "systemmacros"},
      {"built-in without a name", {0, 0xAE00, 13, 0x0001, 0, "", "", ""},
       cfg_line(0xAE00, 'P', "", "SETUP", ""), "", 1, 0, 0,
       "a built-in without a name, which reads back as its table name"},
      {"built-in with an icon", {0, 0xAE00, 13, 0x0001, -1, "S", "", ""},
       cfg_line(0xAE00, 'P', "S", "SETUP", ""), "", 1, 0, 0,
       "a built-in with icon number -1"},
      {"own icon", {16, 0xC200, -1, 0, -1, "Ed", "c:\\dos\\edit.com", ""},
       cfg_line(0xC200, ' ', "Ed", "c:\\dos\\edit.com icon00.icn", ""), "", 0,
       0, 1, ""},
      {"option S", {18, 0xC200, -1, 0x0011, 0, "F", "f.com", ""},
       cfg_line(0xC200, 'S', "F", "f.com", ""), "", 0, 0, 0, ""},
      {"S bit alone", {18, 0xC200, -1, 0x0010, 0, "F", "f.com", ""},
       cfg_line(0xC200, 'S', "F", "f.com", ""), "", 0, 0, 0,
       "option S without P, which the option column cannot show"},
      {"other option bits", {18, 0xC200, -1, 0x0105, 0, "F", "f.com", ""},
       cfg_line(0xC200, 'P', "F", "f.com", ""), "", 0, 0, 0,
       "option bits 0104h the option column cannot show"},
      {"EXM counted", {18, 0x00FF, 20, 0x000B, 0, "T", "c:\\t.exm", "c"},
       cfg_line(0x00FF, 'P', "T", "c:\\t.exm", "c"), "", 0, 1, 0, ""},
      {"EXM number SET gives otherwise",
       {18, 0x00FF, 25, 0x000A, 0, "T", "c:\\t.exm", ""},
       cfg_line(0x00FF, ' ', "T", "c:\\t.exm", ""), "", 0, 1, 0,
       "EXM number 25, which SET would give as 20"},
      {"code of an unnumbered program", {18, 0x1234, -1, 0, 0, "D", "d.com", ""},
       cfg_line(0x1234, ' ', "D", "d.com", ""), "", 0, 0, 0,
       "code 1234, which SET would give as C200"},
      {"category without its icon", {16, 0xC200, -1, 0, 0, "D", "d.com", ""},
       cfg_line(0xC200, ' ', "D", "d.com", ""), "", 0, 0, 0,
       "category 16, which SET would give as 18"},
      {"path of 50 takes the icon", {16, 0xC200, -1, 0, -1, "", p50, ""},
       cfg_line(0xC200, ' ', "", p50 + " icon00.icn", ""), "", 0, 0, 1, ""},
      {"path of 51 has no room", {16, 0xC200, -1, 0, -1, "", p51, ""},
       cfg_line(0xC200, ' ', "", p51, ""),
       "convert_entry: insufficient space remained for icon00.icn\n", 0, 0, 1,
       "its path leaves no room to name its icon file"},
      {"fields without NUL are cut",
       {18, 0xC200, -1, 0, 0, std::string(15, 'N'), std::string(64, 'P'),
        std::string(25, 'C')},
       cfg_line(0xC200, ' ', std::string(14, 'N'), std::string(63, 'P'),
                std::string(24, 'C')),
       "", 0, 0, 0, "its name has no NUL in its field"},
      // Each field alone, so that each one's last byte is looked at.
      {"a path without NUL",
       {18, 0xC200, -1, 0, 0, "N", std::string(64, 'p'), ""},
       cfg_line(0xC200, ' ', "N", std::string(63, 'p'), ""), "", 0, 0, 0,
       "its path has no NUL in its field"},
      {"a comment of 25 bytes without NUL",
       {18, 0xC200, -1, 0, 0, "N", "x.com", "abcdefghijklmnopqrstuvwxy"},
       cfg_line(0xC200, ' ', "N", "x.com", "abcdefghijklmnopqrstuvwx"), "", 0,
       0, 0, "its comment has no NUL in its field"},
      {"a comment of 24 bytes", {18, 0xC200, -1, 0, 0, "N", "x.com",
                                 "abcdefghijklmnopqrstuvwx"},
       cfg_line(0xC200, ' ', "N", "x.com", "abcdefghijklmnopqrstuvwx"), "", 0,
       0, 0, ""},
      {"line end and Ctrl-Z written as spaces",
       {18, 0xC200, -1, 0, 0, "a\nb", "x.com", "c\x1a" "d"},
       cfg_line(0xC200, ' ', "a b", "x.com", "c d"), "", 0, 0, 0,
       "its name holds a byte a text line cannot carry (0Ah)"},
      {"trailing spaces", {18, 0xC200, -1, 0, 0, "N", "x.com", "c  "},
       cfg_line(0xC200, ' ', "N", "x.com", "c"), "", 0, 0, 0,
       "its comment ends in spaces"},
      {"upper-case path", {18, 0xC200, -1, 0, 0, "N", "X.COM", ""},
       cfg_line(0xC200, ' ', "N", "X.COM", ""), "", 0, 0, 0,
       "its path has upper-case letters, which SET makes lower case"},
      {"path with a space", {18, 0xC200, -1, 0, 0, "N", "my prog.com", ""},
       cfg_line(0xC200, ' ', "N", "my prog.com", ""), "", 0, 0, 0,
       "its path holds a space"},
      {"path that is a built-in key", {18, 0xC200, -1, 0, 0, "N", "memo", ""},
       cfg_line(0xC200, ' ', "N", "memo", ""), "", 0, 0, 0,
       "its path reads as a built-in key"},
  };
  for (const RecordCase& c : cases) {
    kt::Tree tree;
    kt::Run run = get(tree, kt::data_file({c.record}, {kt::icon(1)}));
    EXPECT_EQ(run.out, kt::BANNER + c.messages + summary(1, c.rom, c.exm) +
                           icons(c.icon_files) +
                           (c.report.empty() ? "" : report(1, c.report)))
        << c.what;
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(tree.read("KIVRO.CFG"), HEADING + c.line) << c.what;
    EXPECT_EQ(tree.exists("icon00.icn"), c.icon_files == 1) << c.what;
    if (c.icon_files == 1) {
      EXPECT_EQ(tree.read("icon00.icn"), kt::icon(1)) << c.what;
    }
  }
}

TEST(GetEntry, NoEntriesGivesTheHeadingOnly) {
  kt::Tree tree;
  kt::Run run = get(tree, kt::data_file({}));
  EXPECT_EQ(run.out, kt::BANNER + summary(0, 0, 0) + icons(0));
  EXPECT_EQ(tree.read("KIVRO.CFG"), HEADING);
}

// Icon files are numbered by first appearance, and a file the folder holds
// already is never written over unless it holds that very image: the
// number goes on up from the previous icon's to the first free one.
TEST(GetIcons, SharedNumbersShareAFileAndFilesThereStay) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  const std::string older(500, 'x');
  struct IconCase {
    std::string what;
    std::vector<int16_t> numbers;  // icon_id of each record
    Files before;                  // icon files the folder holds
    std::vector<std::string> names;  // icon file each line names
    Files after;                   // every icon file afterwards
  } cases[] = {
      {"shared number", {-1, -1, -2}, {},
       {"icon00.icn", "icon00.icn", "icon01.icn"},
       {{"icon00.icn", kt::icon(10)}, {"icon01.icn", kt::icon(11)}}},
      {"first met first", {-2, -1}, {}, {"icon00.icn", "icon01.icn"},
       {{"icon00.icn", kt::icon(11)}, {"icon01.icn", kt::icon(10)}}},
      {"standard icon between", {-3, 0, -3}, {}, {"icon00.icn", "", "icon00.icn"},
       {{"icon00.icn", kt::icon(12)}}},
      {"another image is kept", {-1, -2}, {{"icon00.icn", older}},
       {"icon01.icn", "icon02.icn"},
       {{"icon00.icn", older}, {"icon01.icn", kt::icon(10)},
        {"icon02.icn", kt::icon(11)}}},
      {"the same image is used", {-1, -2}, {{"icon00.icn", kt::icon(10)}},
       {"icon00.icn", "icon01.icn"},
       {{"icon00.icn", kt::icon(10)}, {"icon01.icn", kt::icon(11)}}},
      {"a gap is filled, counting up", {-1, -2}, {{"icon01.icn", older}},
       {"icon00.icn", "icon02.icn"},
       {{"icon00.icn", kt::icon(10)}, {"icon01.icn", older},
        {"icon02.icn", kt::icon(11)}}},
      {"never back below the previous", {-1, -2}, {{"icon00.icn", kt::icon(11)}},
       {"icon01.icn", "icon02.icn"},
       {{"icon00.icn", kt::icon(11)}, {"icon01.icn", kt::icon(10)},
        {"icon02.icn", kt::icon(11)}}},
      {"a longer file is no match", {-1}, {{"icon00.icn", kt::icon(10) + "+"}},
       {"icon01.icn"},
       {{"icon00.icn", kt::icon(10) + "+"}, {"icon01.icn", kt::icon(10)}}},
  };
  for (const IconCase& c : cases) {
    std::vector<Record> records;
    std::string want = HEADING;
    for (size_t i = 0; i < c.numbers.size(); ++i) {
      int16_t n = c.numbers[i];
      std::string path = "p" + std::to_string(i) + ".com";
      records.push_back({static_cast<int16_t>(n ? 16 : 18), 0xC200, -1, 0, n,
                         "n", path, ""});
      want += cfg_line(0xC200, ' ', "n",
                       c.names[i].empty() ? path : path + " " + c.names[i], "");
    }
    kt::Tree tree;
    for (const auto& f : c.before) tree.write(f.first, f.second);
    kt::Run run = get(tree, kt::data_file(records, {kt::icon(10), kt::icon(11),
                                                    kt::icon(12)}));
    std::vector<std::string> distinct;
    for (const std::string& name : c.names)
      if (!name.empty() && std::find(distinct.begin(), distinct.end(), name) == distinct.end())
        distinct.push_back(name);
    EXPECT_EQ(run.out, kt::BANNER + summary(static_cast<int>(records.size()), 0,
                                            0) +
                           icons(static_cast<int>(distinct.size())))
        << c.what;
    EXPECT_EQ(tree.read("KIVRO.CFG"), want) << c.what;
    std::vector<std::string> icon_files;
    for (std::string name : tree.list("")) {
      // DOS writes its names upper case.
      for (char& ch : name) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
      if (name.size() > 4 && name.substr(name.size() - 4) == ".icn")
        icon_files.push_back(name);
    }
    ASSERT_EQ(icon_files.size(), c.after.size()) << c.what;
    for (const auto& f : c.after) EXPECT_EQ(tree.read(f.first), f.second) << c.what << f.first;
  }
  // A folder at the name is passed over too.
  kt::Tree tree;
  tree.mkdir("icon00.icn");
  kt::Run run = get(tree, kt::data_file({{16, 0xC200, -1, 0, -1, "n", "p.com", ""}},
                                        {kt::icon(10)}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(tree.read("KIVRO.CFG"), HEADING + cfg_line(0xC200, ' ', "n", "p.com icon01.icn", ""));
  EXPECT_EQ(tree.read("icon01.icn"), kt::icon(10));
  EXPECT_EQ(tree.list("icon00.icn"), std::vector<std::string>{});
}

TEST(GetIcons, TwentyThirdNumberNamesNoFile) {
  std::vector<Record> records;
  std::vector<std::string> blocks;
  for (int i = 0; i < 23; ++i) {
    records.push_back({16, 0xC200, -1, 0, static_cast<int16_t>(-1 - i), "n",
                       "p.com", ""});
    blocks.push_back(kt::icon(i));
  }
  kt::Tree tree;
  kt::Run run = get(tree, kt::data_file(records, blocks));
  EXPECT_EQ(run.out, kt::BANNER +
                         "convert_entry: no room for icon -23, no icon file "
                         "named\n" +
                         summary(23, 0, 0) + icons(22) +
                         report(23, "no room for its icon among the 22 icon "
                                "files"));
  EXPECT_EQ(run.status, 0);
  std::string cfg = tree.read("KIVRO.CFG");
  EXPECT_EQ(cfg.substr(cfg.size() - 113),
            cfg_line(0xC200, ' ', "n", "p.com", ""));
  EXPECT_EQ(tree.read("icon21.icn"), kt::icon(21));
  EXPECT_FALSE(tree.exists("icon22.icn"));
}

TEST(GetFile, CountAbove38ReadsOnly38Records) {
  std::vector<Record> records(38, Record{18, 0xC200, -1, 0, 0, "n", "p.com", ""});
  std::string dat = kt::data_file(records, {kt::icon(1)});
  dat[2] = static_cast<char>(200);
  kt::Tree tree;
  kt::Run run = get(tree, dat);
  EXPECT_EQ(run.out, kt::BANNER +
                         "cvtap: APPMGR.DAT claims 200 entries, only 38 "
                         "read\n" +
                         summary(38, 0, 0) + icons(0));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(tree.read("KIVRO.CFG").size(), HEADING.size() + 38 * 113);
}

// A full menu, 38 entries of which 22 have icons of their own, read
// exactly: every slot a line, every icon a file, and nothing said but the
// summary.
TEST(GetFile, FullMenuExactly) {
  std::vector<Record> records;
  std::vector<std::string> blocks;
  std::string cfg = HEADING;
  for (int i = 0; i < 38; ++i) {
    const std::string n = std::to_string(i), path = "p" + n + ".com";
    const int16_t icon = i < 22 ? static_cast<int16_t>(-1 - i) : 0;
    records.push_back({static_cast<int16_t>(icon ? 16 : 18), 0xC200, -1, 0, icon,
                       "n" + n, path, "c" + n});
    if (icon) blocks.push_back(kt::icon(i));
    const std::string file = i < 10 ? "icon0" + n + ".icn" : "icon" + n + ".icn";
    cfg += cfg_line(0xC200, ' ', "n" + n, icon ? path + " " + file : path, "c" + n);
  }
  kt::Tree tree;
  kt::Run run = get(tree, kt::data_file(records, blocks));
  EXPECT_EQ(run.out, kt::BANNER + summary(38, 0, 0) + icons(22));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(tree.read("KIVRO.CFG"), cfg);
  for (int i = 0; i < 22; ++i) {
    const std::string file = (i < 10 ? "icon0" : "icon") + std::to_string(i) + ".icn";
    EXPECT_EQ(tree.read(file), kt::icon(i)) << file;
  }
}

// KIVRO.CFG in drive C:'s root, or in C:\_DAT itself, is a file of its
// own, though its true name begins as the data file's: GET appends to it
// there as anywhere.
TEST(GetFile, KivroCfgBesideTheDataFile) {
  const std::string dat = kt::data_file({{16, 0xC200, -1, 0, -1, "n", "p.com", ""}},
                                        {kt::icon(3)});
  for (const std::string folder : {"C", "C/_DAT"}) {
    kt::Tree tree;
    tree.write(folder + "/KIVRO.CFG", dos("; mine\n"));
    tree.write(DAT, dat);
    kt::Run run = kt::run_kivro(tree, {"GET"}, {}, folder);
    EXPECT_EQ(run.out, kt::BANNER + summary(1, 0, 0) + icons(1)) << folder;
    EXPECT_EQ(run.status, 0) << folder;
    EXPECT_EQ(tree.read(folder + "/KIVRO.CFG"),
              dos("; mine\n") + HEADING + cfg_line(0xC200, ' ', "n", "p.com icon00.icn", ""))
        << folder;
    EXPECT_EQ(tree.read(folder + "/icon00.icn"), kt::icon(3)) << folder;
    EXPECT_TRUE(tree.read(DAT) == dat) << folder;
  }
}

TEST(GetFile, TruncatedDataFileIsReportedAndLeavesKivroCfgAsItWas) {
  Record a{18, 0x1, -1, 0, 0, "a", "a.com", ""};
  Record b{16, 0x2, -1, 0, -2, "b", "b.com", ""};
  std::string full = kt::data_file({a, b}, {kt::icon(1), kt::icon(2)});
  struct Cut {
    std::string what;
    size_t size;
    std::string out;
  } cases[] = {
      {"inside the header", 2,
       "read_header: APPMGR.DAT ends inside its header, 2bytes read, errno=5 "
       "(Input/output error)\n"},
      {"inside record 1", 3 + 115 + 50,
       "convert_entry: APPMGR.DAT ends inside entry 1, 50bytes read, errno=5 "
       "(Input/output error)\n"},
      {"before record 1", 3 + 115,
       "convert_entry: APPMGR.DAT ends inside entry 1, 0bytes read, errno=5 "
       "(Input/output error)\n"},
      {"inside the icon block used", 4374 + 200 + 199,
       summary_ended(2, 0, 0) +
           "save_icon: APPMGR.DAT ends inside icon block 1, 199bytes read, "
           "errno=5 (Input/output error)\n"},
  };
  // A failed GET leaves KIVRO.CFG as it found it: absent, or with the
  // bytes it had, a trailing Ctrl-Z included.
  const std::string mine = dos("; mine\n") + "\x1a";
  for (const Cut& c : cases) {
    for (bool existing : {false, true}) {
      kt::Tree tree;
      if (existing) tree.write("KIVRO.CFG", mine);
      kt::Run run = get(tree, full.substr(0, c.size));
      EXPECT_EQ(run.out, kt::BANNER + c.out) << c.what;
      EXPECT_EQ(run.status, 5) << c.what;
      if (existing) {
        EXPECT_EQ(tree.read("KIVRO.CFG"), mine) << c.what;
      } else {
        EXPECT_FALSE(tree.exists("KIVRO.CFG")) << c.what;
      }
      EXPECT_FALSE(tree.exists("icon00.icn")) << c.what;
    }
  }
  // An unused block may be missing: block 0 is never read here.
  kt::Tree tree;
  kt::Run run = get(tree, full.substr(0, 4374 + 400));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(tree.read("icon00.icn"), kt::icon(2));
}

TEST(GetFile, AppendsBehindEarlierTextAndATrailingCtrlZGoes) {
  Record a{18, 0x1, -1, 0, 0, "a", "a.com", ""};
  kt::Tree tree;
  tree.write("KIVRO.CFG", dos("; mine\n") + "\x1a");
  kt::Run run = get(tree, kt::data_file({a}));
  EXPECT_EQ(run.status, 0);
  std::string once = dos("; mine\n") + HEADING + cfg_line(0x1, ' ', "a", "a.com", "");
  EXPECT_EQ(tree.read("KIVRO.CFG"), once);
  run = get(tree, kt::data_file({a}));
  EXPECT_EQ(tree.read("KIVRO.CFG"),
            once + HEADING + cfg_line(0x1, ' ', "a", "a.com", ""));
  // Both say that the file now holds two blocks, and SET reads both.
  EXPECT_EQ(run.out, kt::BANNER + summary(1, 0, 0) + icons(0) +
                         "cvtap: KIVRO.CFG already held 1 entry lines: SET "
                         "reads from the top, so remove the older block "
                         "first\n" +
                         report(1, "code 0001, which SET would give as C200"));
  run = kt::run_kivro(tree, {"SET"});
  EXPECT_EQ(run.out, kt::BANNER +
                         "CFG/line#04: a second block begins here: its "
                         "entries follow those above\n"
                         "2 entries (ROM:0+EXM:0+DOS:2) registered, 0 icons "
                         "registered\n");
  // A last line without its line end gets one, so that the heading is a
  // line of its own.
  kt::Tree inner;
  inner.write("KIVRO.CFG", "; x");
  get(inner, kt::data_file({}));
  EXPECT_EQ(inner.read("KIVRO.CFG"), "; x\r\n" + HEADING);
}

// GET appends at the end mark, the first Ctrl-Z, when only the padding of
// old transfers and editors (Ctrl-Z, CR, LF) follows it; text behind it,
// which SET would not read, makes GET refuse before it writes anything.
TEST(GetFile, AppendsAtTheEndMark) {
  const std::string block = HEADING + cfg_line(0xC200, ' ', "a", "a.com", "");
  const std::string dat = kt::data_file({{18, 0xC200, -1, 0, 0, "a", "a.com", ""}});
  const struct {
    std::string before, after;
  } cases[] = {
      {dos("; my notes\n") + "\x1a\x1a", dos("; my notes\n") + block},
      {dos("; my notes\n") + "\x1a\r\n", dos("; my notes\n") + block},
      {"\x1a\x1a\x1a", block},
      {"; no line end\x1a\r\n\x1a", "; no line end\r\n" + block},
  };
  for (const auto& c : cases) {
    kt::Tree tree;
    tree.write("KIVRO.CFG", c.before);
    kt::Run run = get(tree, dat);
    EXPECT_EQ(run.status, 0) << c.before;
    EXPECT_EQ(tree.read("KIVRO.CFG"), c.after) << c.before;
    // SET reads the block GET wrote.
    run = kt::run_kivro(tree, {"SET"});
    EXPECT_EQ(run.status, 0) << c.before;
    EXPECT_EQ(tree.read(DAT)[2], 1) << c.before;
  }
  for (const std::string& before :
       {std::string("x\x1ay"), dos("; a\n\x1a\x1a; b\n")}) {
    kt::Tree tree;
    tree.write("KIVRO.CFG", before);
    kt::Run run = get(tree, dat);
    EXPECT_EQ(run.out, kt::BANNER +
                           "cvtap: KIVRO.CFG holds text after its end mark "
                           "(Ctrl-Z) at byte " +
                           std::to_string(before.find('\x1a')) +
                           ", which SET would not read, " +
                           kt::errno_text(EINVAL) + "\n");
    EXPECT_EQ(run.status, EINVAL);
    EXPECT_EQ(tree.read("KIVRO.CFG"), before);
    EXPECT_EQ(tree.list("."), (std::vector<std::string>{"A", "C", "KIVRO.CFG"}));
  }
}

// What GET cuts at the end mark it must be able to put back: 512 bytes
// from the mark on (the mark itself, Ctrl-Z, CR and LF) are cut and the
// block appended; 513 are refused before anything is written.
TEST(GetFile, TheEndMarkAndTheBytesAfterItAreKeptUpTo512) {
  const std::string block = HEADING + cfg_line(0xC200, ' ', "a", "a.com", "");
  const std::string dat = kt::data_file({{18, 0xC200, -1, 0, 0, "a", "a.com", ""}});
  const std::string notes = dos("; my notes\n");
  // `n` bytes from the mark on: the mark, then Ctrl-Z and line ends.
  auto padding = [](size_t n) {
    std::string p = "\x1a";
    while (p.size() < n) p += p.size() % 3 == 0 ? "\x1a" : "\r\n";
    return p.substr(0, n);
  };
  {
    kt::Tree tree;
    tree.write("KIVRO.CFG", notes + padding(512));
    kt::Run run = get(tree, dat);
    EXPECT_EQ(run.out, kt::BANNER + summary(1, 0, 0) + icons(0));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(tree.read("KIVRO.CFG"), notes + block);
  }
  kt::Tree tree;
  const std::string before = notes + padding(513);
  tree.write("KIVRO.CFG", before);
  kt::Run run = get(tree, dat);
  EXPECT_EQ(run.out, kt::BANNER +
                         "cvtap: KIVRO.CFG ends in 513 bytes of Ctrl-Z and line "
                         "ends from its end mark on, more than the 512 GET can "
                         "put back should it fail: remove them, " +
                         kt::errno_text(EFBIG) + "\n");
  EXPECT_EQ(run.status, EFBIG);
  EXPECT_EQ(tree.read("KIVRO.CFG"), before);
  EXPECT_EQ(tree.list("."), (std::vector<std::string>{"A", "C", "KIVRO.CFG"}));
}

struct GetFailCase {
  std::string what;
  void (*prepare)(const kt::Tree&);
  std::string out;
  int status;
};

TEST(GetFailures, ReportedWithTheirNumber) {
  // A folder opens on POSIX and fails the read; Windows and DOS refuse to
  // open it, with the same number.
  const bool win = kt::ON_WINDOWS || kt::DOS_EDITION;
  const int dir_err = EISDIR;
  std::vector<GetFailCase> cases = {
      {"no data file",
       [](const kt::Tree& t) { t.remove(DAT); },
       "cvtap: could not open APPMGR.DAT, errno=2 (No such file or "
       "directory)\n",
       2},
      // A missing folder is named, as an absolute path: C:\_DAT, or the
      // drive's own folder.
      {"no C:\\_DAT folder",
       [](const kt::Tree& t) { t.remove("C/_DAT"); },
       "cvtap: could not open APPMGR.DAT, errno=2 (No such file or "
       "directory)\n"
       "kivro: C:\\_DAT is the folder @C/_DAT@, which does not exist\n",
       2},
      {"no drive C: folder",
       [](const kt::Tree& t) { t.remove("C"); },
       "cvtap: could not open APPMGR.DAT, errno=2 (No such file or "
       "directory)\n"
       "kivro: drive C: is the folder @C@, which does not exist (KIVRO_ROOT "
       "or KIVRO_DRIVE_C)\n",
       2},
      {"KIVRO.CFG is a directory",
       [](const kt::Tree& t) { t.mkdir("KIVRO.CFG"); },
       "cvtap: could not open current KIVRO.CFG file, " +
           kt::errno_text(dir_err) + "\n",
       dir_err},
      // Text appended to UTF-16 would be mangled when it is saved as
      // plain text: refused, nothing written.
      {"UTF-16 KIVRO.CFG",
       [](const kt::Tree& t) {
         t.write("KIVRO.CFG", std::string("\xFF\xFE" "0\0" "1\0", 6));
       },
       "cvtap: KIVRO.CFG is UTF-16 text: save it as plain text, " +
           kt::errno_text(EINVAL) + "\n",
       EINVAL},
      {"data file is a directory",
       [](const kt::Tree& t) {
         t.remove(DAT);
         t.mkdir(DAT);
       },
       win ? "cvtap: could not open APPMGR.DAT, " + kt::errno_text(EISDIR) + "\n"
           : "read_header: could not read APPMGR.DAT, " +
                 kt::errno_text(EISDIR) + "\n",
       dir_err},
  };
  const std::string dat = kt::data_file(
      {{16, 0xC200, -1, 0, -1, "n", "p.com", ""}}, {kt::icon(3)});
  for (const GetFailCase& c : cases) {
    // DOS has no folder for a drive: it is there or not.
    if (kt::DOS_EDITION && c.what == "no drive C: folder") continue;
    kt::Tree tree;
    tree.write(DAT, dat);
    c.prepare(tree);
    // On FAT the drives are folders of their own, named in full.
    kt::Run run = kt::FAT_DRIVES ? kt::run_kivro(tree, {"GET"})
                                 : kt::run_kivro(tree, {"GET"}, {{"KIVRO_ROOT", "."}});
    EXPECT_EQ(run.out, kt::BANNER + kt::rooted(c.out, tree)) << c.what;
    EXPECT_EQ(run.status, c.status) << c.what;
    if (c.what != "data file is a directory" && tree.exists(DAT)) {
      EXPECT_TRUE(tree.read(DAT) == dat) << c.what;
    }
    // Made by the run and taken away again, or left as it was.
    if (c.what == "UTF-16 KIVRO.CFG") {
      EXPECT_EQ(tree.read("KIVRO.CFG"), std::string("\xFF\xFE" "0\0" "1\0", 6));
      EXPECT_EQ(tree.list("."), (std::vector<std::string>{"A", "C", "KIVRO.CFG"}));
    } else if (c.what != "KIVRO.CFG is a directory") {
      EXPECT_FALSE(tree.exists("KIVRO.CFG")) << c.what;
    }
  }
}

// KIVRO.CFG, or the folder the icons go to, on a file system with no room
// left: GET ends with the error.
TEST(GetFailures, FullDisk) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs a tmpfs (DOSBox reports no full disk)";
  if (kt::ON_WINDOWS) GTEST_SKIP() << "needs a tmpfs and symbolic links";
  const std::string dat = kt::data_file(
      {{16, 0xC200, -1, 0, -1, "n", "p.com", ""}}, {kt::icon(3)});
  {
    // KIVRO.CFG is a link to a file on the full folder: appended through.
    kt::Tree tree;
    tree.write(DAT, dat);
    tree.mkdir("full");
    tree.write("full/K.CFG", "");  // holds no page of the tmpfs yet
    tree.symlink(tree.path("full/K.CFG"), "KIVRO.CFG");
    bool skipped = false;
    kt::Run run = kt::run_kivro_on_full_folder(tree, "full", {"GET"}, "", &skipped);
    if (skipped) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(run.out, kt::BANNER + summary(1, 0, 0) + icons(1) +
                           "cvtap: could not write KIVRO.CFG, errno=28 (No "
                           "space left on device)\n");
    EXPECT_EQ(run.status, 28);
  }
  {
    kt::Tree tree;
    tree.write(DAT, dat);
    tree.mkdir("work");
    bool skipped = false;
    kt::Run run = kt::run_kivro_on_full_folder(tree, "work", {"GET"}, "work",
                                                &skipped);
    EXPECT_EQ(run.out, kt::BANNER + summary_ended(1, 0, 0) +
                           "save_icon: could not write ICON, -1bytes wrote, "
                           "errno=28 (No space left on device)\n");
    EXPECT_EQ(run.status, 28);
  }
}

}  // namespace
