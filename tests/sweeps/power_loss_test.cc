// Power loss at every step of a SET on the real binary: the run's file
// operations are recorded (strace), turned into steps and replayed on the
// disk model (support/disk_model.h), in which a power cut keeps only the
// file data an fsync flushed, and of the folder changes made since a
// folder was last flushed any subset. After every operation, for every
// such subset, the menu must be whole as the hosts' install order
// promises (disk::set_fault: the data file, its backup and both name
// lists each whole, old or new, and never a list newer than the data
// file); after the run, every file new and no other left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "disk_model.h"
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

// The steps of the run in the trace, for the disk model: each call that
// succeeded, its host paths in the tree's C/_DAT and A made the names
// C:\_DAT\... and A:\... (another path stays as it is, in no folder the
// model watches). False, saying why, at a call the model cannot replay.
class Steps {
 public:
  Steps(const std::string& dat_dir, const std::string& a_dir, const disk::Disk& disk)
      : dat_dir_(dat_dir), a_dir_(a_dir), disk_(disk) {}

  bool add(const Call& c, std::vector<disk::Step>* steps, std::string* why) {
    if (c.result.compare(0, 2, "-1") == 0) return true;  // changed nothing
    disk::Step s(disk::Step::OPEN);
    if (c.name == "openat") {
      std::string path;
      s.handle = fd_of(c.result, &path);
      s.name = name_of(path);
      const std::string& flags = c.args[2];
      const bool made = flags.find("O_CREAT") != std::string::npos &&
                        (flags.find("O_EXCL") != std::string::npos || !disk_.stands(s.name));
      s.kind = made ? disk::Step::CREATE : disk::Step::OPEN;
      steps->push_back(s);
      if (!made && flags.find("O_TRUNC") != std::string::npos) {
        disk::Step t(disk::Step::TRUNCATE);
        t.handle = s.handle;
        t.at_offset = true;
        steps->push_back(t);
      }
      return true;
    }
    if (c.name == "write") {
      s.kind = disk::Step::WRITE;
      s.handle = fd_of(c.args[0], nullptr);
      s.bytes = quoted_string(c.args[1]);
      s.bytes.resize(std::stoul(c.result));
    } else if (c.name == "lseek") {
      s.kind = disk::Step::SEEK;
      s.handle = fd_of(c.args[0], nullptr);
      s.offset = std::stoul(c.result);
    } else if (c.name == "fsync" || c.name == "fdatasync") {
      s.kind = disk::Step::FLUSH;
      s.handle = fd_of(c.args[0], nullptr);
    } else if (c.name == "close") {
      s.kind = disk::Step::CLOSE;
      s.handle = fd_of(c.args[0], nullptr);
    } else if (c.name == "ftruncate") {
      s.kind = disk::Step::TRUNCATE;
      s.handle = fd_of(c.args[0], nullptr);
      s.offset = std::stoul(c.args[1]);
      s.at_offset = true;
    } else if (c.name == "unlinkat") {
      s.kind = disk::Step::UNLINK;
      s.name = name_at(c, 0);
    } else if (c.name == "renameat" || c.name == "renameat2" || c.name == "linkat") {
      // renameat2's RENAME_NOREPLACE: the move aside that never replaces.
      s.kind = c.name == "linkat" ? disk::Step::LINK
               : c.name == "renameat2" && c.args.size() > 4 &&
                       c.args[4].find("RENAME_NOREPLACE") != std::string::npos
                   ? disk::Step::RENAME_NEW
                   : disk::Step::RENAME;
      s.name = name_at(c, 0);
      s.to = name_at(c, 2);
    } else if (c.name == "fchmod") {
      return true;  // changes no file's bytes or names
    } else {
      *why = "cannot replay " + c.name;
      return false;
    }
    steps->push_back(s);
    return true;
  }

  // A host path as the model names it.
  std::string name_of(const std::string& path) const {
    for (const auto& [dir, folder] : {std::pair<std::string, std::string>{dat_dir_, "C:\\_DAT"},
                                      {a_dir_, "A:"}}) {
      if (path == dir) return folder;
      if (path.compare(0, dir.size() + 1, dir + "/") == 0 &&
          path.find('/', dir.size() + 1) == std::string::npos)
        return folder + "\\" + path.substr(dir.size() + 1);
    }
    return path;
  }

 private:
  // The name a call gives: the folder of its handle argument `dir` and
  // the name after it.
  std::string name_at(const Call& c, size_t dir) const {
    std::string folder;
    (void)fd_of(c.args[dir], &folder);
    return name_of(folder + "/" + quoted_string(c.args[dir + 1]));
  }

  std::string dat_dir_, a_dir_;
  const disk::Disk& disk_;  // the model, which knows the names that stand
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

  const std::string dat_dir = tree.path("C/_DAT"), a_dir = tree.path("A");
  disk::Disk m;
  m.watch("C:\\_DAT");
  m.watch("A:");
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
      ++outcome.cuts;
      bool window = false;
      const std::string why = disk::set_fault(before, after, cut, true, over, &window);
      if (!why.empty() && outcome.ok) {
        ADD_FAILURE() << (no_links ? "(no links) " : "") << "power cut after " << step
                      << " (" << kept << "): " << why
                      << "\n  folder changes: " << m.pending_list();
        outcome.ok = false;
      }
    });
    if (!tried) {
      ADD_FAILURE() << step << ": too many unflushed folder changes";
      outcome.ok = false;
    }
  };
  check_cuts("the start", false);
  Steps steps(dat_dir, a_dir, m);
  std::string log = tree.read("trace");
  size_t at = 0;
  while (at < log.size() && outcome.ok) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    at = end + 1;
    Call c;
    if (!parse_call(line, &c)) continue;
    std::vector<disk::Step> made;
    std::string why;
    if (!steps.add(c, &made, &why)) {
      ADD_FAILURE() << why << "\n" << line.substr(0, 200);
      outcome.ok = false;
      break;
    }
    for (const disk::Step& s : made) {
      if (!m.replay(s)) {
        ADD_FAILURE() << m.error() << "\n" << line.substr(0, 200);
        outcome.ok = false;
        break;
      }
    }
    // The step by its call and the file it names.
    std::string file;
    if (c.name == "openat")
      file = quoted_string(c.args[1]);
    else if (c.args[0].find('"') != std::string::npos)
      file = quoted_string(c.args[0]);
    else if (c.args[0].find('<') != std::string::npos)
      (void)fd_of(c.args[0], &file);
    if (outcome.ok) check_cuts(c.name + " " + file.substr(file.rfind('/') + 1), false);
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
