// Power loss on DOS: replays the file calls INJECT.COM recorded of one run
// of KIVRO.COM on a model of DOS's disk buffers, and cuts the power after
// every call. The model, as pessimistic as DOS with a write-behind cache:
//  - a file's bytes reach the disk only when it is committed (INT 21h 68h)
//    or at a disk reset (0Dh); a close does not write them;
//  - a commit writes the file's own directory entry too (its making and
//    its length), and a disk reset every directory change; of the others
//    (a file made, removed, renamed, and the length a close gives a file)
//    made since the last disk reset, any of them may have reached the
//    disk, in any order: the cache writes its sectors in an order of its
//    own;
//  - a file whose length reached the disk before its bytes holds garbage
//    beyond the bytes that did.
// After every call, for every such loss, the menu must be whole. SET: the
// data file the old one or the new one; where there is none, APPMGR.BAK
// the old one and APPMGR.TMP the new one, whole (the state is written out
// for a DOSBox run to show what the next SET and GET say); a backup
// always, the old data file or the backup before it (which may stand aside
// as APPMGR.BKT while the old data file is in place), and the old data file
// once the new one is in place; each name list old or new (or, where none
// stands, its APNAME.TMP the new one), never a list newer than the data
// file. GET: the data file untouched, KIVRO.CFG
// its old text and a part of the new one, the icon files old, or new as
// far as they go; nothing garbage. After the last call, with nothing lost,
// every file the new one.
// Usage: replay LOG DRIVES SET|GET OUT
//        replay --calls LOG   (each call's number, AX and BX in, AX out,
//                              1 when it failed, and the name it takes)
//   DRIVES holds C (C:\_DAT), A (A:\) and W (D:\, the current folder) as
//   they were before the run; OUT receives the first state of each kind
//   worth running again (OUT/window: APPMGR.DAT missing).
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <map>
#include <string>
#include <vector>

#include "inject_record.h"

namespace {

using Call = InjectedCall;

bool read_file(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  std::fclose(f);
  return true;
}

bool write_file(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A DOS name as one key: upper case, with its drive and folder ("D:\" the
// current folder).
std::string key_of(std::string name) {
  for (char& ch : name)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  if (name.size() < 2 || name[1] != ':') name = "D:\\" + name;
  if (name.size() == 2 || name[2] != '\\') name.insert(2, "\\");
  return name;
}

// Where a key's file lives in a folder holding C, A and W.
bool host_path(const std::string& root, const std::string& key, std::string* path) {
  std::string rest = key.substr(3);
  if (key.compare(0, 3, "D:\\") == 0 && rest.find('\\') == std::string::npos) {
    *path = root + "/W/" + rest;
  } else if (key.compare(0, 3, "A:\\") == 0 && rest.find('\\') == std::string::npos) {
    *path = root + "/A/" + rest;
  } else if (key.compare(0, 8, "C:\\_DAT\\") == 0 && key.find('\\', 8) == std::string::npos) {
    *path = root + "/C/" + key.substr(8);
  } else {
    return false;
  }
  return true;
}

// A file as a cut leaves it: its bytes, and whether any of them is garbage.
struct Seen {
  bool there = false, garbled = false;
  std::string bytes;
  bool is(const Seen& other) const {
    return there == other.there && !garbled && !other.garbled && bytes == other.bytes;
  }
};

struct Object {
  std::string cache;       // what the program reads back
  std::string durable;     // what the disk holds
  bool committed = false;  // its entry on the disk as it is since
};

struct Entry {
  int object;
  size_t length;
};

enum OpKind { MAKE, REMOVE, RENAME, LENGTH };
struct Op {
  OpKind kind;
  std::string name, to;
  int object;
  size_t length;
};

struct Model {
  std::vector<Object> objects;
  std::map<std::string, int> live;       // the names as the program sees them
  std::map<std::string, Entry> on_disk;  // the directory the disk holds
  std::vector<Op> pending;               // directory changes not yet flushed
  struct Handle {
    int object;
    unsigned long pos;
    bool wrote = false;
  };
  std::map<unsigned, Handle> handles;

  static void apply(std::map<std::string, Entry>* dir, const Op& op) {
    switch (op.kind) {
      // Each change is to the entry of its own file: one that has not
      // reached the disk is no entry to remove or rename.
      case MAKE: (*dir)[op.name] = Entry{op.object, 0}; break;
      case REMOVE: {
        auto it = dir->find(op.name);
        if (it != dir->end() && it->second.object == op.object) dir->erase(it);
        break;
      }
      case RENAME: {
        auto it = dir->find(op.name);
        if (it == dir->end() || it->second.object != op.object) break;
        Entry e = it->second;
        dir->erase(it);
        (*dir)[op.to] = e;
        break;
      }
      case LENGTH:
        for (auto& [name, e] : *dir)
          if (e.object == op.object) e.length = op.length;
        break;
    }
  }
  void flush_directory() {
    for (const Op& op : pending) apply(&on_disk, op);
    pending.clear();
  }
  // A commit: the file's own entry, made and of its length, on the disk.
  void flush_entry(int object) {
    std::vector<Op> rest;
    for (const Op& op : pending) {
      if ((op.kind == MAKE || op.kind == LENGTH) && op.object == object)
        apply(&on_disk, op);
      else
        rest.push_back(op);
    }
    pending = rest;
  }

  // Replays one call that DOS carried out as recorded.
  void replay(const Call& c) {
    if (c.failed()) return;
    switch (c.fn()) {
      case 0x3C:
      case 0x5B: {
        std::string key = key_of(c.name1);
        objects.push_back(Object{});
        int o = static_cast<int>(objects.size()) - 1;
        live[key] = o;
        pending.push_back(Op{MAKE, key, "", o, 0});
        handles[c.out_ax] = Handle{o, 0};
        break;
      }
      case 0x3D: {
        auto it = live.find(key_of(c.name1));
        if (it != live.end()) handles[c.out_ax] = Handle{it->second, 0};
        break;
      }
      case 0x3E: {
        auto it = handles.find(c.bx);
        if (it == handles.end()) break;
        // A close of a file only read, or after a commit with nothing
        // written since, changes nothing the disk holds.
        const Object& obj = objects[it->second.object];
        if (it->second.wrote && (!obj.committed || obj.cache != obj.durable))
          pending.push_back(Op{LENGTH, "", "", it->second.object, obj.cache.size()});
        handles.erase(it);
        break;
      }
      case 0x3F: {
        auto it = handles.find(c.bx);
        if (it != handles.end()) it->second.pos += c.out_ax;
        break;
      }
      case 0x40: {
        auto it = handles.find(c.bx);
        if (it == handles.end()) break;
        std::string& data = objects[it->second.object].cache;
        unsigned long pos = it->second.pos;
        it->second.wrote = true;
        if (c.cx == 0) {  // a write of no bytes cuts the file there
          data.resize(pos);
          break;
        }
        if (data.size() < pos + c.bytes.size()) data.resize(pos + c.bytes.size());
        data.replace(pos, c.bytes.size(), c.bytes);
        it->second.pos = pos + c.bytes.size();
        break;
      }
      case 0x41: {
        std::string key = key_of(c.name1);
        auto it = live.find(key);
        if (it == live.end()) break;
        pending.push_back(Op{REMOVE, key, "", it->second, 0});
        live.erase(it);
        break;
      }
      case 0x42: {
        auto it = handles.find(c.bx);
        if (it != handles.end()) it->second.pos = c.out_dx * 65536ul + c.out_ax;
        break;
      }
      case 0x56: {
        std::string from = key_of(c.name1), to = key_of(c.name2);
        auto it = live.find(from);
        if (it == live.end()) break;
        int o = it->second;
        live.erase(it);
        live[to] = o;
        pending.push_back(Op{RENAME, from, to, o, 0});
        break;
      }
      case 0x68: {
        auto it = handles.find(c.bx);
        if (it == handles.end()) break;
        Object& obj = objects[it->second.object];
        obj.durable = obj.cache;
        obj.committed = true;
        pending.push_back(Op{LENGTH, "", "", it->second.object, obj.cache.size()});
        flush_entry(it->second.object);
        break;
      }
      case 0x0D:
        for (Object& obj : objects) obj.durable = obj.cache;
        flush_directory();
        break;
    }
  }

  // What a cut now leaves under each name, with the pending directory
  // changes that `kept` picks (bit i for change i) on the disk.
  std::map<std::string, Seen> cut(unsigned long kept) const {
    std::map<std::string, Entry> dir = on_disk;
    for (size_t i = 0; i < pending.size(); ++i)
      if (kept >> i & 1) apply(&dir, pending[i]);
    std::map<std::string, Seen> seen;
    for (const auto& [name, e] : dir) {
      const std::string& durable = objects[e.object].durable;
      Seen s;
      s.there = true;
      s.bytes = durable.substr(0, e.length);
      s.garbled = durable.size() < e.length;
      seen[name] = s;
    }
    return seen;
  }
  // The files as the program left them: every change on the disk.
  std::map<std::string, Seen> as_left() const {
    std::map<std::string, Seen> seen;
    for (const auto& [name, o] : live) {
      Seen s;
      s.there = true;
      s.bytes = objects[o].cache;
      seen[name] = s;
    }
    return seen;
  }
};

Seen find(const std::map<std::string, Seen>& files, const std::string& key) {
  auto it = files.find(key);
  return it == files.end() ? Seen{} : it->second;
}

bool load_drives(const std::string& root, Model* m) {
  const char* folders[][2] = {{"C", "C:\\_DAT\\"}, {"A", "A:\\"}, {"W", "D:\\"}};
  for (auto& f : folders) {
    std::string dir = root + "/" + f[0];
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    while (dirent* e = readdir(d)) {
      std::string path = dir + "/" + e->d_name;
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      Object obj;
      if (!read_file(path, &obj.cache)) return false;
      obj.durable = obj.cache;
      m->objects.push_back(obj);
      std::string key = key_of(std::string(f[1]) + e->d_name);
      m->live[key] = static_cast<int>(m->objects.size()) - 1;
      m->on_disk[key] = Entry{static_cast<int>(m->objects.size()) - 1, obj.cache.size()};
    }
    closedir(d);
  }
  return true;
}

bool write_state(const std::string& out, const std::map<std::string, Seen>& files) {
  std::string root = out;
  mkdir(root.c_str(), 0777);
  for (const char* sub : {"/C", "/A", "/W"}) mkdir((root + sub).c_str(), 0777);
  for (const auto& [key, s] : files) {
    std::string path;
    if (!s.there || !host_path(root, key, &path)) continue;
    if (!write_file(path, s.bytes)) return false;
  }
  return true;
}

const char* const DAT = "C:\\_DAT\\APPMGR.DAT";
const char* const BAK = "C:\\_DAT\\APPMGR.BAK";
const char* const TMP = "C:\\_DAT\\APPMGR.TMP";
const char* const BKT = "C:\\_DAT\\APPMGR.BKT";
const char* const LISTS[][2] = {{"C:\\_DAT\\APNAME.LST", "C:\\_DAT\\APNAME.TMP"},
                                {"A:\\APNAME.LST", "A:\\APNAME.TMP"}};

// What is wrong with a SET's cut, or "" when the menu is whole; *window
// when no APPMGR.DAT stands.
std::string check_set(const std::map<std::string, Seen>& old_files,
                      const std::map<std::string, Seen>& new_files,
                      const std::map<std::string, Seen>& cut, bool* window) {
  Seen dat = find(cut, DAT), old_dat = find(old_files, DAT), new_dat = find(new_files, DAT);
  *window = false;
  if (dat.there) {
    if (!dat.is(old_dat) && !dat.is(new_dat)) return "APPMGR.DAT is neither the old nor the new one";
  } else if (old_dat.there) {
    if (!find(cut, BAK).is(old_dat)) return "no APPMGR.DAT, and APPMGR.BAK is not the old one";
    if (!find(cut, TMP).is(new_dat)) return "no APPMGR.DAT, and APPMGR.TMP is not the new one";
    *window = true;
  }
  // The backup: the old data file or the one before it, which stands
  // aside as APPMGR.BKT until the new data file is in place.
  Seen bak = find(cut, BAK), bkt = find(cut, BKT), old_bak = find(old_files, BAK);
  if (bak.there && !bak.is(old_dat) && !bak.is(old_bak))
    return "APPMGR.BAK is neither the old data file nor the backup before it";
  if (bkt.there && !bkt.is(old_bak)) return "APPMGR.BKT is not the backup before";
  if (!bak.there && old_bak.there && !(bkt.is(old_bak) && dat.is(old_dat)))
    return "no backup: APPMGR.BAK is gone, and the one before stands nowhere";
  if (old_dat.there && dat.is(new_dat) && !dat.is(old_dat) && !bak.is(old_dat))
    return "the new APPMGR.DAT in place, and APPMGR.BAK is not the old one";
  for (const auto& list : LISTS) {
    Seen l = find(cut, list[0]), old_l = find(old_files, list[0]), new_l = find(new_files, list[0]);
    if (!l.there && old_l.there) {
      if (!find(cut, list[1]).is(new_l))
        return std::string(list[0]) + " is gone, and no whole new one stands in its place";
      continue;
    }
    if (l.there && !l.is(old_l) && !l.is(new_l))
      return std::string(list[0]) + " is neither the old nor the new one";
    if (l.there && !l.is(old_l) && !dat.is(new_dat))
      return std::string(list[0]) + " is newer than the data file";
  }
  return "";
}

std::string check_get(const std::map<std::string, Seen>& old_files,
                      const std::map<std::string, Seen>& new_files,
                      const std::map<std::string, Seen>& cut) {
  if (!find(cut, DAT).is(find(old_files, DAT))) return "APPMGR.DAT changed";
  for (const auto& [key, s] : cut) {
    if (s.garbled) return key + " holds garbage";
    Seen was = find(old_files, key), will = find(new_files, key);
    if (s.is(was)) continue;
    if (key == "D:\\KIVRO.CFG") {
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
      return key + " is neither the old one nor a part of the new one";
  }
  return "";
}

// The changes `kept` picks of `n`, as their numbers: "{1,3}".
std::string picked(unsigned long kept, size_t n) {
  std::string s = "{";
  for (size_t i = 0; i < n; ++i)
    if (kept >> i & 1) s += (s.size() > 1 ? "," : "") + std::to_string(i + 1);
  return s + "}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--calls") {
    std::string log;
    std::vector<Call> calls;
    unsigned lost = 0;
    if (!read_file(argv[2], &log) || !parse_inject_record(log, &calls, &lost)) return 2;
    for (size_t k = 0; k < calls.size(); ++k)
      std::printf("%zu %04X %u %u %d %s\n", k + 1, calls[k].ax, calls[k].bx, calls[k].out_ax,
                  calls[k].failed() ? 1 : 0, calls[k].name1.c_str());
    return 0;
  }
  if (argc != 5) {
    std::fprintf(stderr, "usage: replay LOG DRIVES SET|GET OUT\n");
    return 2;
  }
  std::string log, cmd = argv[3], out = argv[4];
  std::vector<Call> calls;
  unsigned lost = 0;
  Model model;
  if (!read_file(argv[1], &log) || !parse_inject_record(log, &calls, &lost) || lost != 0) {
    std::fprintf(stderr, "replay: %s is no whole record (%u calls not recorded)\n", argv[1], lost);
    return 2;
  }
  if (!load_drives(argv[2], &model)) {
    std::fprintf(stderr, "replay: could not read the drives in %s\n", argv[2]);
    return 2;
  }
  const std::map<std::string, Seen> old_files = model.as_left();
  Model end = model;
  for (const Call& c : calls) end.replay(c);
  const std::map<std::string, Seen> new_files = end.as_left();

  unsigned long cuts = 0, states = 0, wrong = 0, windows = 0;
  size_t most_pending = 0;
  bool window_written = false;
  for (size_t k = 0; k <= calls.size(); ++k) {
    if (k > 0) model.replay(calls[k - 1]);
    ++cuts;
    if (model.pending.size() > 20) {
      std::printf("cut after call %zu: %zu directory changes pending, too many to try\n", k,
                  model.pending.size());
      return 2;
    }
    most_pending = std::max(most_pending, model.pending.size());
    for (unsigned long kept = 0; kept < 1ul << model.pending.size(); ++kept) {
      std::map<std::string, Seen> cut = model.cut(kept);
      bool window = false;
      std::string why = cmd == "SET" ? check_set(old_files, new_files, cut, &window)
                                     : check_get(old_files, new_files, cut);
      ++states;
      if (why.empty() && k == calls.size() && kept == 0) {
        // The run is over: what the disk holds for certain, none of the
        // changes still pending kept, is all new.
        for (const auto& [key, s] : new_files)
          if (!find(cut, key).is(s)) why = key + " is not on the disk when the run ends";
        for (const auto& [key, s] : cut)
          if (!find(new_files, key).there) why = key + " is left on the disk when the run ends";
      }
      if (!why.empty()) {
        ++wrong;
        std::printf("cut after call %zu (%04X), directory changes %s of %zu kept: %s\n", k,
                    k ? calls[k - 1].ax : 0, picked(kept, model.pending.size()).c_str(),
                    model.pending.size(), why.c_str());
      }
      if (window) {
        ++windows;
        if (!window_written && !write_state(out + "/window", cut)) {
          std::fprintf(stderr, "replay: could not write %s/window\n", out.c_str());
          return 2;
        }
        window_written = true;
      }
    }
  }
  unsigned long writes = 0;
  for (const Call& c : calls) writes += c.fn() == 0x40 && c.cx > 0;
  unsigned long resets = 0;
  for (const Call& c : calls) resets += c.fn() == 0x0D;
  std::printf("%s: %zu calls (%lu writes, %lu disk resets), %lu cuts, %lu states (up to %zu "
              "directory changes pending), %lu without APPMGR.DAT, %lu wrong\n",
              cmd.c_str(), calls.size(), writes, resets, cuts, states, most_pending, windows, wrong);
  return wrong == 0 ? 0 : 1;
}
