// Test harness implementation (POSIX).
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace kt {

const std::string BANNER = "KIVRO V1.3-00 by Oskeny\n";
const std::string USAGE =
    "\nUsage) KIVRO SET .... Set APPMGR entries with KIVRO.CFG\n"
    "                      old APPMGR.DAT will be saved as APPMGR.BAK\n\n"
    "             GET .... Get current APPMGR entries, and append them to "
    "KIVRO.CFG\n";

Tree::Tree(bool with_drives) {
  const char* tmp = getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kivro-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  root_ = buf.data();
  if (with_drives) {
    mkdir("C");
    mkdir("C/_DAT");
    mkdir("A");
  }
}

// Reads the rest of `f` and closes it.
static std::string slurp(FILE* f) {
  std::string s;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

static int remove_entry(const char* p, const struct stat*, int, struct FTW*) {
  return remove(p);
}

Tree::~Tree() {
  if (getenv("KIVRO_KEEP_TREES") == nullptr)
    nftw(root_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void Tree::write(const std::string& rel, const std::string& bytes) const {
  FILE* f = fopen(path(rel).c_str(), "wb");
  ASSERT_NE(f, nullptr) << rel;
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  ASSERT_EQ(fclose(f), 0);
}

std::string Tree::read(const std::string& rel) const {
  FILE* f = fopen(path(rel).c_str(), "rb");
  if (f == nullptr) {
    ADD_FAILURE() << "missing file " << rel;
    return "";
  }
  return slurp(f);
}

bool Tree::exists(const std::string& rel) const {
  struct stat st;
  return lstat(path(rel).c_str(), &st) == 0;
}

void Tree::mkdir(const std::string& rel) const {
  ASSERT_EQ(::mkdir(path(rel).c_str(), 0777), 0) << rel;
}

void Tree::symlink(const std::string& target, const std::string& rel) const {
  ASSERT_EQ(::symlink(target.c_str(), path(rel).c_str()), 0) << rel;
}

std::vector<std::string> Tree::list(const std::string& rel) const {
  std::vector<std::string> names;
  DIR* d = opendir(path(rel).c_str());
  if (d == nullptr) return names;
  while (struct dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

Run run_program(const Tree& tree, const std::vector<std::string>& argv,
                const Env& env, const std::string& subdir) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "KIVRO_", 6) != 0) envs.push_back(*e);
  envs.push_back("KIVRO_ROOT=" + tree.root());
  for (const auto& kv : env) envs.push_back(kv.first + "=" + kv.second);
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  Run run;
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return run;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    std::string dir = subdir.empty() ? tree.root() : tree.path(subdir);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Read both pipes without letting either fill up.
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (open_fds > 0) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long spent = (now.tv_sec - start.tv_sec) * 1000 +
                 (now.tv_nsec - start.tv_nsec) / 1000000;
    if (spent >= RUN_TIME_LIMIT_MS) {
      kill(pid, SIGKILL);
      run.timed_out = true;
      break;
    }
    int ready = poll(fds, 2, static_cast<int>(RUN_TIME_LIMIT_MS - spent));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    for (auto& p : fds) {
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      long n = read(p.fd, buf, sizeof buf);
      if (n > 0) {
        (p.fd == out_pipe[0] ? run.out : run.err).append(buf, n);
      } else {
        close(p.fd);
        p.fd = -1;
        --open_fds;
      }
    }
  }
  for (auto& p : fds)
    if (p.fd >= 0) close(p.fd);
  int st = 0;
  waitpid(pid, &st, 0);
  run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return run;
}

Run run_kivro(const Tree& tree, const std::vector<std::string>& args,
              const Env& env, const std::string& subdir) {
  std::vector<std::string> argv = {KIVRO_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(tree, argv, env, subdir);
}

std::string example_file(const std::string& rel) {
  std::string p = std::string(KIVRO_EXAMPLES) + "/" + rel;
  FILE* f = fopen(p.c_str(), "rb");
  if (f == nullptr) {
    ADD_FAILURE() << "missing example file " << p;
    return "";
  }
  return slurp(f);
}

// Only pads: a longer text passes uncut and pushes the later columns to the right.
static std::string pad(const std::string& s, size_t n) {
  std::string r = s;
  if (r.size() < n) r.append(n - r.size(), ' ');
  return r;
}

// Columns start at 0 for the code, 5 for the option, 7 for the name, 22 for the path and 86 for
// the comment; with the last space a line is 111 characters before its "\r\n". Code 1 is written
// "0001".
std::string cfg_line(uint16_t code, char option, const std::string& name,
                     const std::string& path_column,
                     const std::string& comment) {
  char hex[8];
  snprintf(hex, sizeof hex, "%04X", code);
  return std::string(hex) + " " + option + " " + pad(name, 14) + " " +
         pad(path_column, 63) + " " + pad(comment, 24) + " \r\n";
}

// Expects bare newlines; a text that already has "\r\n" would get a second '\r'.
std::string dos(const std::string& text) {
  std::string r;
  for (char c : text) {
    if (c == '\n') r += '\r';
    r += c;
  }
  return r;
}

static void put_word(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}

// A text of `n` characters or more fills the field and leaves no closing NUL; record_at allows for
// that.
static std::string field(const std::string& s, size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, '\0');
  return r;
}

// One zero byte and five words make 11 bytes, so the name starts at 11, the path at 26 and the
// comment at 90, 115 bytes in all. record_at relies on these offsets.
std::string Record::bytes() const {
  std::string s(1, '\0');
  put_word(s, static_cast<uint16_t>(category));
  put_word(s, code);
  put_word(s, static_cast<uint16_t>(app_id));
  put_word(s, flags);
  put_word(s, static_cast<uint16_t>(icon_id));
  s += field(name, 15);
  s += field(path, 64);
  s += field(comment, 25);
  return s;
}

std::string data_file(const std::vector<Record>& records,
                      const std::vector<std::string>& icons) {
  std::string s(3, '\0');
  // Holds the low byte of the count only.
  s[2] = static_cast<char>(records.size());
  for (const Record& r : records) s += r.bytes();
  // Icons start at 4374 however few records there are. 38 records end at 4373; resize would cut
  // into a 39th.
  s.resize(4374, '\0');
  for (const std::string& i : icons) s += i;
  return s;
}

// The same seed gives the same 200 bytes, and seeds 0 to 255 differ in their first byte already,
// as 37 is odd.
std::string icon(int seed) {
  std::string s(200, '\0');
  for (int i = 0; i < 200; ++i)
    s[i] = static_cast<char>((seed * 37 + i * 11 + (i >> 3) * seed) & 0xFF);
  return s;
}

// Low byte first: 00 AE reads as 0xAE00. Both bytes must lie inside `bytes`. The casts keep a byte
// above 0x7F from spreading its sign into the other half.
uint16_t word_at(const std::string& bytes, size_t offset) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) |
                               static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

}  // namespace kt
