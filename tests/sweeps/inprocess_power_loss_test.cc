// Power loss at every step of a SET run in process, with the host's
// capabilities and with DOS's, so that both install orders meet the same
// model: the changes the failing layer saw (files made, written, flushed,
// cut; names removed, renamed, linked; folders flushed) are replayed on a
// model of the disk in which a power cut keeps only the bytes a flush
// wrote, and of each folder's changes since its last flush any subset, in
// their order (a write-behind cache writes them in an order of its own).
// After every change, for every such subset, a whole menu must stand where
// the install order promises one:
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
// After the run, with every change on the disk, all of them new.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "failing_system.h"
#include "harness.h"
#include "inprocess_run.h"
#include "system/system.h"

namespace {

using failing::Caps;
using failing::Change;

// A DOS name as the model keys it: upper case, backslashes.
std::string key_of(const std::string& dos) {
  std::string k = dos;
  for (char& ch : k) {
    if (ch == '/') ch = '\\';
    ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  }
  return k;
}

struct Inode {
  std::string data;    // as the run sees it
  std::string synced;  // as the disk has it for sure
};

// A folder change not yet flushed.
struct DirOp {
  enum Kind { ADD, REMOVE, RENAME } kind;
  std::string from, to;
  int inode;
  int seq = 0;  // its place among the changes to every folder
};

struct Folder {
  std::map<std::string, int> entries;  // now
  std::map<std::string, int> synced;   // as the disk has it for sure
  std::vector<DirOp> pending;
};

struct Model {
  std::vector<Inode> inodes;
  std::map<std::string, Folder> folders;  // by DOS folder: C:\_DAT, A:
  std::map<int, int> fds;                 // handle -> inode, -1 unwatched
  std::string error;                      // what the model cannot replay
  // DOS's buffers: a flush writes every folder out (a disk reset), and
  // folder changes reach the disk in the order they were made.
  bool keeps_order = false;
  int next_seq = 0;

  void pend(Folder* f, DirOp op) {
    op.seq = next_seq++;
    f->pending.push_back(op);
  }

  // The folder a name lies in, when the model watches it, and its last
  // component.
  Folder* folder_of(const std::string& dos, std::string* leaf) {
    const std::string k = key_of(dos);
    const size_t slash = k.rfind('\\');
    if (slash == std::string::npos) return nullptr;
    *leaf = k.substr(slash + 1);
    auto it = folders.find(k.substr(0, slash));
    return it == folders.end() ? nullptr : &it->second;
  }
  void add_file(const std::string& dos, const std::string& data) {
    std::string leaf;
    Folder* f = folder_of(dos, &leaf);
    inodes.push_back({data, data});
    f->entries[leaf] = f->synced[leaf] = static_cast<int>(inodes.size()) - 1;
  }
  Inode* inode_of(int fd) {
    auto it = fds.find(fd);
    return it == fds.end() || it->second < 0 ? nullptr : &inodes[it->second];
  }

  void replay(const Change& c) {
    std::string leaf, to_leaf;
    switch (c.kind) {
      case Change::CREATE: {
        Folder* f = folder_of(c.name, &leaf);
        fds[c.fd] = -1;
        if (f == nullptr) return;
        // Whatever stood at the name goes first.
        if (f->entries.erase(leaf) > 0)
          pend(f, {DirOp::REMOVE, leaf, "", -1});
        inodes.push_back({"", ""});
        const int id = static_cast<int>(inodes.size()) - 1;
        f->entries[leaf] = id;
        pend(f, {DirOp::ADD, "", leaf, id});
        fds[c.fd] = id;
        return;
      }
      case Change::OPEN: {
        Folder* f = folder_of(c.name, &leaf);
        fds[c.fd] = -1;
        if (f == nullptr) return;
        auto it = f->entries.find(leaf);
        if (it == f->entries.end()) {
          error = "opened a file the model lacks: " + c.name;
          return;
        }
        fds[c.fd] = it->second;
        return;
      }
      case Change::WRITE: {
        Inode* i = inode_of(c.fd);
        if (i == nullptr) return;
        const size_t at = c.append ? i->data.size() : c.offset;
        if (i->data.size() < at + c.bytes.size())
          i->data.resize(at + c.bytes.size(), '\0');
        i->data.replace(at, c.bytes.size(), c.bytes);
        return;
      }
      case Change::TRUNCATE: {
        Inode* i = inode_of(c.fd);
        if (i == nullptr) return;
        // A length may reach the disk before the bytes that go with it.
        i->data.resize(c.offset);
        if (i->synced.size() > c.offset) i->synced.resize(c.offset);
        return;
      }
      case Change::FLUSH: {
        Inode* i = inode_of(c.fd);
        if (i != nullptr) i->synced = i->data;
        return;
      }
      case Change::CLOSE:
        fds.erase(c.fd);
        return;
      case Change::UNLINK: {
        Folder* f = folder_of(c.name, &leaf);
        if (f != nullptr && f->entries.erase(leaf) > 0)
          pend(f, {DirOp::REMOVE, leaf, "", -1});
        return;
      }
      case Change::RENAME:
      case Change::LINK: {
        Folder* f = folder_of(c.name, &leaf);
        Folder* t = folder_of(c.to, &to_leaf);
        if (f == nullptr && t == nullptr) return;
        if (f != t) {
          error = "a new name in another folder: " + c.name + " " + c.to;
          return;
        }
        auto it = f->entries.find(leaf);
        if (it == f->entries.end()) {
          error = "a new name for a file the model lacks: " + c.name;
          return;
        }
        const int id = it->second;
        if (c.kind == Change::RENAME) {
          f->entries.erase(it);
          pend(f, {DirOp::RENAME, leaf, to_leaf, id});
        } else {
          pend(f, {DirOp::ADD, "", to_leaf, id});
        }
        f->entries[to_leaf] = id;
        return;
      }
      case Change::FLUSH_FOLDER: {
        Folder* f = folder_of(c.name, &leaf);
        for (auto& each : folders) {
          if (f != &each.second && !keeps_order) continue;
          each.second.synced = each.second.entries;
          each.second.pending.clear();
        }
        return;
      }
    }
  }

  // The folder as a power cut leaves it: its flushed entries, then the
  // changes picked by `mask` from those not yet flushed, or, where the
  // order is kept, those before `first_lost` of every folder's.
  static std::map<std::string, int> after_cut(const Folder& f, unsigned mask,
                                              int first_lost = -1) {
    std::map<std::string, int> e = f.synced;
    for (size_t i = 0; i < f.pending.size(); ++i) {
      if (first_lost >= 0 ? f.pending[i].seq >= first_lost : !(mask >> i & 1))
        continue;
      const DirOp& op = f.pending[i];
      if (op.kind == DirOp::ADD) e[op.to] = op.inode;
      if (op.kind == DirOp::REMOVE) e.erase(op.from);
      if (op.kind == DirOp::RENAME && e.count(op.from)) {
        e[op.to] = e[op.from];
        e.erase(op.from);
      }
    }
    return e;
  }
};

const std::string OLD_DATA = kt::data_file(
    {{0, 0xAE00, 13, 1, 0, "&Setup", "", "the old menu"}}, {});
const std::string OLDER_DATA = "an older backup";
const std::string OLD_LIST_A = "old A\r\n";
const std::string OLD_LIST_C = "old C\r\n";

const char* caps_name(Caps caps) {
  switch (caps) {
    case Caps::HOST: return "host";
    case Caps::HOST_NO_LINKS: return "host without hard links";
    case Caps::DOS: return "DOS";
  }
  return "?";
}

int bits(unsigned mask) {
  int n = 0;
  for (; mask != 0; mask &= mask - 1) ++n;
  return n;
}

// A file as a cut leaves it: absent, or the bytes on the disk.
struct Seen {
  bool there = false;
  std::string bytes;
  bool is(const std::string& b) const { return there && bytes == b; }
};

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
  return sys_caps();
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

  Model m;
  m.keeps_order = keeps_order;
  m.folders["C:\\_DAT"];
  m.folders["A:"];
  m.add_file("C:\\_DAT\\APPMGR.DAT", OLD_DATA);
  m.add_file("C:\\_DAT\\APPMGR.BAK", OLDER_DATA);
  m.add_file("C:\\_DAT\\APNAME.LST", OLD_LIST_C);
  m.add_file("A:\\APNAME.LST", OLD_LIST_A);

  using Entries = std::map<std::string, int>;
  auto seen = [&](const Entries& e, const char* name) {
    Seen s;
    auto it = e.find(name);
    if (it == e.end()) return s;
    s.there = true;
    s.bytes = m.inodes[it->second].synced;
    return s;
  };
  // What is wrong with a cut of C:\_DAT to `ce` and A:\ to `ae`, "" when
  // the menu is whole.
  auto wrong = [&](const Entries& ce, const Entries& ae,
                   bool finished) -> std::string {
    const Seen dat = seen(ce, "APPMGR.DAT"), bak = seen(ce, "APPMGR.BAK");
    const Seen tmp = seen(ce, "APPMGR.TMP"), bkt = seen(ce, "APPMGR.BKT");
    const bool is_new = dat.is(new_data);
    if (dat.there && !dat.is(OLD_DATA) && !is_new)
      return "APPMGR.DAT is neither the old nor the new menu";
    if (!dat.there && !dos_order) return "no APPMGR.DAT";
    // Between the renames of the DOS order: the old menu in the backup,
    // and the new one, where APPMGR.TMP stands, in it (as the next run
    // says).
    if (!dat.there && !bak.is(OLD_DATA))
      return "no APPMGR.DAT, and APPMGR.BAK is not the old menu";
    if (!dat.there && tmp.there && !tmp.is(new_data))
      return "no APPMGR.DAT, and APPMGR.TMP is not the new menu";
    if (!dat.there && !tmp.there) return "no APPMGR.DAT, and no APPMGR.TMP";
    // The older backup aside, in the DOS order, while the old menu is in
    // place.
    if (!bak.there && !(dos_order && bkt.is(OLDER_DATA)))
      return "no APPMGR.BAK, nor the older one aside";
    if (bak.there && !bak.is(OLDER_DATA) && !bak.is(OLD_DATA))
      return "APPMGR.BAK is neither the older nor the old menu";
    if (dos_order && bkt.there && !bkt.is(OLDER_DATA))
      return "APPMGR.BKT is not the older menu";
    if (is_new && !bak.is(OLD_DATA))
      return "the new menu in place, and APPMGR.BAK is not the old one";
    const struct {
      const Entries* e;
      const char* name;
      const std::string *old_list, *new_list;
    } lists[] = {{&ce, "C:\\_DAT\\APNAME.LST", &OLD_LIST_C, &new_c},
                 {&ae, "A:\\APNAME.LST", &OLD_LIST_A, &new_a}};
    for (const auto& l : lists) {
      const Seen list = seen(*l.e, "APNAME.LST");
      if (!list.there) {
        if (dos_order && seen(*l.e, "APNAME.TMP").is(*l.new_list)) continue;
        return std::string(l.name) +
               " is gone, and no whole new one stands in its place";
      }
      if (!list.is(*l.old_list) && !list.is(*l.new_list))
        return std::string(l.name) + " is neither the old nor the new one";
      if (!list.is(*l.old_list) && !is_new)
        return std::string(l.name) + " is newer than the data file";
    }
    if (finished && !(is_new && bak.is(OLD_DATA) && !bkt.there &&
                      seen(ce, "APNAME.LST").is(new_c) &&
                      seen(ae, "APNAME.LST").is(new_a)))
      return "the run is over, and not every new file is on the disk";
    return "";
  };
  // One state a cut can leave.
  auto check_cut = [&](const Entries& ce, const Entries& ae,
                       const std::string& step, const std::string& kept,
                       bool finished) {
    ++outcome.cuts;
    const std::string why = wrong(ce, ae, finished);
    if (!why.empty()) {
      ADD_FAILURE() << caps_name(caps)
                    << (keeps_order ? ", the order kept" : "")
                    << ": a power cut after " << step << " (" << kept
                    << "): " << why;
      outcome.ok = false;
      return;
    }
    const bool dat = ce.count("APPMGR.DAT") > 0;
    const bool tmp = ce.count("APPMGR.TMP") > 0;
    outcome.windows += !dat;
    if (!dat && tmp && outcome.window.c.empty()) {
      for (const auto& e : ce)
        outcome.window.c[e.first] = m.inodes[e.second].synced;
      for (const auto& e : ae)
        outcome.window.a[e.first] = m.inodes[e.second].synced;
    }
  };
  // Every state a cut now can leave.
  auto check_cuts = [&](const std::string& step, bool finished) {
    const Folder& c = m.folders["C:\\_DAT"];
    const Folder& a = m.folders["A:"];
    if (keeps_order) {
      // The changes up to each one not yet flushed, of both folders.
      std::vector<int> seqs = {m.next_seq};
      for (const Folder* f : {&c, &a})
        for (const DirOp& op : f->pending) seqs.push_back(op.seq);
      for (int first_lost : seqs) {
        check_cut(Model::after_cut(c, 0, first_lost),
                  Model::after_cut(a, 0, first_lost), step,
                  "the folder changes from " + std::to_string(first_lost) +
                      " on lost",
                  finished);
        if (!outcome.ok) return;
      }
      return;
    }
    if (c.pending.size() + a.pending.size() > 16) {
      ADD_FAILURE() << step << ": too many unflushed folder changes";
      outcome.ok = false;
      return;
    }
    for (unsigned cm = 0; cm < (1u << c.pending.size()); ++cm)
      for (unsigned am = 0; am < (1u << a.pending.size()); ++am) {
        check_cut(Model::after_cut(c, cm), Model::after_cut(a, am), step,
                  std::to_string(bits(cm)) + " of " +
                      std::to_string(c.pending.size()) +
                      " changes to C:\\_DAT, " + std::to_string(bits(am)) +
                      " of " + std::to_string(a.pending.size()) +
                      " to A:\\ kept",
                  finished);
        if (!outcome.ok) return;
      }
  };
  check_cuts("the start", false);
  const std::vector<Change>& changes = r.report.changes;
  for (size_t k = 0; k < changes.size() && outcome.ok; ++k) {
    m.replay(changes[k]);
    ++outcome.changes;
    if (!m.error.empty()) {
      ADD_FAILURE() << m.error;
      outcome.ok = false;
      break;
    }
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
             caps_name(caps));
      continue;
    }
    Outcome o = replay_set(caps, false);
    EXPECT_TRUE(o.ok) << caps_name(caps);
    EXPECT_GT(o.cuts, 50) << caps_name(caps);
    EXPECT_EQ(o.windows, 0) << caps_name(caps);
    printf("%s: %d changes, %d states after a power cut checked\n",
           caps_name(caps), o.changes, o.cuts);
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
    EXPECT_TRUE(set.read(kt::DAT) == o.new_data) << caps_name(caps);
    EXPECT_TRUE(set.read(kt::BAK) == OLD_DATA) << caps_name(caps);
    EXPECT_FALSE(set.exists(kt::TMP)) << caps_name(caps);
  }
}

}  // namespace
