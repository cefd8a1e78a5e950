// Power loss at every step of a SET, on a model of the disk: the run's file
// operations are recorded (strace) and replayed on a model in which a power
// cut keeps only the file data an fsync flushed, and of the folder changes
// made since a folder was last flushed any subset, in their order. After
// every operation, for every such subset, the data file, its backup and
// both name lists must each be whole, old or new, and never a list newer
// than the data file; after the run, all of them new.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using kt::cfg_line;

// Decodes a string strace printed with -xx: "\x41\x42" and the like.
std::string unhex(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\\' && i + 4 <= s.size() && s[i + 1] == 'x') {
      r += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 4;
    } else {
      r += s[i++];
    }
  }
  return r;
}

// One traced call: its name, its arguments as printed, its result.
struct Call {
  std::string name;
  std::vector<std::string> args;
  std::string result;
};

// Splits "name(a, b, c) = r" at the top-level commas (not inside quotes,
// <...> or brackets).
bool parse_call(const std::string& line, Call* c) {
  size_t open = line.find('(');
  size_t eq = line.rfind(") = ");
  if (open == std::string::npos || eq == std::string::npos) return false;
  c->name = line.substr(0, open);
  c->result = line.substr(eq + 4);
  c->args.clear();
  std::string cur;
  int depth = 0;
  bool quoted = false;
  for (size_t i = open + 1; i < eq; ++i) {
    char ch = line[i];
    if (ch == '"') quoted = !quoted;
    if (!quoted && (ch == '<' || ch == '[' || ch == '{')) ++depth;
    if (!quoted && (ch == '>' || ch == ']' || ch == '}')) --depth;
    if (!quoted && depth == 0 && ch == ',') {
      c->args.push_back(cur);
      cur.clear();
      if (i + 1 < eq && line[i + 1] == ' ') ++i;
      continue;
    }
    cur += ch;
  }
  c->args.push_back(cur);
  return true;
}

std::string quoted_string(const std::string& arg) {
  size_t a = arg.find('"'), b = arg.rfind('"');
  return a == std::string::npos || b <= a ? "" : unhex(arg.substr(a + 1, b - a - 1));
}

// "5</path>" -> 5 and the path.
int fd_of(const std::string& arg, std::string* path) {
  size_t lt = arg.find('<');
  if (path) *path = lt == std::string::npos ? "" : unhex(arg.substr(lt + 1, arg.size() - lt - 2));
  return std::stoi(arg);
}

struct Inode {
  std::string data;
  std::string synced;
};

// A folder change not yet flushed.
struct DirOp {
  enum Kind { ADD, REMOVE, RENAME } kind;
  std::string from, to;
  int inode;
};

struct Folder {
  std::map<std::string, int> entries;  // now
  std::map<std::string, int> synced;   // as the disk has it for sure
  std::vector<DirOp> pending;
};

struct Model {
  std::vector<Inode> inodes;
  std::map<std::string, Folder> folders;  // by host path
  struct Open {
    int inode = -1;  // -1: a folder, or a file the model does not watch
    std::string folder;
    size_t offset = 0;
  };
  std::map<int, Open> fds;
  std::string error;  // the first thing the model cannot replay

  static void split(const std::string& path, std::string* dir, std::string* name) {
    size_t slash = path.rfind('/');
    *dir = path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
  Folder* folder_of(const std::string& path, std::string* name) {
    std::string dir;
    split(path, &dir, name);
    auto it = folders.find(dir);
    return it == folders.end() ? nullptr : &it->second;
  }
  void add_file(const std::string& path, const std::string& data) {
    std::string name;
    Folder* f = folder_of(path, &name);
    inodes.push_back({data, data});
    f->entries[name] = f->synced[name] = static_cast<int>(inodes.size()) - 1;
  }

  // One handler a call: what the call did to the model's files and
  // folders.
  void on_openat(const Call& c) {
    std::string path;
    int fd = fd_of(c.result, &path);
    const std::string& flags = c.args[2];
    Open o;
    if (folders.count(path)) {
      o.folder = path;
    } else {
      std::string name;
      Folder* f = folder_of(path, &name);
      if (f != nullptr) {
        auto it = f->entries.find(name);
        if (it == f->entries.end()) {
          if (flags.find("O_CREAT") == std::string::npos) {
            error = "opened a file the model lacks: " + path;
            return;
          }
          inodes.push_back({"", ""});
          int id = static_cast<int>(inodes.size()) - 1;
          f->entries[name] = id;
          f->pending.push_back({DirOp::ADD, "", name, id});
          o.inode = id;
        } else {
          o.inode = it->second;
        }
        if (flags.find("O_TRUNC") != std::string::npos) inodes[o.inode].data.clear();
      }
    }
    fds[fd] = o;
  }
  void on_write(const Call& c) {
    auto it = fds.find(fd_of(c.args[0], nullptr));
    if (it == fds.end() || it->second.inode < 0) return;
    std::string bytes = quoted_string(c.args[1]);
    size_t n = std::stoul(c.result);
    bytes.resize(n);
    std::string& data = inodes[it->second.inode].data;
    size_t& at = it->second.offset;
    if (data.size() < at + n) data.resize(at + n, '\0');
    data.replace(at, n, bytes);
    at += n;
  }
  void on_lseek(const Call& c) {
    auto it = fds.find(fd_of(c.args[0], nullptr));
    if (it != fds.end()) it->second.offset = std::stoul(c.result);
  }
  void on_fsync(const Call& c) {
    auto it = fds.find(fd_of(c.args[0], nullptr));
    if (it == fds.end()) return;
    if (!it->second.folder.empty()) {
      Folder& f = folders[it->second.folder];
      f.synced = f.entries;
      f.pending.clear();
    } else if (it->second.inode >= 0) {
      inodes[it->second.inode].synced = inodes[it->second.inode].data;
    }
  }
  void on_close(const Call& c) { fds.erase(fd_of(c.args[0], nullptr)); }
  // The path a call names: the folder of its handle argument `dir` and
  // the name after it.
  static std::string path_at(const Call& c, size_t dir) {
    std::string folder;
    (void)fd_of(c.args[dir], &folder);
    return folder + "/" + quoted_string(c.args[dir + 1]);
  }
  // renameat and linkat: a name in the same folder comes to name the file.
  void on_new_name(const Call& c) {
    std::string from_name, to_name;
    Folder* f = folder_of(path_at(c, 0), &from_name);
    Folder* t = folder_of(path_at(c, 2), &to_name);
    if (f == nullptr && t == nullptr) return;
    if (f != t) {
      error = c.name + " between folders";
      return;
    }
    int id = f->entries.at(from_name);
    f->entries[to_name] = id;
    if (c.name == "renameat") {
      f->entries.erase(from_name);
      f->pending.push_back({DirOp::RENAME, from_name, to_name, id});
    } else {
      f->pending.push_back({DirOp::ADD, "", to_name, id});
    }
  }
  void on_unlink(const Call& c) {
    std::string name;
    Folder* f = folder_of(path_at(c, 0), &name);
    if (f == nullptr) return;
    if (f->entries.erase(name) == 0) return;  // nothing was there
    f->pending.push_back({DirOp::REMOVE, name, "", -1});
  }
  void on_ftruncate(const Call& c) {
    auto it = fds.find(fd_of(c.args[0], nullptr));
    if (it != fds.end() && it->second.inode >= 0)
      inodes[it->second.inode].data.resize(std::stoul(c.args[1]));
  }
  void on_nothing(const Call&) {}  // changes no file's data or name

  void replay(const Call& c) {
    bool failed = c.result.compare(0, 2, "-1") == 0;
    if (failed) return;  // changed nothing
    using Handler = void (Model::*)(const Call&);
    static const std::pair<const char*, Handler> HANDLERS[] = {
        {"openat", &Model::on_openat},      {"write", &Model::on_write},
        {"lseek", &Model::on_lseek},        {"fsync", &Model::on_fsync},
        {"fdatasync", &Model::on_fsync},    {"close", &Model::on_close},
        {"renameat", &Model::on_new_name},  {"linkat", &Model::on_new_name},
        {"unlinkat", &Model::on_unlink},    {"ftruncate", &Model::on_ftruncate},
        {"fchmod", &Model::on_nothing},
    };
    for (const auto& h : HANDLERS)
      if (c.name == h.first) return (this->*h.second)(c);
    error = "cannot replay " + c.name;
  }

  // The folder as a power cut leaves it: its flushed entries, then the
  // changes picked by `mask` from those not yet flushed.
  static std::map<std::string, int> after_cut(const Folder& f, unsigned mask) {
    std::map<std::string, int> e = f.synced;
    for (size_t i = 0; i < f.pending.size(); ++i) {
      if (!(mask >> i & 1)) continue;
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

struct Outcome {
  int cuts = 0;    // states checked
  bool ok = true;
};

// Runs SET under strace and checks every state a power cut can leave.
Outcome replay_set(bool no_links) {
  Outcome outcome;
  const std::string cfg = cfg_line(1, ' ', "A", "a:\\x.exm ic.icn", "") +
                          cfg_line(2, ' ', "C", "c:\\y.exm", "") +
                          cfg_line(3, 'P', "", "memo", "");
  auto lay_out = [&](const kt::Tree& t) {
    t.write("KIVRO.CFG", cfg);
    t.write("ic.icn", kt::icon(3));
    t.write("C/_DAT/APPMGR.DAT", OLD_DATA);
    t.write("C/_DAT/APPMGR.BAK", OLDER_DATA);
    t.write("A/APNAME.LST", OLD_LIST_A);
    t.write("C/_DAT/APNAME.LST", OLD_LIST_C);
  };
  kt::Tree clean;
  lay_out(clean);
  EXPECT_EQ(kt::run_kivro(clean, {"SET"}).status, 0);
  const std::string new_data = clean.read("C/_DAT/APPMGR.DAT");
  const std::string new_a = clean.read("A/APNAME.LST");
  const std::string new_c = clean.read("C/_DAT/APNAME.LST");

  kt::Tree tree;
  lay_out(tree);
  std::vector<std::string> argv = {
      "/usr/bin/strace", "-y", "-xx", "-s", "1000000", "-o", tree.path("trace"),
      "-e",
      "trace=openat,write,lseek,ftruncate,fsync,fdatasync,close,rename,"
      "renameat,renameat2,link,linkat,unlink,unlinkat,fchmod,pwrite64,"
      "writev,dup,dup2,dup3"};
  if (no_links) argv.insert(argv.end(), {"-e", "inject=linkat:error=EPERM"});
  argv.insert(argv.end(), {kt::kivro_binary(), "SET"});
  kt::Run run = kt::run_program(tree, argv);
  EXPECT_EQ(run.status, 0) << run.out;

  Model m;
  const std::string dat_dir = tree.path("C/_DAT"), a_dir = tree.path("A");
  m.folders[dat_dir];
  m.folders[a_dir];
  m.add_file(dat_dir + "/APPMGR.DAT", OLD_DATA);
  m.add_file(dat_dir + "/APPMGR.BAK", OLDER_DATA);
  m.add_file(dat_dir + "/APNAME.LST", OLD_LIST_C);
  m.add_file(a_dir + "/APNAME.LST", OLD_LIST_A);

  auto content = [&](const std::map<std::string, int>& e, const char* name,
                     std::string* out) {
    auto it = e.find(name);
    if (it == e.end()) return false;
    *out = m.inodes[it->second].synced;
    return true;
  };
  // Every state a cut now can leave.
  auto check_cuts = [&](const std::string& step, bool finished) {
    const Folder& c = m.folders[dat_dir];
    const Folder& a = m.folders[a_dir];
    if (c.pending.size() + a.pending.size() > 16) {
      ADD_FAILURE() << step << ": too many unflushed folder changes";
      outcome.ok = false;
      return;
    }
    for (unsigned cm = 0; cm < (1u << c.pending.size()); ++cm) {
      for (unsigned am = 0; am < (1u << a.pending.size()); ++am) {
        ++outcome.cuts;
        auto ce = Model::after_cut(c, cm), ae = Model::after_cut(a, am);
        std::string dat, bak, la, lc;
        bool whole = content(ce, "APPMGR.DAT", &dat) && content(ce, "APPMGR.BAK", &bak) &&
                     content(ce, "APNAME.LST", &lc) && content(ae, "APNAME.LST", &la);
        bool is_new = dat == new_data;
        bool good = whole && (dat == OLD_DATA || is_new) &&
                    (bak == OLDER_DATA || bak == OLD_DATA) &&
                    (!is_new || bak == OLD_DATA) &&
                    (la == OLD_LIST_A || la == new_a) &&
                    (lc == OLD_LIST_C || lc == new_c) &&
                    (is_new || (la == OLD_LIST_A && lc == OLD_LIST_C));
        if (finished)
          good = good && is_new && la == new_a && lc == new_c;
        if (!good) {
          ADD_FAILURE() << (no_links ? "(no links) " : "") << "power cut after "
                        << step << " leaves: APPMGR.DAT "
                        << (dat == OLD_DATA ? "old" : is_new ? "new" : "LOST")
                        << ", APPMGR.BAK "
                        << (bak == OLDER_DATA ? "older" : bak == OLD_DATA ? "old" : "LOST")
                        << ", A list " << (la == OLD_LIST_A ? "old" : la == new_a ? "new" : "LOST")
                        << ", C list " << (lc == OLD_LIST_C ? "old" : lc == new_c ? "new" : "LOST")
                        << (finished ? " (after the run)" : "");
          outcome.ok = false;
          return;
        }
      }
    }
  };
  check_cuts("the start", false);
  std::string log = tree.read("trace");
  size_t at = 0;
  while (at < log.size() && outcome.ok) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    at = end + 1;
    Call c;
    if (!parse_call(line, &c)) continue;
    m.replay(c);
    if (!m.error.empty()) {
      ADD_FAILURE() << m.error << "\n" << line.substr(0, 200);
      outcome.ok = false;
      break;
    }
    // The step by its call and the file it names.
    std::string file;
    if (c.name == "openat")
      file = quoted_string(c.args[1]);
    else if (c.args[0].find('"') != std::string::npos)
      file = quoted_string(c.args[0]);
    else if (c.args[0].find('<') != std::string::npos)
      (void)fd_of(c.args[0], &file);
    check_cuts(c.name + " " + file.substr(file.rfind('/') + 1), false);
  }
  check_cuts("the last step", true);
  return outcome;
}

TEST(PowerLoss, EveryCutLeavesEveryMenuWhole) {
  KT_SKIP_WITHOUT_STRACE();
  for (bool no_links : {false, true}) {
    Outcome o = replay_set(no_links);
    EXPECT_TRUE(o.ok);
    EXPECT_GT(o.cuts, 50);
    printf("%s: %d states after a power cut checked\n",
           no_links ? "without hard links" : "with hard links", o.cuts);
  }
}

}  // namespace
