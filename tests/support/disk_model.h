// One model of a disk under power loss, under the three replays: the
// strace log of a host run (sweeps/power_loss_test.cc), the changes the
// failing system layer saw of a run in process
// (sweeps/inprocess_power_loss_test.cc) and INJECT.COM's record of a DOS
// run (dos/replay.cc). Each turns its log into steps; the model replays
// the steps onto its files and folders and gives every state a power cut
// can leave, which one check of SET (and one of GET) holds to the same
// promises whichever log they came from.
//
// The model, as pessimistic as the disks it stands for:
//  - a file's bytes reach the disk only when it is flushed (fsync, DOS's
//    commit) or at a disk reset; a close does not write them;
//  - the changes to the folders (a file made, removed, renamed, linked)
//    since the folder was last flushed may each have reached the disk or
//    not, in any order (a write-behind cache), or, where the disk keeps
//    their order, those up to any one of them;
//  - a length cut short may reach the disk before the bytes that stay;
//  - on DOS (FAT) a file's length is in its directory entry: a close
//    after a write changes it, one more folder change, and a commit writes
//    the file's own entry with its bytes; a length that reached the disk
//    before the bytes leaves garbage after those that did.
// Header only, C++17, with no test framework: dos/replay.cc is built
// alone by the DOS scripts.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace disk {

// One step of a run that changes what a file or folder holds, or that
// the model follows (the handles and their positions). Names are whole:
// the folder, a backslash, the file's name ("C:\_DAT\APPMGR.DAT").
struct Step {
  enum Kind {
    CREATE,            // `name` made anew, on `handle`; what stood there goes
    OPEN,              // `name`, a file or a watched folder, on `handle`
    WRITE,             // `bytes` at the handle's position, or `offset`, or its end
    TRUNCATE,          // the file cut at `offset`, or at the handle's position
    SEEK,              // the handle's position to `offset`
    READ,              // the handle's position on by `offset`
    FLUSH,             // the file's bytes, or the folder's changes, on the disk
    CLOSE,             // the handle closed
    UNLINK,            // `name` removed
    RENAME,            // `name` renamed `to`, replacing what stood there
    RENAME_NEW,        // the same onto a name where nothing stands
    LINK,              // `to` made a second name of `name`'s file
    FLUSH_FOLDER,      // the changes to the folder `name` on the disk
    RESET,             // every file's bytes and every folder on the disk
  } kind;
  explicit Step(Kind k) : kind(k) {}
  long handle = -1;
  std::string name, to;
  std::string bytes;
  size_t offset = 0;
  bool at_offset = false;  // WRITE, TRUNCATE: at `offset`
  bool append = false;     // WRITE: at the file's end
  bool in_place = false;   // CREATE: the entry that stood is reused (DOS's 3Ch)
};

// What the disk does beside the rules every disk keeps.
struct Rules {
  bool keeps_order = false;   // folder changes reach the disk in their order
  bool length_in_entry = false;  // FAT: a close and a commit write the length
};

// A file as a cut leaves it: its bytes, and whether any of them is garbage.
struct Seen {
  bool there = false, garbled = false;
  std::string bytes;
  // The same file, or both absent.
  bool is(const Seen& other) const {
    return there == other.there && !garbled && !other.garbled && bytes == other.bytes;
  }
  bool is(const std::string& b) const { return there && !garbled && bytes == b; }
};
using Files = std::map<std::string, Seen>;  // by whole name

inline Seen find(const Files& files, const std::string& name) {
  auto it = files.find(name);
  return it == files.end() ? Seen{} : it->second;
}

// The folder of a whole name, "" for none.
inline std::string folder_of(const std::string& name) {
  const size_t slash = name.rfind('\\');
  return slash == std::string::npos ? "" : name.substr(0, slash);
}

class Disk {
 public:
  // Where there are more folder changes than this not yet flushed, the
  // states are too many to try: the replay fails.
  static constexpr size_t MOST_PENDING = 20;

  explicit Disk(Rules rules = {}) : rules_(rules) {}

  // Only the files of the folders watched are followed; a name elsewhere
  // is left alone.
  void watch(const std::string& folder) { folders_[folder]; }
  // Whether a file stands at `name` as the run sees it.
  bool stands(const std::string& name) const { return live_.count(name) > 0; }
  bool watched(const std::string& name) const {
    return folders_.count(folder_of(name)) > 0;
  }
  // A file on the disk before the run.
  void add(const std::string& name, const std::string& bytes) {
    files_.push_back(File{bytes, bytes, bytes.size(), true});
    live_[name] = on_disk_[name] = static_cast<int>(files_.size()) - 1;
  }

  // Replays one step as the run made it (it succeeded); false where the
  // model cannot, saying why in error().
  bool replay(const Step& s);
  const std::string& error() const { return error_; }
  size_t pending() const { return pending_.size(); }
  // The folder changes not yet flushed, numbered as each_cut numbers
  // them, for a failure to show.
  std::string pending_list() const {
    static const char* const KINDS[] = {"make", "remove", "rename", "length of"};
    std::string list;
    for (size_t i = 0; i < pending_.size(); ++i) {
      const Op& op = pending_[i];
      list += (i ? "; " : "") + std::to_string(i + 1) + " " + KINDS[op.kind] + " " +
              (op.kind == Op::LENGTH ? "file " + std::to_string(op.file) : op.name) +
              (op.kind == Op::RENAME ? " to " + op.to : "") +
              (op.kind == Op::LENGTH ? " " + std::to_string(op.length) : "");
    }
    return list;
  }

  // The files as the run left them: every change on the disk.
  Files as_left() const {
    Files seen;
    for (const auto& [name, f] : live_) seen[name] = Seen{true, false, files_[f].data};
    return seen;
  }
  // Calls `check(files, kept)` for every state a cut now can leave, `kept`
  // saying which of the changes not yet flushed it holds. False (and
  // nothing checked) where they are more than MOST_PENDING.
  template <typename Check>
  bool each_cut(Check check) const {
    const size_t n = pending_.size();
    if (n > MOST_PENDING) return false;
    if (rules_.keeps_order) {
      for (size_t first_lost = 0; first_lost <= n; ++first_lost) {
        std::vector<bool> kept(n, false);
        for (size_t i = 0; i < first_lost; ++i) kept[i] = true;
        check(cut(kept), "the folder changes from " + std::to_string(first_lost + 1) +
                             " of " + std::to_string(n) + " on lost");
      }
      return true;
    }
    for (unsigned long mask = 0; mask < 1ul << n; ++mask) {
      std::vector<bool> kept(n);
      std::string which = "{";
      for (size_t i = 0; i < n; ++i) {
        kept[i] = (mask >> i & 1) != 0;
        if (kept[i]) which += (which.size() > 1 ? "," : "") + std::to_string(i + 1);
      }
      check(cut(kept), "folder changes " + which + "} of " + std::to_string(n) + " kept");
    }
    return true;
  }

 private:
  struct File {
    std::string data;       // as the run sees it
    std::string durable;    // the bytes the disk holds for sure
    size_t length = 0;      // the length the disk holds for sure
    bool committed = false; // flushed, and its entry with it (FAT)
  };
  // A folder change not yet on the disk.
  struct Op {
    enum Kind { MAKE, REMOVE, RENAME, LENGTH } kind;
    std::string name, to;
    int file;
    size_t length;
  };
  struct Handle {
    int file = -1;       // -1: a folder, or a file in no watched folder
    std::string folder;  // a watched folder the handle is on
    size_t pos = 0;
    bool wrote = false;
  };

  bool fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
  }
  static bool op_in(const Op& op, const std::string& folder) {
    return op.kind != Op::LENGTH && folder_of(op.name) == folder;
  }
  // One change on a directory: each is to the entry of its own file, so
  // that one whose file's entry has not reached the disk changes nothing.
  static void apply(std::map<std::string, int>* dir, std::map<int, size_t>* lengths,
                    const Op& op) {
    switch (op.kind) {
      case Op::MAKE: (*dir)[op.name] = op.file; break;
      case Op::REMOVE: {
        auto it = dir->find(op.name);
        if (it != dir->end() && it->second == op.file) dir->erase(it);
        break;
      }
      case Op::RENAME: {
        auto it = dir->find(op.name);
        if (it == dir->end() || it->second != op.file) break;
        dir->erase(it);
        (*dir)[op.to] = op.file;
        break;
      }
      case Op::LENGTH: (*lengths)[op.file] = op.length; break;
    }
  }
  void settle(const Op& op) {
    std::map<int, size_t> lengths;
    apply(&on_disk_, &lengths, op);
    for (const auto& [f, len] : lengths) files_[f].length = len;
  }
  Files cut(const std::vector<bool>& kept) const {
    std::map<std::string, int> dir = on_disk_;
    std::map<int, size_t> lengths;
    for (size_t i = 0; i < pending_.size(); ++i)
      if (kept[i]) apply(&dir, &lengths, pending_[i]);
    Files seen;
    for (const auto& [name, f] : dir) {
      auto l = lengths.find(f);
      const size_t len = l == lengths.end() ? files_[f].length : l->second;
      const std::string& durable = files_[f].durable;
      seen[name] = Seen{true, durable.size() < len, durable.substr(0, len)};
    }
    return seen;
  }
  Handle* handle(long h) {
    auto it = handles_.find(h);
    return it == handles_.end() ? nullptr : &it->second;
  }
  File* file_of(long h) {
    Handle* hd = handle(h);
    return hd == nullptr || hd->file < 0 ? nullptr : &files_[hd->file];
  }

  Rules rules_;
  std::vector<File> files_;
  std::map<std::string, bool> folders_;  // watched
  std::map<std::string, int> live_;      // the names as the run sees them
  std::map<std::string, int> on_disk_;   // the names the disk holds for sure
  std::vector<Op> pending_;
  std::map<long, Handle> handles_;
  std::string error_;
};

inline bool Disk::replay(const Step& s) {
  switch (s.kind) {
    case Step::CREATE: {
      handles_[s.handle] = Handle{};
      if (!watched(s.name)) return true;
      auto it = live_.find(s.name);
      if (it != live_.end() && !s.in_place)
        pending_.push_back(Op{Op::REMOVE, s.name, "", it->second, 0});
      files_.push_back(File{});
      const int f = static_cast<int>(files_.size()) - 1;
      live_[s.name] = f;
      pending_.push_back(Op{Op::MAKE, s.name, "", f, 0});
      handles_[s.handle].file = f;
      return true;
    }
    case Step::OPEN: {
      Handle h;
      if (folders_.count(s.name)) {
        h.folder = s.name;
      } else if (watched(s.name)) {
        auto it = live_.find(s.name);
        if (it == live_.end()) return fail("opened a file the model lacks: " + s.name);
        h.file = it->second;
      }
      handles_[s.handle] = h;
      return true;
    }
    case Step::WRITE: {
      Handle* h = handle(s.handle);
      if (h == nullptr || h->file < 0) return true;
      std::string& data = files_[h->file].data;
      const size_t at = s.append ? data.size() : s.at_offset ? s.offset : h->pos;
      if (data.size() < at + s.bytes.size()) data.resize(at + s.bytes.size(), '\0');
      data.replace(at, s.bytes.size(), s.bytes);
      h->pos = at + s.bytes.size();
      h->wrote = true;
      return true;
    }
    case Step::TRUNCATE: {
      Handle* h = handle(s.handle);
      if (h == nullptr || h->file < 0) return true;
      File& f = files_[h->file];
      const size_t at = s.at_offset ? s.offset : h->pos;
      f.data.resize(at, '\0');
      h->wrote = true;
      // The length the disk holds: a close writes it on FAT; elsewhere a
      // shorter one may be there at once, before the bytes that go with it.
      if (!rules_.length_in_entry && f.length > at) f.length = at;
      return true;
    }
    case Step::SEEK:
    case Step::READ: {
      Handle* h = handle(s.handle);
      if (h != nullptr) h->pos = s.kind == Step::SEEK ? s.offset : h->pos + s.offset;
      return true;
    }
    case Step::FLUSH: {
      Handle* h = handle(s.handle);
      if (h == nullptr) return true;
      if (!h->folder.empty()) {
        Step folder(Step::FLUSH_FOLDER);
        folder.name = h->folder;
        return replay(folder);
      }
      if (h->file < 0) return true;
      File& f = files_[h->file];
      f.durable = f.data;
      f.length = f.data.size();
      f.committed = true;
      if (rules_.length_in_entry) {
        // A commit writes the file's own entry, made and of its length.
        std::vector<Op> rest;
        for (const Op& op : pending_) {
          if ((op.kind == Op::MAKE || op.kind == Op::LENGTH) && op.file == h->file) {
            if (op.kind == Op::MAKE) settle(op);
          } else {
            rest.push_back(op);
          }
        }
        pending_ = rest;
      }
      return true;
    }
    case Step::CLOSE: {
      Handle* h = handle(s.handle);
      if (h == nullptr) return true;
      if (rules_.length_in_entry && h->file >= 0 && h->wrote) {
        // A close after a commit with nothing written since changes
        // nothing the disk holds.
        const File& f = files_[h->file];
        if (!f.committed || f.data != f.durable)
          pending_.push_back(Op{Op::LENGTH, "", "", h->file, f.data.size()});
      }
      handles_.erase(s.handle);
      return true;
    }
    case Step::UNLINK: {
      auto it = live_.find(s.name);
      if (!watched(s.name) || it == live_.end()) return true;
      pending_.push_back(Op{Op::REMOVE, s.name, "", it->second, 0});
      live_.erase(it);
      return true;
    }
    case Step::RENAME:
    case Step::RENAME_NEW:
    case Step::LINK: {
      if (!watched(s.name) && !watched(s.to)) return true;
      if (folder_of(s.name) != folder_of(s.to))
        return fail("a new name in another folder: " + s.name + " " + s.to);
      auto it = live_.find(s.name);
      if (it == live_.end()) return fail("a new name for a file the model lacks: " + s.name);
      const int f = it->second;
      auto there = live_.find(s.to);
      if (s.kind != Step::RENAME && there != live_.end())
        return fail("a new name over a file that stands, where none is replaced: " + s.to);
      if (s.kind == Step::LINK) {
        pending_.push_back(Op{Op::MAKE, s.to, "", f, 0});
      } else {
        // What the rename replaces goes with it, in the same change.
        live_.erase(it);
        pending_.push_back(Op{Op::RENAME, s.name, s.to, f, 0});
      }
      live_[s.to] = f;
      return true;
    }
    case Step::FLUSH_FOLDER: {
      std::vector<Op> rest;
      for (const Op& op : pending_) {
        if (op_in(op, s.name))
          settle(op);
        else
          rest.push_back(op);
      }
      pending_ = rest;
      return true;
    }
    case Step::RESET: {
      for (File& f : files_) {
        f.durable = f.data;
        if (!rules_.length_in_entry) f.length = f.data.size();
      }
      for (const Op& op : pending_) settle(op);
      pending_.clear();
      return true;
    }
  }
  return fail("a step the model does not know");
}

// The files of a SET's menu, by whole name.
inline const char* const DAT = "C:\\_DAT\\APPMGR.DAT";
inline const char* const BAK = "C:\\_DAT\\APPMGR.BAK";
inline const char* const TMP = "C:\\_DAT\\APPMGR.TMP";
inline const char* const BKT = "C:\\_DAT\\APPMGR.BKT";
inline const char* const LISTS[][2] = {{"C:\\_DAT\\APNAME.LST", "C:\\_DAT\\APNAME.TMP"},
                                       {"A:\\APNAME.LST", "A:\\APNAME.TMP"}};

// What is wrong with a SET's cut, or "" when the menu is whole; `before`
// and `after` the files before the run and after it. Where a rename
// `replaces` a file (the hosts' install order) APPMGR.DAT always stands;
// where it replaces none (DOS's) it may be missing between the renames,
// the old menu then in APPMGR.BAK and the new one in APPMGR.TMP
// (*window then true), the backup before may stand aside as APPMGR.BKT
// while the old menu is in place, and a name list may be missing where
// its APNAME.TMP is the new one. A backup always: the old menu or the one
// before, and the old menu once the new one is in place; each name list
// old or new, never newer than the menu. Once the run is `over`, every
// file as the run left it, and no other.
inline std::string set_fault(const Files& before, const Files& after, const Files& cut,
                             bool replaces, bool over, bool* window) {
  const Seen dat = find(cut, DAT), old_dat = find(before, DAT), new_dat = find(after, DAT);
  *window = false;
  if (dat.there) {
    if (!dat.is(old_dat) && !dat.is(new_dat))
      return "APPMGR.DAT is neither the old nor the new menu";
  } else if (old_dat.there) {
    if (replaces) return "no APPMGR.DAT";
    if (!find(cut, BAK).is(old_dat)) return "no APPMGR.DAT, and APPMGR.BAK is not the old menu";
    if (!find(cut, TMP).is(new_dat)) return "no APPMGR.DAT, and APPMGR.TMP is not the new menu";
    *window = true;
  }
  const Seen bak = find(cut, BAK), bkt = find(cut, BKT), old_bak = find(before, BAK);
  if (bak.there && !bak.is(old_dat) && !bak.is(old_bak))
    return "APPMGR.BAK is neither the old menu nor the backup before it";
  if (!replaces && bkt.there && !bkt.is(old_bak))
    return "APPMGR.BKT is not the backup before";
  if (!bak.there && old_bak.there && !(!replaces && bkt.is(old_bak) && dat.is(old_dat)))
    return "no backup: APPMGR.BAK is gone, and the one before stands nowhere";
  if (old_dat.there && dat.is(new_dat) && !dat.is(old_dat) && !bak.is(old_dat))
    return "the new menu in place, and APPMGR.BAK is not the old one";
  for (const auto& list : LISTS) {
    const Seen l = find(cut, list[0]), old_l = find(before, list[0]),
               new_l = find(after, list[0]);
    if (!l.there && old_l.there) {
      if (replaces || !find(cut, list[1]).is(new_l))
        return std::string(list[0]) + " is gone, and no whole new one stands in its place";
      continue;
    }
    if (l.there && !l.is(old_l) && !l.is(new_l))
      return std::string(list[0]) + " is neither the old nor the new one";
    if (l.there && !l.is(old_l) && !dat.is(new_dat))
      return std::string(list[0]) + " is newer than the data file";
  }
  if (over) {
    for (const auto& [name, s] : after)
      if (!find(cut, name).is(s)) return name + " is not on the disk when the run is over";
    for (const auto& [name, s] : cut)
      if (!find(after, name).there) return name + " is left on the disk when the run is over";
  }
  return "";
}

// What is wrong with a GET's cut, or "" when it is as promised: the data
// file untouched, KIVRO.CFG (in the current folder, `cfg`) its old text
// and a part of the new one, every other file old, or new as far as it
// goes; nothing garbage. Once the run is `over`, every file as the run
// left it.
inline std::string get_fault(const Files& before, const Files& after, const Files& cut,
                             const std::string& cfg, bool over) {
  if (!find(cut, DAT).is(find(before, DAT))) return "APPMGR.DAT changed";
  for (const auto& [name, s] : cut) {
    if (s.garbled) return name + " holds garbage";
    const Seen was = find(before, name), will = find(after, name);
    if (s.is(was)) continue;
    if (name == cfg) {
      // Its old text up to where the new one parts from it, then a part of
      // the new one.
      const std::string &o = was.bytes, &n = will.bytes;
      size_t common = 0;
      while (common < o.size() && common < n.size() && o[common] == n[common]) ++common;
      if (s.bytes.size() < common) return "KIVRO.CFG lost part of its old text";
      for (size_t i = 0; i < s.bytes.size(); ++i)
        if (!(i < n.size() && s.bytes[i] == n[i]) && !(i < o.size() && s.bytes[i] == o[i]))
          return "KIVRO.CFG holds a byte neither text has";
      continue;
    }
    if (!will.there || will.bytes.compare(0, s.bytes.size(), s.bytes) != 0)
      return name + " is neither the old one nor a part of the new one";
  }
  if (over) {
    for (const auto& [name, s] : after)
      if (!find(cut, name).is(s)) return name + " is not on the disk when the run is over";
    for (const auto& [name, s] : cut)
      if (!find(after, name).there) return name + " is left on the disk when the run is over";
  }
  return "";
}

}  // namespace disk
