// GET followed by SET reproduces the data file byte for byte: over many
// generated configurations and over a few fixed rich menus.
#include <gtest/gtest.h>

#include <cerrno>

#include <random>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using kt::cfg_line;

using kt::DAT;
using kt::BAK;

// "N entries (ROM:r+EXM:e+DOS:d)" of a summary line.
std::string figures(const std::string& out) {
  size_t end = out.find(") ");
  size_t start = out.rfind('\n', end);
  return end == std::string::npos ? "" : out.substr(start + 1, end - start);
}

// SETs `cfg` in `tree`, then GETs into the empty folder `tree`/get and SETs
// there; the second data file must equal the first, which the second SET
// says and keeps as it is, backup and all; so must the name lists.
void expect_round_trip(const kt::Tree& tree, const std::string& cfg,
                       const std::string& what) {
  tree.write("KIVRO.CFG", cfg);
  kt::Run first = kt::run_kivro(tree, {"SET"});
  // A configuration without an entry line makes no menu to bring back.
  if (first.status == EINVAL &&
      first.out.find("holds no entry line") != std::string::npos)
    return;
  ASSERT_EQ(first.status, 0) << what << first.out;
  std::string dat = tree.read(DAT);
  std::string list_a = tree.read("A/APNAME.LST");
  std::string list_c = tree.read("C/_DAT/APNAME.LST");
  const bool backup = tree.exists(BAK);
  const std::string bak = backup ? tree.read(BAK) : "";

  tree.mkdir("get");
  kt::Run got = kt::run_kivro(tree, {"GET"}, {}, "get");
  ASSERT_EQ(got.status, 0) << what << got.out;
  EXPECT_EQ(got.out.find("will not read back"), std::string::npos)
      << what << got.out;
  kt::Run second = kt::run_kivro(tree, {"SET"}, {}, "get");
  ASSERT_EQ(second.status, 0) << what << second.out;
  // GET moves no field.
  EXPECT_EQ(second.out.find("fields out of place"), std::string::npos)
      << what;
  EXPECT_NE(second.out.find("APPMGR.DAT already holds this menu"),
            std::string::npos)
      << what << second.out;
  EXPECT_EQ(tree.exists(BAK), backup) << what;
  if (backup) {
    EXPECT_TRUE(tree.read(BAK) == bak) << what;
  }
  EXPECT_TRUE(tree.read(DAT) == dat) << what << "\n" << cfg;
  EXPECT_EQ(tree.read("A/APNAME.LST"), list_a) << what;
  EXPECT_EQ(tree.read("C/_DAT/APNAME.LST"), list_c) << what;
  // The same figures both times. (GET counts as EXM every entry with the
  // EXM flag, SET only those it could number, so only the totals compare.)
  EXPECT_EQ(figures(first.out), figures(second.out)) << what;
  EXPECT_EQ(figures(first.out).substr(0, 3), figures(got.out).substr(0, 3))
      << what;
  // An editor that trims trailing spaces changes nothing.
  tree.write("get/KIVRO.CFG", kt::trimmed(tree.read("get/KIVRO.CFG")));
  kt::Run third = kt::run_kivro(tree, {"SET"}, {}, "get");
  ASSERT_EQ(third.status, 0) << what << third.out;
  EXPECT_TRUE(tree.read(DAT) == dat) << what << " (trimmed)";
}

const char* const KEYS[] = {"setup",     "datacomm",     "stopwatch",
                            "database",  "notetaker",    "dos",
                            "worldtime", "systemmacros", "filer",
                            "cc:mail",   "appointments", "phonebook",
                            "memo",      "lotus123",     "hpcalc",
                            "appmanager"};

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // Text for a name or comment: any byte a text file can carry in a field.
  std::string text(size_t max) {
    size_t n = static_cast<size_t>(pick(static_cast<int>(max) + 1));
    std::string s;
    for (size_t i = 0; i < n; ++i)
      s += static_cast<char>(pick(3) == 0 ? ' ' : 0x20 + pick(0x100 - 0x20));
    return s;
  }

  std::string word(size_t min, size_t max) {
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFXYZ0123456789_-.~!";
    size_t n = min + static_cast<size_t>(pick(static_cast<int>(max - min) + 1));
    std::string s;
    for (size_t i = 0; i < n; ++i) s += chars[pick(sizeof chars - 1)];
    return s;
  }

  // A path column, and the icon it names (or "").
  std::string path_column(std::vector<std::string>& icon_files) {
    switch (pick(6)) {
      case 0: {  // a built-in key in any case, no icon
        std::string k = KEYS[pick(16)];
        for (char& c : k)
          if (pick(2) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return k;
      }
      case 1:
        return "";  // blank
      default: {
        static const char* const drives[] = {"", "c:\\", "C:\\", "a:\\", "A:",
                                             "d:\\"};
        static const char* const exts[] = {".EXM", ".exm", ".com", ".exe",
                                           ".ExMx", "", ".bat"};
        std::string p = drives[pick(6)] + word(1, 8);
        if (pick(2)) p += "\\" + word(1, 8);
        p += exts[pick(7)];
        if (p.size() < 51 && pick(3)) {
          std::string icon = "ic" + std::to_string(pick(26)) + ".icn";
          if (pick(2)) icon = "icons\\" + icon;
          icon_files.push_back(icon);
          return p + " " + icon;
        }
        return p;
      }
    }
  }

  std::string config(size_t lines) {
    std::string cfg;
    std::vector<std::string> icons;
    for (size_t i = 0; i < lines; ++i) {
      if (pick(5) == 0) cfg += kt::dos("; a comment " + word(0, 30) + "\n");
      static const char options[] = " PpSs";
      cfg += cfg_line(static_cast<uint16_t>(pick(0x10000)), options[pick(5)],
                      text(14), path_column(icons), text(24));
    }
    return cfg;
  }

 private:
  std::mt19937 rng_;
};

void write_icons(const kt::Tree& tree) {
  tree.mkdir("icons");
  for (int i = 0; i < 26; ++i) {
    tree.write("ic" + std::to_string(i) + ".icn", kt::icon(i));
    tree.write("icons/ic" + std::to_string(i) + ".icn", kt::icon(100 + i));
  }
}

TEST(RoundTrip, GeneratedConfigurations) {
  Generator gen(20261220);
  // Under DOSBox each run costs most of a second: a tenth of the cases.
  const int configurations = kt::DOS_EDITION ? 30 : 300;
  for (int n = 0; n < configurations; ++n) {
    size_t lines = static_cast<size_t>(n < 20 ? n : gen.pick(42));
    std::string cfg = gen.config(lines);
    kt::Tree tree;
    write_icons(tree);
    expect_round_trip(tree, cfg, "case " + std::to_string(n));
    if (HasFailure()) break;  // one printed configuration is enough
  }
}

TEST(RoundTrip, FixedRichMenus) {
  // 38 entries, 22 icons, EXM programs on both drives.
  std::string full;
  for (int i = 0; i < 38; ++i) {
    std::string path = (i % 3 == 0 ? "a:\\p" : i % 3 == 1 ? "c:\\bin\\p" : "p") +
                       std::to_string(i) + (i % 2 ? ".exm" : ".com");
    if (i < 22) path += " ic" + std::to_string(i) + ".icn";
    full += cfg_line(static_cast<uint16_t>(0x100 * i), "P S"[i % 3],
                     "&Entry " + std::to_string(i), path, "comment " +
                     std::to_string(i));
  }
  // Every built-in key, and more EXM programs than have numbers.
  std::string keys;
  for (const char* k : KEYS) keys += cfg_line(0xAAAA, 'P', "", k, k);
  std::string exm;
  for (int i = 0; i < 22; ++i)
    exm += cfg_line(static_cast<uint16_t>(i), ' ', "", "x" + std::to_string(i) +
                    ".exm", "");
  // Blank paths after an EXM line, leading spaces, names of 14 characters.
  std::string odd = cfg_line(0x1, ' ', "", "c:\\y.exm", "") +
                    cfg_line(0x2, ' ', "  padded", "", "  c") +
                    cfg_line(0x3, 's', "fourteen chars", "lead.com   ic1.icn",
                             "twenty-four characters!!");
  const std::pair<std::string, std::string> menus[] = {
      {"full", full}, {"built-ins", keys}, {"exm", exm}, {"odd", odd}};
  for (const auto& m : menus) {
    kt::Tree tree;
    write_icons(tree);
    expect_round_trip(tree, m.second, m.first);
  }
  kt::Tree example;
  example.mkdir("icons");
  for (const char* i : {"box", "disc", "diamond", "cross"}) {
    std::string name = std::string("icons/") + i + ".icn";
    example.write(name, kt::example_file(name));
  }
  expect_round_trip(example, kt::example_file("KIVRO.CFG"), "example");
}

// A data file of the kind a handheld or another tool may leave: any bytes
// in the fields, stray flag bits, numbers SET would not give.
std::string hostile_data_file(Generator& gen, int* entries) {
  auto field = [&](size_t size, bool hostile) {
    if (!hostile) {
      std::string s = gen.pick(2) ? gen.word(0, size < 20 ? 10 : 20) : "";
      for (char& c : s)
        if (c >= 'A' && c <= 'Z' && size == 64) c = static_cast<char>(c + 32);
      s.resize(size, '\0');
      return s;
    }
    static const char special[] = {'\n', '\x1a', '\r', ' ', 'A', 'a', '\\',
                                   '.', '\0', '\xff', 'E', 'X', 'M'};
    std::string s;
    size_t n = static_cast<size_t>(gen.pick(static_cast<int>(size) + 1));
    for (size_t i = 0; i < n; ++i)
      s += gen.pick(4) == 0 ? special[gen.pick(sizeof special)]
                            : static_cast<char>(0x20 + gen.pick(0x5F));
    if (gen.pick(4) == 0) s += "  ";
    if (gen.pick(3) == 0) s = gen.word(1, 8) + (gen.pick(2) ? ".exm" : ".com");
    if (gen.pick(6) == 0) s = KEYS[gen.pick(16)];
    s.resize(size, '\0');
    return s;
  };
  int n = gen.pick(39);
  *entries = n;
  const bool refusable = gen.pick(4) == 0;
  std::string dat(3, '\0');
  dat[2] = static_cast<char>(n);
  static const int16_t categories[] = {0, 3, 7, 11, 15, 16, 16, 18, 18, 17,
                                       -2, 20};
  for (int k = 0; k < n; ++k) {
    kt::Record r;
    r.category = categories[gen.pick(12)];
    r.code = static_cast<uint16_t>(gen.pick(3) ? 0xC200 : gen.pick(0x10000));
    static const int16_t ids[] = {-1, -1, 13, 19, 20, 21, 25, 6, 0};
    r.app_id = ids[gen.pick(9)];
    static const uint16_t flags[] = {0, 1, 0x11, 0x0A, 0x0B, 0x10, 0x02, 0x40};
    r.flags = flags[gen.pick(8)];
    r.icon_id = static_cast<int16_t>(gen.pick(3) ? -1 - gen.pick(25) : 0);
    // Most entries are of the kind SET writes; the rest break one rule.
    bool hostile = gen.pick(3) == 0;
    if (!hostile) {
      r.category = gen.pick(2) ? 18 : 16;
      r.icon_id = static_cast<int16_t>(r.category == 16 ? -1 - gen.pick(22) : 0);
      r.code = 0xC200;
      r.app_id = -1;
      r.flags = static_cast<uint16_t>(gen.pick(3) == 0 ? 0x11 : gen.pick(2));
    }
    std::string bytes = r.bytes();
    bytes.replace(11, 15, field(15, hostile && gen.pick(2)));
    std::string path = field(64, hostile && gen.pick(2));
    // A line whose path column begins with a space (a path that does, or
    // an own icon's file name after a blank path) makes SET refuse the
    // whole file; most files hold none, so that their other entries are
    // put to the test.
    if (!refusable) {
      if (path[0] == ' ') path[0] = '_';
      if (path[0] == '\0' && r.category >= 16) bytes[9] = bytes[10] = 0;
    }
    bytes.replace(26, 64, path);
    bytes.replace(90, 25, field(25, hostile && gen.pick(2)));
    dat += bytes;
  }
  dat.resize(4374, '\0');
  for (int i = 0; i < 25; ++i) dat += kt::icon(200 + gen.pick(4));
  return dat;
}

// The property GET's report rests on: GET then SET, in an empty folder,
// rebuilds every entry GET did not report.
TEST(RoundTrip, HostileDataFilesComeBackUnlessReported) {
  Generator gen(4242);
  int reported = 0, total = 0, refused = 0;
  // Fewer under Wine, where every process takes a tenth of a second.
  const int files = kt::DOS_EDITION ? 30 : kt::ON_WINDOWS ? 100 : 300;
  for (int n = 0; n < files && !HasFailure(); ++n) {
    int entries = 0;
    std::string dat = hostile_data_file(gen, &entries);
    kt::Tree tree;
    tree.write(DAT, dat);
    tree.mkdir("get");
    kt::Run got = kt::run_kivro(tree, {"GET"}, {}, "get");
    ASSERT_EQ(got.status, 0) << n << got.out;
    kt::Run set = kt::run_kivro(tree, {"SET"}, {}, "get");
    if (got.out.find(", so SET refuses the file") != std::string::npos) {
      // A path after spaces, or a tab, in a line GET wrote: GET said SET
      // would refuse it, and SET does, installing nothing.
      EXPECT_EQ(set.status, EINVAL) << n << set.out;
      EXPECT_NE(set.out.find(" not laid out as "), std::string::npos)
          << n << set.out;
      EXPECT_TRUE(tree.read(DAT) == dat) << n;
      ++refused;
      continue;
    }
    if (entries == 0) {
      // An empty menu comes back as a block without entry lines, which SET
      // refuses to install.
      EXPECT_EQ(set.status, EINVAL) << n << set.out;
      EXPECT_TRUE(tree.read(DAT) == dat) << n;
      continue;
    }
    // Installed; an icon file GET did not write (its block was not one of
    // the data file's) is said, and the status says so.
    ASSERT_TRUE(set.status == 0 ||
                set.out.find(kt::partly_installed(set.status)) != std::string::npos)
        << n << set.out;
    EXPECT_EQ(set.out.find("not a space: fields out of place"),
              std::string::npos)
        << n;
    std::string back = tree.read(DAT);
    ASSERT_EQ(static_cast<unsigned char>(back[2]), entries) << n;
    for (int k = 0; k < entries; ++k) {
      ++total;
      std::string mark = "cvtap: entry " + std::to_string(k + 1) +
                         " will not read back the same: ";
      if (got.out.find(mark) != std::string::npos) {
        ++reported;
        continue;
      }
      kt::Record a = kt::record_at(dat, k), b = kt::record_at(back, k);
      std::string what = "case " + std::to_string(n) + " entry " +
                         std::to_string(k + 1) + "\n" + got.out;
      // Every field the same; an own icon by its image, as its number
      // may differ.
      kt::Record same_icon = b;
      same_icon.icon_id = a.icon_id;
      kt::expect_record(same_icon, a, what);
      if (a.category >= 16 && a.icon_id < 0) {
        ASSERT_LT(b.icon_id, 0) << what;
        EXPECT_EQ(dat.substr(4374 + 200 * static_cast<size_t>(-a.icon_id - 1), 200),
                  back.substr(4374 + 200 * static_cast<size_t>(-b.icon_id - 1), 200))
            << what;
      } else {
        EXPECT_EQ(a.icon_id, b.icon_id) << what;
      }
    }
  }
  // Both outcomes occur, so neither half of the property goes untested;
  // so do refusals.
  EXPECT_GT(refused, 0);
  EXPECT_GT(reported, total / 10);
  EXPECT_LT(reported, total * 9 / 10);
}

}  // namespace
