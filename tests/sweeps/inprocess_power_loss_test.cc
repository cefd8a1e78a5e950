// Power loss at every step of a SET run in process, with the host's
// capabilities and with DOS's, so that both install orders meet the same
// model: the changes the failing layer saw (files made, written, flushed,
// cut; names removed, renamed, linked; folders flushed) are turned into
// steps and replayed on the disk model (support/disk_model.h), in which a
// power cut keeps only the bytes a flush wrote, and of the folders'
// changes since their last flush any subset (a write-behind cache writes
// them in an order of its own), or, where the disk keeps their order,
// those up to any one. After every change, for every such state, a whole
// menu must stand where the install order promises one (disk::set_fault):
//   where a rename replaces a file: APPMGR.DAT the old menu or the new one,
//     APPMGR.BAK the older or the old one (the old one once the new menu is
//     in place), each name list old or new and never newer than the menu;
//   where it replaces none (DOS): APPMGR.DAT the old menu or the new one;
//     where no APPMGR.DAT stands, APPMGR.BAK the old menu and APPMGR.TMP
//     the new one, as the next run then says; a backup the older or the
//     old one (the old one once the new menu is in place), which may stand
//     aside as APPMGR.BKT, the older one, while APPMGR.DAT is the old menu;
//     a name list old or new, or, where none stands, its APNAME.TMP the new
//     one, and never newer than the menu.
// After the run, every file new and no other left.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "disk_model.h"
#include "failing_system.h"
#include "harness.h"
#include "inprocess_run.h"
#include "system/system.h"

namespace {

using failing::Caps;
using failing::Change;

// A DOS name as the disk model names it: upper case, backslashes, no
// backslash at the end ("A:\\" is the folder A:).
std::string key_of(const std::string& dos) {
  std::string k = dos;
  for (char& ch : k) {
    if (ch == '/') ch = '\\';
    ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  }
  if (k.size() > 1 && k.back() == '\\') k.pop_back();
  return k;
}

const char* const FOLDERS[] = {"C:\\_DAT", "A:"};

// The steps of one change the failing layer saw, for the disk model. On
// DOS a rename replaces no file, and where the disk keeps the order of
// folder changes (DOS's buffers) a flush of a folder, a disk reset,
// writes every folder out.
std::vector<disk::Step> steps_of(const Change& c, Caps caps, bool keeps_order) {
  static const disk::Step::Kind KINDS[] = {
      disk::Step::OPEN,  disk::Step::CREATE, disk::Step::WRITE,  disk::Step::TRUNCATE,
      disk::Step::FLUSH, disk::Step::CLOSE,  disk::Step::UNLINK, disk::Step::RENAME,
      disk::Step::LINK,  disk::Step::FLUSH_FOLDER};
  disk::Step s(KINDS[c.kind]);
  if (c.kind == Change::RENAME && caps == Caps::DOS) s.kind = disk::Step::RENAME_NEW;
  s.handle = c.fd;
  s.name = key_of(c.name);
  s.to = key_of(c.to);
  s.bytes = c.bytes;
  s.offset = c.offset;
  s.at_offset = !c.append;
  s.append = c.append;
  if (c.kind != Change::FLUSH_FOLDER) return {s};
  s.name = disk::folder_of(s.name);  // the change names a file in the folder
  if (!keeps_order) return {s};
  std::vector<disk::Step> every;
  for (const char* folder : FOLDERS) {
    s.name = folder;
    every.push_back(s);
  }
  return every;
}

const std::string OLD_DATA = kt::data_file(
    {{0, 0xAE00, 13, 1, 0, "&Setup", "", "the old menu"}}, {});
const std::string OLDER_DATA = "an older backup";
const std::string OLD_LIST_A = "old A\r\n";
const std::string OLD_LIST_C = "old C\r\n";

// The files of C:\_DAT and A:\ a cut leaves, by name.
struct Drives {
  std::map<std::string, std::string> c, a;
};

struct Outcome {
  int changes = 0;     // changes replayed
  int cuts = 0;        // states checked
  int windows = 0;     // ... of them without APPMGR.DAT
  Drives window;       // the first without APPMGR.DAT, with APPMGR.TMP
  std::string cfg, icon, new_data;  // KIVRO.CFG, its icon, the new menu
  bool ok = true;
};

unsigned real_caps() {
  failing::start_run(Caps::HOST, failing::Fault());
  return sys_caps("C:\\_DAT\\APPMGR.DAT");
}

// Runs SET in process with `caps` and checks every state a power cut can
// leave, where the disk `keeps_order` of folder changes (as DOS's buffers
// do) or not (as the hosts' file systems).
Outcome replay_set(Caps caps, bool keeps_order) {
  Outcome outcome;
  const bool dos_order = caps == Caps::DOS;
  const std::string cfg = kt::cfg_line(1, ' ', "A", "a:\\x.exm ic.icn", "") +
                          kt::cfg_line(2, ' ', "C", "c:\\y.exm", "") +
                          kt::cfg_line(3, 'P', "", "memo", "");
  kt::Tree tree;
  tree.write("KIVRO.CFG", cfg);
  tree.write("ic.icn", kt::icon(3));
  tree.write(kt::DAT, OLD_DATA);
  tree.write(kt::BAK, OLDER_DATA);
  tree.write(kt::LIST_A, OLD_LIST_A);
  tree.write(kt::LIST_C, OLD_LIST_C);
  inprocess::Result r = inprocess::run(tree, caps, {}, "SET");
  EXPECT_EQ(r.run.status, 0) << r.run.out;
  const std::string new_data = tree.read(kt::DAT);
  const std::string new_a = tree.read(kt::LIST_A);
  const std::string new_c = tree.read(kt::LIST_C);
  EXPECT_NE(new_data, OLD_DATA);
  outcome.cfg = cfg;
  outcome.icon = kt::icon(3);
  outcome.new_data = new_data;

  disk::Rules rules;
  rules.keeps_order = keeps_order;
  disk::Disk m(rules);
  for (const char* folder : FOLDERS) m.watch(folder);
  m.add(disk::DAT, OLD_DATA);
  m.add(disk::BAK, OLDER_DATA);
  m.add(disk::LISTS[0][0], OLD_LIST_C);
  m.add(disk::LISTS[1][0], OLD_LIST_A);
  const disk::Files before = m.as_left();
  disk::Files after = before;
  after[disk::DAT].bytes = new_data;
  after[disk::BAK].bytes = OLD_DATA;
  after[disk::LISTS[0][0]].bytes = new_c;
  after[disk::LISTS[1][0]].bytes = new_a;

  // Every state a cut now can leave.
  auto check_cuts = [&](const std::string& step, bool over) {
    const bool tried = m.each_cut([&](const disk::Files& cut, const std::string& kept) {
      if (!outcome.ok) return;
      ++outcome.cuts;
      bool window = false;
      const std::string why = disk::set_fault(before, after, cut, !dos_order, over, &window);
      if (!why.empty()) {
        ADD_FAILURE() << failing::caps_name(caps) << (keeps_order ? ", the order kept" : "")
                      << ": a power cut after " << step << " (" << kept << "): " << why
                      << "\n  folder changes: " << m.pending_list();
        outcome.ok = false;
        return;
      }
      outcome.windows += !disk::find(cut, disk::DAT).there;
      if (window && outcome.window.c.empty()) {
        for (const auto& [name, seen] : cut) {
          const std::string folder = disk::folder_of(name);
          const std::string leaf = name.substr(folder.size() + 1);
          (folder == "A:" ? outcome.window.a : outcome.window.c)[leaf] = seen.bytes;
        }
      }
    });
    if (!tried) {
      ADD_FAILURE() << step << ": too many unflushed folder changes";
      outcome.ok = false;
    }
  };
  check_cuts("the start", false);
  const std::vector<Change>& changes = r.report.changes;
  for (size_t k = 0; k < changes.size() && outcome.ok; ++k) {
    for (const disk::Step& step : steps_of(changes[k], caps, keeps_order)) {
      if (!m.replay(step)) {
        ADD_FAILURE() << m.error();
        outcome.ok = false;
      }
    }
    ++outcome.changes;
    if (!outcome.ok) break;
    static const char* const KINDS[] = {"open",  "create", "write",  "truncate",
                                        "flush", "close",  "unlink", "rename",
                                        "link",  "flush of the folder of"};
    check_cuts(std::string(KINDS[changes[k].kind]) + " " + changes[k].name,
               k + 1 == changes.size());
  }
  return outcome;
}

// Where a rename replaces a file, every promise holds on a disk that
// keeps no order of folder changes.
TEST(InProcessPowerLoss, HostOrderLeavesEveryFileWhole) {
  for (Caps caps : {Caps::HOST, Caps::HOST_NO_LINKS}) {
    if (!(real_caps() & SYS_FOLDER_FLUSH)) {
      printf("%s: no folder is flushed here, so that no order of names "
             "holds\n",
             failing::caps_name(caps));
      continue;
    }
    Outcome o = replay_set(caps, false);
    EXPECT_TRUE(o.ok) << failing::caps_name(caps);
    EXPECT_GT(o.cuts, 50) << failing::caps_name(caps);
    EXPECT_EQ(o.windows, 0) << failing::caps_name(caps);
    printf("%s: %d changes, %d states after a power cut checked\n",
           failing::caps_name(caps), o.changes, o.cuts);
  }
}

// Where a rename replaces no file (DOS), every promise of that order
// holds, on a disk that keeps the order of folder changes and on one that
// writes them in an order of its own (a write-behind cache).
TEST(InProcessPowerLoss, DosOrderLeavesAWholeMenu) {
  for (bool keeps_order : {true, false}) {
    Outcome o = replay_set(Caps::DOS, keeps_order);
    const char* how = keeps_order ? "the order kept" : "no order kept";
    EXPECT_TRUE(o.ok) << how;
    EXPECT_GT(o.cuts, keeps_order ? 20 : 50) << how;
    EXPECT_GT(o.windows, 0) << how << ": no moment without APPMGR.DAT";
    printf("DOS, %s: %d changes, %d states after a power cut checked; %d "
           "without APPMGR.DAT\n",
           how, o.changes, o.cuts, o.windows);
  }
}

// A cut between the two renames of the DOS order leaves no APPMGR.DAT:
// GET then says what happened and what to do, and fails; SET says it too,
// and installs the new menu, the old one staying the backup.
TEST(InProcessPowerLoss, ARunAfterACutWithoutTheDataFileSaysSo) {
  Outcome o = replay_set(Caps::DOS, true);
  ASSERT_FALSE(o.window.c.empty()) << "no cut leaves APPMGR.TMP alone";
  const std::string said =
      "kivro: APPMGR.DAT is missing, but APPMGR.TMP holds the menu an "
      "interrupted SET built (APPMGR.BAK the one before it): rename "
      "APPMGR.TMP to APPMGR.DAT, or run SET again\n";
  auto lay_out = [&](const kt::Tree& t) {
    t.write("KIVRO.CFG", o.cfg);
    t.write("ic.icn", o.icon);
    for (const auto& f : o.window.c) t.write("C/_DAT/" + f.first, f.second);
    for (const auto& f : o.window.a) t.write("A/" + f.first, f.second);
  };
  for (Caps caps : {Caps::DOS, Caps::HOST}) {
    kt::Tree get;
    lay_out(get);
    inprocess::Result r = inprocess::run(get, caps, {}, "GET");
    EXPECT_EQ(r.run.status, ENOENT) << r.run.out;
    EXPECT_NE(r.run.out.find(said), std::string::npos) << r.run.out;
    EXPECT_EQ(get.read("KIVRO.CFG"), o.cfg);
    kt::Tree set;
    lay_out(set);
    r = inprocess::run(set, caps, {}, "SET");
    EXPECT_EQ(r.run.status, 0) << r.run.out;
    EXPECT_NE(r.run.out.find(said), std::string::npos) << r.run.out;
    EXPECT_TRUE(set.read(kt::DAT) == o.new_data) << failing::caps_name(caps);
    EXPECT_TRUE(set.read(kt::BAK) == OLD_DATA) << failing::caps_name(caps);
    EXPECT_FALSE(set.exists(kt::TMP)) << failing::caps_name(caps);
  }
}

}  // namespace
