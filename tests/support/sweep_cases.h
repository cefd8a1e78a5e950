// The menus and the checks of the fault sweeps: the strace sweep of the
// real binary (fault_sweep_test.cc) and the in-process sweep over the
// failing system layer (inprocess_sweep_test.cc) lay out the same trees
// and hold every run to the same rules.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

namespace sweep {

using kt::BAK;
using kt::cfg_line;
using kt::DAT;
using kt::LIST_A;
using kt::LIST_C;
using kt::TMP;

inline const std::string OLD_LIST_A = "the old A list\r\n";
inline const std::string OLD_LIST_C = "the old C list\r\n";
inline const std::string OLD_DATA = kt::data_file(
    {{0, 0xAE00, 13, 1, 0, "&Setup", "", "the old menu"}}, {});
inline const std::string OLDER_DATA = "an older backup";

struct Menu {
  std::string name;
  std::string cfg;
  int icons;  // icon files ic0.icn ... it names
};

inline Menu full_menu() {
  std::string cfg = kt::dos("; full menu\n");
  for (int i = 0; i < 38; ++i) {
    std::string path = (i % 3 == 0 ? "a:\\p" : i % 3 == 1 ? "c:\\bin\\p" : "p") +
                       std::to_string(i) + (i % 2 ? ".exm" : ".com");
    if (i < 22) path += " ic" + std::to_string(i) + ".icn";
    cfg += cfg_line(static_cast<uint16_t>(i), "P S"[i % 3],
                    "e" + std::to_string(i), path, "c");
  }
  return {"full", cfg, 22};
}

inline Menu exm_menu() {
  return {"exm",
          cfg_line(1, 'P', "", "setup", "") +
              cfg_line(2, ' ', "a", "a:\\x.exm ic0.icn", "") +
              cfg_line(3, ' ', "c", "c:\\y.exm ic1.icn", "") +
              cfg_line(4, ' ', "n", "z.exm ic0.icn", "") +
              cfg_line(5, ' ', "d", "d.com", ""),
          2};
}

// The smallest menu SET installs: one entry line among notes.
inline Menu one_entry_menu() {
  return {"one entry",
          kt::dos("; one so far\n") + kt::cfg_line(1, ' ', "A", "a.com", ""), 0};
}

inline void lay_out_set(const kt::Tree& tree, const Menu& m) {
  tree.write("KIVRO.CFG", m.cfg);
  for (int i = 0; i < m.icons; ++i)
    tree.write("ic" + std::to_string(i) + ".icn", kt::icon(i));
  tree.write(DAT, OLD_DATA);
  tree.write(BAK, OLDER_DATA);
  tree.write(LIST_A, OLD_LIST_A);
  tree.write(LIST_C, OLD_LIST_C);
}

// The failure lines of a run: those that carry an error number.
inline std::vector<std::string> failure_lines(const std::string& out) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    if (line.find("errno=") != std::string::npos) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

inline std::string errno_tail(int err) {
  return "errno=" + std::to_string(err) + " (" + strerror(err) + ")";
}

// `dat` is `want` with some icon blocks blanked: what SET installs when an
// icon file could not be read.
inline bool with_blank_icons(const std::string& dat,
                             const std::string& want) {
  if (dat.size() != want.size() || dat.compare(0, 4374, want, 0, 4374) != 0)
    return false;
  for (size_t at = 4374; at < dat.size(); at += 200) {
    std::string block = dat.substr(at, 200);
    if (block != want.substr(at, 200) && block != std::string(200, '\0'))
      return false;
  }
  return true;
}

inline bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() &&
         s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A run that failed names what failed in one line, its last, with the
// error number it exits with.
inline void expect_failure_line(const kt::Run& run, int err,
                                const std::string& what) {
  std::vector<std::string> fails = failure_lines(run.out);
  ASSERT_EQ(fails.size(), 1u) << what << run.out;
  EXPECT_TRUE(ends_with(fails[0], errno_tail(err))) << what << run.out;
  EXPECT_TRUE(ends_with(run.out, fails[0] + "\n")) << what << run.out;
}

// The messages of the steps that come once the new data file is in place.
inline bool after_data_file_in_place(const std::string& out) {
  return out.find("kivro: the new APPMGR.DAT is in place, but could not ") !=
         std::string::npos;
}

// What a fault-free SET of a menu installs.
struct Installed {
  std::string data, list_a, list_c;
};

// What every run leaves, whatever failed: each file whole, the data file
// old or new, the backup the previous one or the data file it replaced,
// and no list newer than the data file. `*new_data_in` tells whether the
// new data file is in place, `*icon_lost` whether an icon was reported
// lost (SET then goes on with a blank image). Where a rename replaces no
// file (`renames_replace` false), the file in place goes before the new
// one takes its name: a failed install puts the data file and the older
// backup back, which stands aside as APPMGR.BKT meanwhile; a list that
// failed to move once the new data file is in place may be gone, the new
// one under its temporary name.
inline void expect_every_file_whole(const kt::Tree& tree, const kt::Run& run,
                                    const Installed& want,
                                    const std::string& what, bool* new_data_in,
                                    bool* icon_lost,
                                    bool renames_replace = true) {
  std::string dat = tree.read(DAT);
  bool old_data = dat == OLD_DATA;
  *new_data_in = dat == want.data;
  *icon_lost = run.out.find("iconfile (") != std::string::npos ||
               run.out.find("set_icon: could not read") != std::string::npos;
  if (*icon_lost && with_blank_icons(dat, want.data)) *new_data_in = true;
  EXPECT_TRUE(old_data || *new_data_in)
      << what << ": APPMGR.DAT is neither old nor new";
  {
    EXPECT_TRUE(tree.exists(BAK)) << what << ": no backup";
    std::string bak = tree.exists(BAK) ? tree.read(BAK) : "";
    // What the backup holds instead, so that a failure seen once can be
    // told apart: its size, the new data, zeros, or where it leaves the
    // old data file.
    auto held = [&] {
      size_t at = 0;
      while (at < bak.size() && at < OLD_DATA.size() && bak[at] == OLD_DATA[at]) ++at;
      return ": APPMGR.BAK holds " + std::to_string(bak.size()) + " bytes" +
             (bak == want.data ? ", the new data file" : "") +
             (bak.find_first_not_of('\0') == std::string::npos ? ", all zeros" : "") +
             ", the old data file's first " + std::to_string(at);
    };
    EXPECT_TRUE(bak == OLDER_DATA || bak == OLD_DATA) << what << held();
    if (*new_data_in) {
      EXPECT_TRUE(bak == OLD_DATA) << what << held();
    }
  }
  const struct {
    const char *list, *tmp;
    const std::string &old_list, &new_list;
  } lists[] = {{LIST_A, "A/APNAME.TMP", OLD_LIST_A, want.list_a},
               {LIST_C, "C/_DAT/APNAME.TMP", OLD_LIST_C, want.list_c}};
  for (const auto& l : lists) {
    if (!renames_replace && !tree.exists(l.list)) {
      EXPECT_TRUE(*new_data_in) << what << ": " << l.list << " is gone";
      EXPECT_TRUE(tree.exists(l.tmp) && tree.read(l.tmp) == l.new_list)
          << what << ": " << l.list << " is gone, and " << l.tmp
          << " is not the new one";
      continue;
    }
    std::string list = tree.read(l.list);
    EXPECT_TRUE(list == l.old_list || list == l.new_list) << what;
    if (old_data) {
      EXPECT_EQ(list, l.old_list) << what;
    }
  }
}

// A SET that went on after a file it could not read whole (an icon):
// installed, the failure said where it was met, and the run's last line
// saying that not all of the menu is as written, with that failure's
// number, which the run ends with.
inline bool installed_short(const std::string& out) {
  return out.find("kivro: APPMGR.DAT is in place, but not all of it is as "
                  "KIVRO.CFG says (see above), ") != std::string::npos;
}

inline void expect_short_lines(const kt::Run& run, int err,
                               const std::string& what) {
  std::vector<std::string> fails = failure_lines(run.out);
  ASSERT_EQ(fails.size(), 2u) << what << run.out;
  EXPECT_TRUE(fails[0].compare(0, 10, "iconfile (") == 0 ||
              fails[0].compare(0, 10, "set_icon: ") == 0)
      << what << run.out;
  EXPECT_TRUE(ends_with(fails[0], errno_tail(err))) << what << run.out;
  EXPECT_EQ(fails[1], "kivro: APPMGR.DAT is in place, but not all of it is "
                      "as KIVRO.CFG says (see above), " + errno_tail(err))
      << what << run.out;
  EXPECT_TRUE(ends_with(run.out, fails[1] + "\n")) << what << run.out;
  EXPECT_EQ(run.status, err) << what << run.out;
}

// A run that ended with 0: everything new in place, nothing else left.
inline void expect_installed(const kt::Tree& tree, const kt::Run& run,
                             const Installed& want, bool new_data_in,
                             const std::string& what) {
  EXPECT_TRUE(new_data_in) << what << run.out;
  EXPECT_EQ(tree.read(LIST_A), want.list_a) << what;
  EXPECT_EQ(tree.read(LIST_C), want.list_c) << what;
  EXPECT_EQ(tree.list("C/_DAT"),
            (std::vector<std::string>{"APNAME.LST", "APPMGR.BAK", "APPMGR.DAT"}))
      << what;
  EXPECT_EQ(tree.list("A"), std::vector<std::string>{"APNAME.LST"}) << what;
}

// A run that failed before the new data file was in place: nothing changed
// but the backup, which may now hold the data file in place; of this run's
// files only APPMGR.TMP may stay, with the new data, when the install
// itself failed.
inline void expect_nothing_installed(const kt::Tree& tree,
                                     const Installed& want, bool icon_lost,
                                     const std::string& what) {
  for (const std::string& n : tree.list("C/_DAT"))
    EXPECT_TRUE(n == "APNAME.LST" || n == "APPMGR.BAK" || n == "APPMGR.DAT" ||
                n == "APPMGR.TMP")
        << what << ": " << n << " left behind";
  if (tree.exists(TMP)) {
    std::string tmp = tree.read(TMP);
    EXPECT_TRUE(tmp == want.data || (icon_lost && with_blank_icons(tmp, want.data)))
        << what;
  }
  EXPECT_EQ(tree.list("A"), std::vector<std::string>{"APNAME.LST"}) << what;
}

inline void lay_out_get(const kt::Tree& tree, const std::string& data,
                        int icons) {
  tree.write(DAT, data);
  tree.write("KIVRO.CFG", kt::dos("; my notes\n") + "\x1a");
  if (icons > 0) tree.write("icon00.icn", "an older icon file, which stays");
}

}  // namespace sweep
