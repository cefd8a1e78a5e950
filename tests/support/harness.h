// Test harness: a fresh drive tree per test, files written into it and
// read back, the real kivro binary run in it, and builders for the two
// file formats (configuration lines, data files) so that fixtures stay
// small and readable.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kt {

// A temporary folder that is the current directory and KIVRO_ROOT of the
// runs made in it; C/_DAT and A exist unless asked otherwise. Removed with
// everything in it at the end of the test. Where FAT_DRIVES holds, C and A
// are fresh folders on the FAT file systems instead, which the tree's names
// "C/..." and "A/..." lead to and the runs get as KIVRO_DRIVE_C and
// KIVRO_DRIVE_A.
class Tree {
 public:
  explicit Tree(bool with_drives = true);
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const;
  // The folder of drive 'C' or 'A' when it lies outside the tree, else "".
  const std::string& drive(char letter) const;
  void write(const std::string& rel, const std::string& bytes) const;
  std::string read(const std::string& rel) const;  // fails the test if absent
  bool exists(const std::string& rel) const;
  // `rel` as the disk spells it (DOS_EDITION: whatever its case).
  std::string stored(const std::string& rel) const;
  void mkdir(const std::string& rel) const;
  void remove(const std::string& rel) const;  // a file, or a folder and all in it
  void symlink(const std::string& target, const std::string& rel) const;
  // Names in folder `rel`, sorted.
  std::vector<std::string> list(const std::string& rel) const;

 private:
  std::string root_;
  std::string drive_c_, drive_a_;
};

// Makes `tree` the current directory for an in-process test, so that the
// tool's file calls get plain relative names (an absolute Windows path
// begins with a drive letter, which the tool reads as a DOS drive).
class InTree {
 public:
  explicit InTree(const Tree& tree);
  ~InTree();
  InTree(const InTree&) = delete;
  InTree& operator=(const InTree&) = delete;

 private:
  std::string saved_;
};

struct Run {
  int status = -1;         // exit status, or 128 + signal
  int signal = 0;          // POSIX: the signal that ended it, 0 if it exited
  std::string out;         // standard output, with the host's line ends as \n
  std::string raw_out;     // standard output as the program wrote it
  std::string err;         // standard error
  bool timed_out = false;  // killed after the harness's time limit
};

// The drive tree's files, as names inside a Tree.
inline constexpr char DAT[] = "C/_DAT/APPMGR.DAT";
inline constexpr char BAK[] = "C/_DAT/APPMGR.BAK";
inline constexpr char TMP[] = "C/_DAT/APPMGR.TMP";
inline constexpr char LIST_C[] = "C/_DAT/APNAME.LST";
inline constexpr char LIST_A[] = "A/APNAME.LST";

// Host facts the tests must know: Windows refuses to open a folder as a
// file (EACCES) where POSIX opens it and fails the read (EISDIR), finds
// names whatever their case, and has no /dev/full, symbolic links for
// everyone, strace or a POSIX shell.
extern const bool ON_WINDOWS;

// True when the runs go to the DOS edition (KIVRO_TEST_DOS names
// KIVRO.COM): each under DOSBox, the tree's C and A folders its drives C:
// and A:, the run's folder its current drive (D:, or C: when the folder
// lies in the tree's C folder). Tests of what only a host
// has (links, FIFOs, locks, strace, KIVRO_ROOT) skip there, saying so.
extern const bool DOS_EDITION;

// True on the FAT stage: KIVRO_TEST_DRIVE_C and KIVRO_TEST_DRIVE_A name
// folders on FAT file systems (mounted images), in which each tree makes
// its drives C and A. FAT keeps no links, FIFOs nor permission bits, and
// finds a name whatever its case; tests of those skip there, saying so.
extern const bool FAT_DRIVES;

// A host path as a message shows it (backslashes on Windows).
std::string shown_path(const std::string& path);

// `text` with each "@rel@" in it the absolute host path of the tree's
// `rel`, as a message shows it. On the DOS edition, whose drives are no
// folders to name, each line that holds one is dropped instead.
std::string rooted(const std::string& text, const Tree& tree);

// The current folder of a run in `tree` (in its folder `subdir`), as the
// edition names it: the host path, or on DOS the drive and folder DOS
// gives (D:\ for the tree itself, C:\WORK for its C/work).
std::string current_folder(const Tree& tree, const std::string& subdir = "");

// "errno=N (text)" as every edition prints it (status_text).
std::string errno_text(int err);
// The last line of a SET that installed the menu but for the failures it
// said above (an icon it could not read whole): it ends with `err`.
std::string partly_installed(int err);

// Why kivro cannot run under strace here, or "" when it can: strace is
// POSIX's (not installed, on Windows, or the runs go to the DOS edition
// under DOSBox), and a sanitized build's runtime makes system calls of
// its own, which strace would trace, delay and fail with the run's. With
// `every_call` (a sweep that fails each call of a run in turn) a
// dynamically linked kivro cannot either: its loader's calls would be
// failed too.
std::string why_no_strace(bool every_call = false);

// The first lines of a test that runs kivro under strace: it skips,
// saying why, where why_no_strace(...) gives a reason.
#define KT_SKIP_WITHOUT_STRACE(...)                                \
  do {                                                             \
    const std::string kt_why_ = ::kt::why_no_strace(__VA_ARGS__);  \
    if (!kt_why_.empty()) GTEST_SKIP() << kt_why_;                 \
  } while (0)

// The program's environment for in-process tests.
void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

// The built kivro executable, and the source tree's examples folder.
std::string kivro_binary();
std::string examples_dir();

// Runs that take longer than this are killed and marked timed out.
constexpr int RUN_TIME_LIMIT_MS = 60000;

using Env = std::vector<std::pair<std::string, std::string>>;

// What a run in `tree` gets besides `env`: KIVRO_ROOT, and the drive
// folders that lie outside the tree, each unless `env` names it (or its
// own root).
Env drive_env(const Tree& tree, const Env& env);

// Runs the built kivro with `args` in `tree` (KIVRO_ROOT, unless `env`
// gives it, and the current directory, or its folder `subdir`), with `env`
// added to a clean environment.
Run run_kivro(const Tree& tree, const std::vector<std::string>& args,
              const Env& env = {}, const std::string& subdir = "");

// Runs any program (argv[0] a path) the same way.
Run run_program(const Tree& tree, const std::vector<std::string>& argv,
                const Env& env = {}, const std::string& subdir = "");

// The standard handles, for run_kivro_without.
enum StandardHandle : unsigned { STDIN = 1, STDOUT = 2, STDERR = 4 };

// Runs kivro with `args` as run_kivro does, started without the standard
// handles in the mask `closed`: closed on POSIX, none given on Windows.
// What it writes to a handle it has is read as ever.
Run run_kivro_without(const Tree& tree, const std::vector<std::string>& args,
                      unsigned closed);

// POSIX: runs a program as run_program does, calling `meanwhile` with its
// process id once it has started. Its output is read once `meanwhile`
// returns, so that what it prints meanwhile must fit in a pipe.
Run run_program_meanwhile(const Tree& tree, const std::vector<std::string>& argv,
                          const std::function<void(int pid)>& meanwhile);

// The DOS edition under faults: INJECT.COM (tests/dos/inject.s), loaded
// before KIVRO.COM in the same DOSBox run, fails the N-th file call (INT
// 21h) with a DOS error code, or meets it with one of its own codes.
// True where the DOS runs have it: the build made it (with as86) once
// configured with KIVRO_DOS_COM.
bool have_dos_injector();
constexpr int DOS_WRITE_PROTECTED = 251;  // a critical error (INT 24h) ...
constexpr int DOS_NOT_READY = 252;        // ... answered as the handler says
constexpr int DOS_SHORT_WRITE = 254;      // the N-th write of a byte or more
constexpr int DOS_BREAK = 255;            // Ctrl-Break pressed during it

// One file call of a DOS run, as INJECT.COM recorded it.
struct DosCall {
  unsigned fn = 0, al = 0, bx = 0;  // the function, AL and the handle in BX
  unsigned out_ax = 0;              // AX as DOS gave it back
  bool failed = false;
  std::string name;  // the name it takes, upper-cased, "" for none
};

// Runs KIVRO.COM as run_kivro does, INJECT.COM armed with `call` and
// `code` (0 and 0: nothing fails). `*calls`, when given, gets the record
// of the run's file calls, numbered from 1 as `call` counts them.
Run run_kivro_injected(const Tree& tree, const std::vector<std::string>& args,
                       int call, int code, std::vector<DosCall>* calls = nullptr,
                       const std::string& subdir = "");

// POSIX, as root: runs kivro with `args` (in folder `subdir`) while the
// tree's folder `full` is a file system of its own with no room left: a
// small tmpfs in a mount namespace of the run's own, holding the files the
// folder held. Afterwards the folder holds what the run left there. Sets
// `*skipped` (and runs nothing) where the host allows no such mount.
Run run_kivro_on_full_folder(const Tree& tree, const std::string& full,
                             const std::vector<std::string>& args,
                             const std::string& subdir, bool* skipped);

// The bytes of a file of the source tree's examples folder.
std::string example_file(const std::string& rel);

extern const std::string BANNER;
// The usage text of the edition under test: its last line says where
// that edition's manual is.
std::string usage();
// What --help prints: the usage's lines, then --help and --version and,
// on the hosts, KIVRO_ROOT and KIVRO_DRIVE_X, the manual's line last.
std::string help();
// The version line of --version.
extern const std::string VERSION_LINE;

// One entry line in the written form, CR LF included.
std::string cfg_line(uint16_t code, char option, const std::string& name,
                     const std::string& path_column,
                     const std::string& comment);

// Turns "\n" into CR LF.
std::string dos(const std::string& text);

// `cfg` with the spaces before each line end removed, as many editors do
// on save (sed 's/ *\r$/\r/').
std::string trimmed(const std::string& cfg);

// An entry record built field by field, little-endian words.
struct Record {
  int16_t category = 18;
  uint16_t code = 0xC200;
  int16_t app_id = -1;
  uint16_t flags = 0;
  int16_t icon_id = 0;
  std::string name;
  std::string path;
  std::string comment;
  std::string bytes() const;  // exactly 115 bytes
};

// Expects every field of `got` to be `want`'s, naming `what`.
void expect_record(const Record& got, const Record& want,
                   const std::string& what);

// Record k of data file `dat`, decoded; each text field up to its NUL
// within the field, or all of it. A record cut short reads as zeros.
Record record_at(const std::string& dat, int k);

// A data file as SET lays it out: header, records, zero-filled slots, the
// zero byte at 4373 and the icon blocks.
std::string data_file(const std::vector<Record>& records,
                      const std::vector<std::string>& icons = {});

// A 200-byte icon image whose bytes follow from `seed`.
std::string icon(int seed);

// Little-endian word at `offset` of `bytes`.
uint16_t word_at(const std::string& bytes, size_t offset);

}  // namespace kt
