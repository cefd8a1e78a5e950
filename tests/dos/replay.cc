// Power loss on DOS: the file calls INJECT.COM recorded of one run of
// KIVRO.COM, turned into steps and replayed on the disk model
// (../support/disk_model.h) with DOS's rules, as pessimistic as DOS with
// a write-behind cache: a file's bytes reach the disk only when it is
// committed (INT 21h 68h) or at a disk reset (0Dh), and a commit writes
// its own directory entry too (its making and its length); the length a
// close gives a file is one more directory change; of the changes since
// the last disk reset any may have reached the disk, in any order; a
// length that reached the disk before the bytes leaves garbage after
// those that did. The power is cut after every call, and for every such
// loss the menu must be whole: SET as disk::set_fault holds it where a
// rename replaces no file (where no APPMGR.DAT stands the state is written
// out for a DOSBox run to show what the next SET and GET say), GET as
// disk::get_fault holds it. After the last call, every file the new one.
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

#include "../support/disk_model.h"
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

// The steps of one call that DOS carried out as recorded.
std::vector<disk::Step> steps_of(const Call& c) {
  if (c.failed()) return {};  // changed nothing
  disk::Step s(disk::Step::OPEN);
  s.handle = c.bx;
  switch (c.fn()) {
    case 0x3C:
    case 0x5B:
      // A create reuses the entry of a file that stood at the name.
      s.kind = disk::Step::CREATE;
      s.name = key_of(c.name1);
      s.handle = c.out_ax;
      s.in_place = true;
      break;
    case 0x3D:
      s.name = key_of(c.name1);
      s.handle = c.out_ax;
      break;
    case 0x3E: s.kind = disk::Step::CLOSE; break;
    case 0x3F:
      s.kind = disk::Step::READ;
      s.offset = c.out_ax;
      break;
    case 0x40:
      // A write of no bytes cuts the file there.
      s.kind = c.cx == 0 ? disk::Step::TRUNCATE : disk::Step::WRITE;
      s.bytes = c.bytes;
      break;
    case 0x41:
      s.kind = disk::Step::UNLINK;
      s.name = key_of(c.name1);
      break;
    case 0x42:
      s.kind = disk::Step::SEEK;
      s.offset = c.out_dx * 65536ul + c.out_ax;
      break;
    case 0x56:
      // DOS's rename replaces no file.
      s.kind = disk::Step::RENAME_NEW;
      s.name = key_of(c.name1);
      s.to = key_of(c.name2);
      break;
    case 0x68: s.kind = disk::Step::FLUSH; break;
    case 0x0D: s.kind = disk::Step::RESET; break;
    default: return {};
  }
  return {s};
}

const char* const FOLDERS[][2] = {{"C", "C:\\_DAT"}, {"A", "A:"}, {"W", "D:"}};

bool load_drives(const std::string& root, disk::Disk* m) {
  for (auto& f : FOLDERS) {
    m->watch(f[1]);
    std::string dir = root + "/" + f[0];
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    while (dirent* e = readdir(d)) {
      std::string path = dir + "/" + e->d_name;
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      std::string bytes;
      if (!read_file(path, &bytes)) return false;
      m->add(key_of(std::string(f[1]) + "\\" + e->d_name), bytes);
    }
    closedir(d);
  }
  return true;
}

bool write_state(const std::string& out, const disk::Files& files) {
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
  disk::Rules rules;
  rules.length_in_entry = true;
  disk::Disk model(rules);
  if (!read_file(argv[1], &log) || !parse_inject_record(log, &calls, &lost) || lost != 0) {
    std::fprintf(stderr, "replay: %s is no whole record (%u calls not recorded)\n", argv[1], lost);
    return 2;
  }
  if (!load_drives(argv[2], &model)) {
    std::fprintf(stderr, "replay: could not read the drives in %s\n", argv[2]);
    return 2;
  }
  const disk::Files old_files = model.as_left();
  disk::Disk end = model;
  for (const Call& c : calls)
    for (const disk::Step& s : steps_of(c))
      if (!end.replay(s)) {
        std::fprintf(stderr, "replay: %s\n", end.error().c_str());
        return 2;
      }
  const disk::Files new_files = end.as_left();

  unsigned long cuts = 0, states = 0, wrong = 0, windows = 0;
  size_t most_pending = 0;
  bool window_written = false;
  for (size_t k = 0; k <= calls.size(); ++k) {
    if (k > 0)
      for (const disk::Step& s : steps_of(calls[k - 1])) (void)model.replay(s);
    ++cuts;
    most_pending = std::max(most_pending, model.pending());
    const bool over = k == calls.size();
    bool written_fails = false;
    const bool tried = model.each_cut([&](const disk::Files& cut, const std::string& kept) {
      bool window = false;
      std::string why = cmd == "SET" ? disk::set_fault(old_files, new_files, cut, false, over, &window)
                                     : disk::get_fault(old_files, new_files, cut, "D:\\KIVRO.CFG", over);
      ++states;
      if (!why.empty()) {
        ++wrong;
        std::printf("cut after call %zu (%04X), %s: %s\n  folder changes: %s\n", k,
                    k ? calls[k - 1].ax : 0, kept.c_str(), why.c_str(),
                    model.pending_list().c_str());
      }
      if (window) {
        ++windows;
        if (!window_written && !write_state(out + "/window", cut)) written_fails = true;
        window_written = true;
      }
    });
    if (!tried) {
      std::printf("cut after call %zu: %zu directory changes pending, too many to try\n", k,
                  model.pending());
      return 2;
    }
    if (written_fails) {
      std::fprintf(stderr, "replay: could not write %s/window\n", out.c_str());
      return 2;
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
