// Test harness: trees, files and builders, the same on every host.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "dos/inject_record.h"
#include "messages/messages.h"

namespace fs = std::filesystem;

namespace kt {

const std::string BANNER = "KIVRO V1.3-00 by Oskeny\n";
const std::string VERSION_LINE = "kivro " KIVRO_VERSION "\n";

namespace {

const char USAGE_COMMANDS[] =
    "\nUsage) KIVRO SET .... Set APPMGR entries with KIVRO.CFG\n"
    "                      old APPMGR.DAT will be saved as APPMGR.BAK\n\n"
    "             GET .... Get current APPMGR entries, and append them to "
    "KIVRO.CFG\n";

std::string manual_line() {
  return std::string("       The manual: ") +
         (DOS_EDITION  ? "README.TXT, beside KIVRO.COM"
          : ON_WINDOWS ? "kivro.txt, beside kivro.exe"
                       : "man kivro, or README.md") +
         "\n";
}

}  // namespace

std::string usage() { return USAGE_COMMANDS + manual_line(); }

std::string help() {
  std::string settings =
      "      KIVRO_ROOT .... Setting: folder with drive C: as C, A: as A "
      "(default: .)\n"
      "   KIVRO_DRIVE_X .... Setting: folder that is drive X: itself, over "
      "KIVRO_ROOT\n";
  return USAGE_COMMANDS +
         std::string("          --help .... Show this help\n"
                     "       --version .... Show the version\n") +
         (DOS_EDITION ? "" : settings) + manual_line();
}

std::string why_no_strace(bool every_call) {
  if (DOS_EDITION) return "needs strace: the DOS edition runs under DOSBox";
  if (ON_WINDOWS) return "needs strace, which Windows has not";
  if (!fs::exists("/usr/bin/strace")) return "strace is not installed";
#ifdef KIVRO_SANITIZED
  return "the sanitizer runtime's own calls would be traced, delayed and "
         "failed too";
#endif
#ifdef KIVRO_DYNAMIC
  if (every_call) return "the dynamic loader's own calls would be failed too";
#endif
  (void)every_call;
  return "";
}

void expect_record(const Record& got, const Record& want,
                   const std::string& what) {
  EXPECT_EQ(got.category, want.category) << what;
  EXPECT_EQ(got.code, want.code) << what;
  EXPECT_EQ(got.app_id, want.app_id) << what;
  EXPECT_EQ(got.flags, want.flags) << what;
  EXPECT_EQ(got.icon_id, want.icon_id) << what;
  EXPECT_EQ(got.name, want.name) << what;
  EXPECT_EQ(got.path, want.path) << what;
  EXPECT_EQ(got.comment, want.comment) << what;
}

std::string shown_path(const std::string& path) {
  std::string shown = path;
  if (ON_WINDOWS)
    for (char& c : shown)
      if (c == '/') c = '\\';
  return shown;
}

std::string current_folder(const Tree& tree, const std::string& subdir) {
  if (!DOS_EDITION)
    return shown_path(subdir.empty() ? tree.root() : tree.path(subdir));
  // As the DOS runs are laid out: a folder in C/ is that folder of drive
  // C:, any other the root of drive D:.
  const bool on_c = subdir == "C" || subdir.compare(0, 2, "C/") == 0;
  std::string folder =
      on_c ? "C:\\" + subdir.substr(subdir.size() > 1 ? 2 : 1) : "D:\\";
  for (char& c : folder) {
    if (c == '/') c = '\\';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folder;
}

std::string rooted(const std::string& text, const Tree& tree) {
  std::string r;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, end - at);
    at = end;
    size_t open;
    if (DOS_EDITION && line.find('@') != std::string::npos) continue;
    while ((open = line.find('@')) != std::string::npos) {
      size_t close = line.find('@', open + 1);
      if (close == std::string::npos) break;
      line.replace(open, close + 1 - open,
                   shown_path(tree.path(line.substr(open + 1, close - open - 1))));
    }
    r += line;
  }
  return r;
}

std::string partly_installed(int err) {
  return "kivro: APPMGR.DAT is in place, but not all of it is as KIVRO.CFG "
         "says (see above), " + errno_text(err) + "\n";
}

std::string errno_text(int err) {
  return "errno=" + std::to_string(err) + " (" + status_text(err) + ")";
}

const bool FAT_DRIVES = getenv("KIVRO_TEST_DRIVE_C") != nullptr &&
                        getenv("KIVRO_TEST_DRIVE_C")[0] != '\0' &&
                        getenv("KIVRO_TEST_DRIVE_A") != nullptr &&
                        getenv("KIVRO_TEST_DRIVE_A")[0] != '\0';

namespace {

// A folder of a name no other test uses, made inside `base`; "" if none
// could be made.
std::string fresh_folder(const fs::path& base) {
  static std::atomic<unsigned> serial{0};
  std::random_device rd;
  std::error_code ec;
  for (int tries = 0; tries < 100; ++tries) {
    fs::path dir = base / ("kivro-" + std::to_string(rd()) + "-" +
                           std::to_string(serial++));
    if (fs::create_directory(dir, ec)) return dir.string();
  }
  return "";
}

}  // namespace

Tree::Tree(bool with_drives) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  // The root is absolute whatever TMPDIR says (an empty one, here the
  // current folder), as the runs, started in folders of their own, need.
  if (ec || base.empty()) base = ".";
  root_ = fresh_folder(fs::absolute(base, ec));
  if (root_.empty()) ADD_FAILURE() << "no temporary folder";
  if (with_drives && FAT_DRIVES) {
    drive_c_ = fresh_folder(getenv("KIVRO_TEST_DRIVE_C"));
    drive_a_ = fresh_folder(getenv("KIVRO_TEST_DRIVE_A"));
    if (drive_c_.empty() || drive_a_.empty())
      ADD_FAILURE() << "no drive folder on the FAT file systems";
    mkdir("C/_DAT");
  } else if (with_drives) {
    mkdir("C");
    mkdir("C/_DAT");
    mkdir("A");
  }
}

Tree::~Tree() {
  std::error_code ec;
  if (getenv("KIVRO_KEEP_TREES") != nullptr) return;
  fs::remove_all(root_, ec);
  if (!drive_c_.empty()) fs::remove_all(drive_c_, ec);
  if (!drive_a_.empty()) fs::remove_all(drive_a_, ec);
}

std::string Tree::path(const std::string& rel) const {
  const char letter = rel.empty() ? '\0' : rel[0];
  const std::string& d = drive(letter);
  if (!d.empty() && (rel.size() == 1 || rel[1] == '/')) return d + rel.substr(1);
  return root_ + "/" + rel;
}

const std::string& Tree::drive(char letter) const {
  static const std::string none;
  return letter == 'C' ? drive_c_ : letter == 'A' ? drive_a_ : none;
}

Env drive_env(const Tree& tree, const Env& env) {
  bool root_given = false, c_given = false, a_given = false;
  for (const auto& kv : env) {
    root_given = root_given || kv.first == "KIVRO_ROOT";
    c_given = c_given || kv.first == "KIVRO_DRIVE_C";
    a_given = a_given || kv.first == "KIVRO_DRIVE_A";
  }
  Env add;
  if (!root_given) add.push_back({"KIVRO_ROOT", tree.root()});
  if (!root_given && !c_given && !tree.drive('C').empty())
    add.push_back({"KIVRO_DRIVE_C", tree.drive('C')});
  if (!root_given && !a_given && !tree.drive('A').empty())
    add.push_back({"KIVRO_DRIVE_A", tree.drive('A')});
  return add;
}

void Tree::write(const std::string& rel, const std::string& bytes) const {
  // fusefat loses what is written into a file it has just truncated: on
  // the FAT stage the old file goes first, so a fixture is a new file.
  std::error_code ec;
  if (FAT_DRIVES && fs::is_regular_file(path(rel), ec)) fs::remove(path(rel), ec);
  FILE* f = fopen(path(rel).c_str(), "wb");
  ASSERT_NE(f, nullptr) << rel;
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  ASSERT_EQ(fclose(f), 0);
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

namespace {

// `rel` inside `root` as the disk spells it: DOS creates its names upper
// case, and finds any name whatever its case.
std::string as_stored(const Tree& tree, const std::string& rel) {
  std::error_code ec;
  if (!DOS_EDITION || fs::exists(fs::symlink_status(tree.path(rel), ec)))
    return rel;
  std::string found;
  size_t at = 0;
  while (at <= rel.size()) {
    size_t end = rel.find('/', at);
    if (end == std::string::npos) end = rel.size();
    std::string part = rel.substr(at, end - at), hit = part;
    for (const auto& e : fs::directory_iterator(tree.path(found), ec)) {
      std::string name = e.path().filename().string();
      if (name.size() == part.size() &&
          std::equal(name.begin(), name.end(), part.begin(), [](char a, char b) {
            return tolower(static_cast<unsigned char>(a)) ==
                   tolower(static_cast<unsigned char>(b));
          }))
        hit = name;
    }
    found += (found.empty() ? "" : "/") + hit;
    at = end + 1;
  }
  return found;
}

}  // namespace

std::string Tree::read(const std::string& given) const {
  const std::string rel = as_stored(*this, given);
  FILE* f = fopen(path(rel).c_str(), "rb");
  if (f == nullptr) {
    ADD_FAILURE() << "missing file " << rel;
    return "";
  }
  return slurp(f);
}

std::string Tree::stored(const std::string& rel) const {
  return as_stored(*this, rel);
}

bool Tree::exists(const std::string& rel) const {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path(as_stored(*this, rel)), ec));
}

void Tree::mkdir(const std::string& rel) const {
  std::error_code ec;
  ASSERT_TRUE(fs::create_directory(path(rel), ec)) << rel << " " << ec.message();
}

void Tree::remove(const std::string& rel) const {
  std::error_code ec;
  fs::remove_all(path(rel), ec);
  EXPECT_FALSE(ec) << rel << " " << ec.message();
}

void Tree::symlink(const std::string& target, const std::string& rel) const {
  std::error_code ec;
  fs::create_symlink(target, path(rel), ec);
  ASSERT_FALSE(ec) << rel << " " << ec.message();
}

std::vector<std::string> Tree::list(const std::string& rel) const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(path(rel), ec))
    names.push_back(e.path().filename().string());
  // The drives that lie elsewhere are still the tree's C and A.
  if (rel.empty() || rel == ".")
    for (const char* d : {"A", "C"})
      if (!drive(d[0]).empty() && fs::exists(drive(d[0]), ec)) names.push_back(d);
  std::sort(names.begin(), names.end());
  return names;
}

InTree::InTree(const Tree& tree) {
  std::error_code ec;
  saved_ = fs::current_path(ec).string();
  fs::current_path(tree.root(), ec);
  EXPECT_FALSE(ec) << ec.message();
}

InTree::~InTree() {
  std::error_code ec;
  fs::current_path(saved_, ec);
}

Run run_kivro(const Tree& tree, const std::vector<std::string>& args,
              const Env& env, const std::string& subdir) {
  std::vector<std::string> argv = {kivro_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(tree, argv, env, subdir);
}

#ifdef KIVRO_INJECT_COM
const char* const INJECT_COM = KIVRO_INJECT_COM;
#else
const char* const INJECT_COM = "";
#endif

bool have_dos_injector() {
  std::error_code ec;
  return DOS_EDITION && *INJECT_COM != '\0' && fs::exists(INJECT_COM, ec);
}

Run run_kivro_injected(const Tree& tree, const std::vector<std::string>& args,
                       int call, int code, std::vector<DosCall>* calls,
                       const std::string& subdir) {
  // The record goes beside the tree, out of the folders the test looks at.
  const std::string record = tree.root() + ".calls";
  Env env = {{"INJECT", INJECT_COM},
             {"INJECT_ARGS", std::to_string(call) + " " + std::to_string(code)}};
  if (calls != nullptr) env.push_back({"RECORD", record});
  Run run = run_kivro(tree, args, env, subdir);
  if (calls == nullptr) return run;
  calls->clear();
  FILE* f = fopen(record.c_str(), "rb");
  if (f == nullptr) {
    ADD_FAILURE() << "no record of the calls" << run.err;
    return run;
  }
  std::string log = slurp(f);
  std::remove(record.c_str());
  std::vector<InjectedCall> recorded;
  unsigned lost = 0;
  EXPECT_TRUE(parse_inject_record(log, &recorded, &lost)) << "a record cut short";
  EXPECT_EQ(lost, 0u) << "calls the record had no room for";
  for (const InjectedCall& r : recorded) {
    DosCall c;
    c.fn = r.fn();
    c.al = r.ax & 0xFF;
    c.bx = r.bx;
    c.out_ax = r.out_ax;
    c.failed = r.failed();
    c.name = r.name1;
    for (char& ch : c.name) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    calls->push_back(c);
  }
  return run;
}

std::string example_file(const std::string& rel) {
  std::string p = examples_dir() + "/" + rel;
  FILE* f = fopen(p.c_str(), "rb");
  if (f == nullptr) {
    ADD_FAILURE() << "missing example file " << p;
    return "";
  }
  return slurp(f);
}

static std::string pad(const std::string& s, size_t n) {
  std::string r = s;
  if (r.size() < n) r.append(n - r.size(), ' ');
  return r;
}

std::string cfg_line(uint16_t code, char option, const std::string& name,
                     const std::string& path_column,
                     const std::string& comment) {
  char hex[8];
  snprintf(hex, sizeof hex, "%04X", code);
  return std::string(hex) + " " + option + " " + pad(name, 14) + " " +
         pad(path_column, 63) + " " + pad(comment, 24) + " \r\n";
}

std::string dos(const std::string& text) {
  std::string r;
  for (char c : text) {
    if (c == '\n') r += '\r';
    r += c;
  }
  return r;
}

std::string trimmed(const std::string& cfg) {
  std::string r;
  size_t start = 0;
  while (start < cfg.size()) {
    size_t lf = cfg.find('\n', start);
    size_t end = lf == std::string::npos ? cfg.size() : lf;
    size_t text_end = end > start && cfg[end - 1] == '\r' ? end - 1 : end;
    size_t keep = text_end;
    while (keep > start && cfg[keep - 1] == ' ') --keep;
    r += cfg.substr(start, keep - start) + cfg.substr(text_end, end - text_end);
    if (lf == std::string::npos) break;
    r += '\n';
    start = lf + 1;
  }
  return r;
}

static void put_word(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}

static std::string field(const std::string& s, size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, '\0');
  return r;
}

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

Record record_at(const std::string& dat, int k) {
  size_t at = 3 + 115 * static_cast<size_t>(k);
  std::string bytes = at < dat.size() ? dat.substr(at, 115) : "";
  bytes.resize(115, '\0');
  auto text = [&](size_t at, size_t n) {
    std::string f = bytes.substr(at, n);
    size_t nul = f.find('\0');
    return nul == std::string::npos ? f : f.substr(0, nul);
  };
  Record r;
  r.category = static_cast<int16_t>(word_at(bytes, 1));
  r.code = word_at(bytes, 3);
  r.app_id = static_cast<int16_t>(word_at(bytes, 5));
  r.flags = word_at(bytes, 7);
  r.icon_id = static_cast<int16_t>(word_at(bytes, 9));
  r.name = text(11, 15);
  r.path = text(26, 64);
  r.comment = text(90, 25);
  return r;
}

std::string data_file(const std::vector<Record>& records,
                      const std::vector<std::string>& icons) {
  std::string s(3, '\0');
  s[2] = static_cast<char>(records.size());
  for (const Record& r : records) s += r.bytes();
  s.resize(4374, '\0');
  for (const std::string& i : icons) s += i;
  return s;
}

std::string icon(int seed) {
  std::string s(200, '\0');
  for (int i = 0; i < 200; ++i)
    s[i] = static_cast<char>((seed * 37 + i * 11 + (i >> 3) * seed) & 0xFF);
  return s;
}

uint16_t word_at(const std::string& bytes, size_t offset) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) |
                               static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

}  // namespace kt
