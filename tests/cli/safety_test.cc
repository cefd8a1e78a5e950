// The tool in hostile surroundings: two runs at once, links planted where
// it writes, FIFOs and devices where it reads, paths that try to leave
// their drive. Whatever it meets, every menu stays whole.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "menus.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#else
#include <windows.h>

#include <atomic>
#endif

namespace {

using kt::cfg_line;

using kt::DAT;
using kt::BAK;
using kt::built;
using kt::OLD_DATA;

TEST(Concurrency, TwoSetsNeverInterleave) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs two runs at once and their locks";
  const std::string cfg_a = cfg_line(0xA, ' ', "A", "a.exm", "menu A") +
                            cfg_line(0xB, 'P', "", "memo", "");
  const std::string cfg_b = cfg_line(0xC, 'S', "B", "c:\\b.com", "menu B");
  const std::string data_a = built(cfg_a), data_b = built(cfg_b);
  const int busy = kt::ON_WINDOWS ? EBUSY : EAGAIN;
  const std::string in_use = kt::BANNER +
                             "kivro: C:\\_DAT is in use by another kivro, " +
                             kt::errno_text(busy) + "\n";
  kt::Tree tree;
  tree.mkdir("one");
  tree.mkdir("two");
  tree.write("one/KIVRO.CFG", cfg_a);
  tree.write("two/KIVRO.CFG", cfg_b);
  int refused = 0;
  // No limit on the time the rounds take: a run that waited for the other
  // instead of being refused at once shows as two that succeeded, and one
  // that waited for ever meets the run's and the test's time limits.
  for (int round = 0; round < 100 && !HasFailure(); ++round) {
    tree.write(DAT, OLD_DATA);
    kt::Run ra, rb;
    std::thread ta([&] { ra = kt::run_kivro(tree, {"SET"}, {}, "one"); });
    std::thread tb([&] { rb = kt::run_kivro(tree, {"SET"}, {}, "two"); });
    ta.join();
    tb.join();
    std::string dat = tree.read(DAT), bak = tree.read(BAK);
    EXPECT_TRUE(dat == data_a || dat == data_b) << "round " << round;
    EXPECT_TRUE(bak == OLD_DATA || bak == data_a || bak == data_b) << round;
    for (const kt::Run* r : {&ra, &rb}) {
      if (r->status == 0) continue;
      ++refused;
      EXPECT_EQ(r->status, busy) << round << r->out;
      EXPECT_EQ(r->out, in_use) << round;
    }
    // A refused run changed nothing: the data file is the other's.
    if (ra.status != 0) {
      EXPECT_TRUE(dat == data_b && bak == OLD_DATA) << round;
    }
    if (rb.status != 0) {
      EXPECT_TRUE(dat == data_a && bak == OLD_DATA) << round;
    }
    EXPECT_FALSE(ra.status != 0 && rb.status != 0) << round;
    EXPECT_EQ(tree.list("C/_DAT"),
              (std::vector<std::string>{"APNAME.LST", "APPMGR.BAK", "APPMGR.DAT"}))
        << round;
  }
  printf("%d of 200 runs found the other at work\n", refused);
}

// Windows opens a device for a device name wherever it stands: the console
// would be waited on. Each is refused at once, as no file (a console that
// cannot be opened at all, as under Wine without one, fails at once too).
TEST(SpecialFiles, DeviceNamesAreRefusedOnWindows) {
  if (!kt::ON_WINDOWS) GTEST_SKIP() << "device names are Windows' own";
  for (const char* device : {"NUL", "CON"}) {
    kt::Tree tree;
    tree.write("KIVRO.CFG", cfg_line(1, ' ', "I", std::string("i.com ") + device, ""));
    kt::Run run = kt::run_kivro(tree, {"SET"});
    EXPECT_FALSE(run.timed_out) << device;
    EXPECT_NE(run.out.find(kt::partly_installed(run.status)), std::string::npos)
        << run.out;
    const std::string told = std::string("iconfile (") + device + ") open fail, ";
    EXPECT_NE(run.out.find(told), std::string::npos) << run.out;
    if (std::string(device) == "NUL") {
      EXPECT_NE(run.out.find(told + kt::errno_text(EINVAL)), std::string::npos)
          << run.out;
    }
    EXPECT_TRUE(tree.read(DAT).substr(4374) == std::string(200, '\0')) << device;
  }
}

#ifndef _WIN32

// A link planted at a name the tool writes is replaced, never written
// through: what it points to stays as it was.
TEST(Links, PlantedLinksAreReplacedNotFollowed) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs symbolic links";
  if (kt::FAT_DRIVES) GTEST_SKIP() << "FAT holds no symbolic links";
  const char* const set_names[] = {
      "C/_DAT/APPMGR.TMP", "C/_DAT/APPMGR.BKT", "C/_DAT/APNAME.TMP",
      "C/_DAT/APNAME.LST", "A/APNAME.TMP",      "A/APNAME.LST",
      "C/_DAT/APPMGR.BAK"};
  const std::string cfg = cfg_line(1, ' ', "A", "a:\\x.exm", "") +
                          cfg_line(2, ' ', "C", "c:\\y.exm", "");
  for (bool no_links : {false, true}) {
    // Where links are refused the backup is a copy, through APPMGR.BKT.
    // (strace refuses them; a sanitized build cannot run under it.)
    if (no_links && !kt::why_no_strace().empty()) continue;
    for (const char* name : set_names) {
      kt::Tree tree;
      tree.mkdir("outside");
      tree.write("outside/target", "not yours");
      tree.write("KIVRO.CFG", cfg);
      tree.write(DAT, OLD_DATA);
      tree.symlink(tree.path("outside/target"), name);
      kt::Run run = no_links
          ? kt::run_program(tree, {"/usr/bin/strace", "-o", "/dev/null", "-e",
                                   "inject=link:error=EPERM",
                                   kt::kivro_binary(), "SET"})
          : kt::run_kivro(tree, {"SET"});
      EXPECT_EQ(run.status, 0) << name << run.out;
      EXPECT_EQ(tree.read("outside/target"), "not yours") << name;
      EXPECT_EQ(tree.read(BAK), OLD_DATA) << name;
      struct stat st;
      for (const char* f : {DAT, BAK, "C/_DAT/APNAME.LST", "A/APNAME.LST"}) {
        ASSERT_EQ(lstat(tree.path(f).c_str(), &st), 0) << f;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name << ": " << f;
      }
      EXPECT_EQ(tree.list("C/_DAT"), (std::vector<std::string>{
                                         "APNAME.LST", "APPMGR.BAK", "APPMGR.DAT"}))
          << name;
      EXPECT_EQ(tree.list("A"), std::vector<std::string>{"APNAME.LST"}) << name;
    }
  }
  // GET's icon files.
  kt::Tree tree;
  tree.mkdir("outside");
  tree.write("outside/target", "not yours");
  tree.write(DAT, kt::data_file({{16, 0xC200, -1, 0, -1, "n", "p.com", ""}},
                                {kt::icon(5)}));
  // A link to a file is a file held, passed over; a dangling one is an
  // absent file, replaced by a file of its own.
  tree.symlink(tree.path("outside/target"), "icon00.icn");
  tree.symlink(tree.path("outside/none"), "icon01.icn");
  kt::Run run = kt::run_kivro(tree, {"GET"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(tree.read("outside/target"), "not yours");
  EXPECT_FALSE(tree.exists("outside/none"));
  EXPECT_EQ(tree.read("icon01.icn"), kt::icon(5));
  struct stat st;
  ASSERT_EQ(lstat(tree.path("icon01.icn").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // KIVRO.CFG is the user's own: GET appends through a link to it.
  tree.write("outside/my.cfg", "; mine\r\n");
  tree.remove("KIVRO.CFG");
  tree.symlink(tree.path("outside/my.cfg"), "KIVRO.CFG");
  run = kt::run_kivro(tree, {"GET"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(tree.read("outside/my.cfg").substr(0, 8), "; mine\r\n");
  EXPECT_GT(tree.read("outside/my.cfg").size(), 8u + 113u);
}

// Only regular files are read: a FIFO or a device is refused at once with
// EINVAL, where reading it would wait for ever or never end.
TEST(SpecialFiles, RefusedAtOnce) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs FIFOs, sockets and links to devices";
  const std::string einval = kt::errno_text(EINVAL);
  const std::string cfg = cfg_line(1, ' ', "I", "i.com ic.icn", "");
  enum Kind { FIFO, DEVICE, SOCKET };
  const struct {
    std::string what;
    const char* command;
    const char* name;  // made a FIFO, a link to a device or a socket
    Kind kind;
    std::string out;
    int status;
  } cases[] = {
      {"KIVRO.CFG a FIFO, SET", "SET", "KIVRO.CFG", FIFO,
       "kivro: could not open current KIVRO.CFG file, " + einval + "\n", EINVAL},
      {"KIVRO.CFG a FIFO, GET", "GET", "KIVRO.CFG", FIFO,
       "cvtap: could not open current KIVRO.CFG file, " + einval + "\n", EINVAL},
      {"APPMGR.DAT a FIFO, GET", "GET", DAT, FIFO,
       "cvtap: could not open APPMGR.DAT, " + einval + "\n", EINVAL},
      {"icon a FIFO", "SET", "ic.icn", FIFO,
       "1 entries (ROM:0+EXM:0+DOS:1) registered,\niconfile (ic.icn) open fail, " +
           einval + "\n1 icons registered\n" + kt::partly_installed(EINVAL),
       EINVAL},
      {"icon a link to /dev/urandom", "SET", "ic.icn", DEVICE,
       "1 entries (ROM:0+EXM:0+DOS:1) registered,\niconfile (ic.icn) open fail, " +
           einval + "\n1 icons registered\n" + kt::partly_installed(EINVAL),
       EINVAL},
      {"KIVRO.CFG a socket, SET", "SET", "KIVRO.CFG", SOCKET,
       "kivro: could not open current KIVRO.CFG file, " + einval + "\n", EINVAL},
      {"KIVRO.CFG a socket, GET", "GET", "KIVRO.CFG", SOCKET,
       "cvtap: could not open current KIVRO.CFG file, " + einval + "\n", EINVAL},
      {"APPMGR.DAT a socket, GET", "GET", DAT, SOCKET,
       "cvtap: could not open APPMGR.DAT, " + einval + "\n", EINVAL},
      {"icon a socket", "SET", "ic.icn", SOCKET,
       "1 entries (ROM:0+EXM:0+DOS:1) registered,\niconfile (ic.icn) open fail, " +
           einval + "\n1 icons registered\n" + kt::partly_installed(EINVAL),
       EINVAL},
  };
  for (const auto& c : cases) {
    // FAT holds no FIFOs nor sockets; the run's own folder still does.
    if (kt::FAT_DRIVES && std::string(c.name) == DAT) continue;
    kt::Tree tree;
    tree.write("KIVRO.CFG", cfg);
    tree.write(DAT, OLD_DATA);
    tree.remove(c.name);
    int sock = -1;
    if (c.kind == FIFO) {
      ASSERT_EQ(mkfifo(tree.path(c.name).c_str(), 0666), 0) << c.what;
    } else if (c.kind == DEVICE) {
      tree.symlink("/dev/urandom", c.name);
    } else {
      sock = socket(AF_UNIX, SOCK_STREAM, 0);
      struct sockaddr_un addr = {};
      addr.sun_family = AF_UNIX;
      std::string path = tree.path(c.name);
      ASSERT_LT(path.size(), sizeof addr.sun_path) << c.what;
      memcpy(addr.sun_path, path.c_str(), path.size() + 1);
      ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0)
          << c.what;
    }
    const auto start = std::chrono::steady_clock::now();
    kt::Run run = kt::run_kivro(tree, {c.command});
    if (sock >= 0) close(sock);
    // At once: a wait for a writer would last until the run's time limit;
    // a loaded machine takes well under half of it.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(kt::RUN_TIME_LIMIT_MS / 2))
        << c.what;
    EXPECT_FALSE(run.timed_out) << c.what;
    EXPECT_EQ(run.out, kt::BANNER + c.out) << c.what;
    EXPECT_EQ(run.status, c.status) << c.what;
    if (std::string(c.name) == "ic.icn") {
      // The icon's block is the empty image, not the device's bytes.
      std::string dat = tree.read(DAT);
      EXPECT_EQ(dat.substr(4374), std::string(200, '\0')) << c.what;
    } else if (std::string(c.name) != DAT) {
      EXPECT_TRUE(tree.read(DAT) == OLD_DATA) << c.what;
    }
  }
}

// A FIFO at APPMGR.DAT is no menu to keep, and no missing one either: SET
// replaces it at once with the new data file, the backup in place stays,
// and an interrupted SET's APPMGR.TMP is not said to be the menu.
TEST(SpecialFiles, AFifoAtTheDataFileIsNoMenuToKeep) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs FIFOs";
  if (kt::FAT_DRIVES) GTEST_SKIP() << "FAT holds no FIFOs";
  const std::string cfg = cfg_line(1, ' ', "A", "a.com", "");
  const std::string data = built(cfg), older = "an older backup";
  for (const bool interrupted : {false, true}) {
    SCOPED_TRACE(interrupted ? "beside a whole APPMGR.TMP" : "alone");
    kt::Tree tree;
    tree.write("KIVRO.CFG", cfg);
    tree.write(BAK, older);
    if (interrupted) tree.write(kt::TMP, OLD_DATA);
    ASSERT_EQ(mkfifo(tree.path(DAT).c_str(), 0666), 0);
    const auto start = std::chrono::steady_clock::now();
    kt::Run run = kt::run_kivro(tree, {"SET"});
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(kt::RUN_TIME_LIMIT_MS / 2));
    EXPECT_EQ(run.out, kt::BANNER + "1 entries (ROM:0+EXM:0+DOS:1) registered, "
                                    "0 icons registered\n");
    EXPECT_EQ(run.status, 0);
    struct stat st;
    ASSERT_EQ(lstat(tree.path(DAT).c_str(), &st), 0);
    ASSERT_TRUE(S_ISREG(st.st_mode));  // a FIFO left would hold up the read
    EXPECT_TRUE(tree.read(DAT) == data);
    EXPECT_EQ(tree.read(BAK), older);
    EXPECT_EQ(tree.list("C/_DAT"), (std::vector<std::string>{
                                       "APNAME.LST", "APPMGR.BAK", "APPMGR.DAT"}));
  }
}

TEST(Modes, TheNewDataFileKeepsThePermissionBitsOfTheOld) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs permission bits";
  if (kt::FAT_DRIVES) GTEST_SKIP() << "FAT keeps no permission bits";
  kt::Tree tree;
  tree.write("KIVRO.CFG", cfg_line(1, ' ', "A", "a.com", ""));
  tree.write(DAT, OLD_DATA);
  ASSERT_EQ(chmod(tree.path(DAT).c_str(), 0640), 0);
  kt::Run run = kt::run_kivro(tree, {"SET"});
  ASSERT_EQ(run.status, 0) << run.out;
  struct stat st;
  ASSERT_EQ(stat(tree.path(DAT).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(stat(tree.path(BAK).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A data file that is a link cannot be kept by a second name: its backup
// is a copy, made with the permission bits of the file the link leads to,
// as the new data file is.
TEST(Modes, TheBackupCopyKeepsThePermissionBitsOfTheOld) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs permission bits and links";
  if (kt::FAT_DRIVES) GTEST_SKIP() << "FAT keeps no permission bits nor links";
  kt::Tree tree;
  tree.write("KIVRO.CFG", cfg_line(1, ' ', "A", "a.com", ""));
  tree.mkdir("C/menus");
  tree.write("C/menus/old.dat", OLD_DATA);
  ASSERT_EQ(chmod(tree.path("C/menus/old.dat").c_str(), 0640), 0);
  tree.symlink("../menus/old.dat", DAT);
  kt::Run run = kt::run_kivro(tree, {"SET"});
  ASSERT_EQ(run.status, 0) << run.out;
  struct stat st;
  ASSERT_EQ(lstat(tree.path(BAK).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_nlink, 1u);  // a copy, no second name
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(tree.read(BAK) == OLD_DATA);
  ASSERT_EQ(lstat(tree.path(DAT).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Runs kivro `command` in `tree` while this process holds KIVRO.CFG locked
// (`exclusive` or shared); `meanwhile` runs once the run has waited a
// while, then the lock goes. Returns the run; `*waited` tells whether it
// was still at work when the lock went.
kt::Run run_while_locked(const kt::Tree& tree, const char* command,
                         bool exclusive, const std::function<void(int)>& meanwhile,
                         bool* waited) {
  int fd = open(tree.path("KIVRO.CFG").c_str(), O_RDWR);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(flock(fd, exclusive ? LOCK_EX : LOCK_SH), 0);
  std::atomic<bool> done{false};
  kt::Run run;
  std::thread t([&] {
    run = kt::run_kivro(tree, {command});
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  *waited = !done;
  meanwhile(fd);
  EXPECT_EQ(flock(fd, LOCK_UN), 0);
  close(fd);
  t.join();
  return run;
}

// SET reads KIVRO.CFG under a shared lock, so it waits for a GET that
// appends to it; GET appends under an exclusive one, so it waits for a SET
// that reads it.
TEST(Locks, SetAndGetWaitForKivroCfg) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs file locks";
  const std::string cfg = cfg_line(1, ' ', "A", "a.com", "");
  {
    kt::Tree tree;
    tree.write("KIVRO.CFG", cfg);
    bool waited = false;
    kt::Run run = run_while_locked(tree, "SET", true, [](int) {}, &waited);
    EXPECT_TRUE(waited);
    EXPECT_EQ(run.status, 0) << run.out;
  }
  {
    kt::Tree tree;
    tree.write("KIVRO.CFG", cfg);
    tree.write(DAT, OLD_DATA);
    bool waited = false;
    kt::Run run = run_while_locked(tree, "GET", false, [](int) {}, &waited);
    EXPECT_TRUE(waited);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_GT(tree.read("KIVRO.CFG").size(), cfg.size());
  }
}

// SET takes KIVRO.CFG's size only once it holds its lock: a file cut short
// while SET waited is read as it stands then, never past its new end, and
// nothing is installed from what was there before.
TEST(Locks, KivroCfgCutShortWhileWaitedForIsReadAsItStands) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs file locks and a mapped file";
  std::string cfg;
  while (cfg.size() < 1024 * 1024) cfg += kt::dos("; " + std::string(60, 'n') + "\n");
  cfg += cfg_line(1, ' ', "A", "a.com", "");
  kt::Tree tree;
  tree.write("KIVRO.CFG", cfg);
  tree.write(DAT, OLD_DATA);
  bool waited = false;
  // SET opens the file, then waits for its lock: cut it short meanwhile.
  kt::Run run = run_while_locked(
      tree, "SET", true, [](int fd) { EXPECT_EQ(ftruncate(fd, 100), 0); },
      &waited);
  EXPECT_TRUE(waited);
  EXPECT_EQ(run.out, kt::BANNER +
                         "kivro: KIVRO.CFG holds no entry line, so the menu "
                         "would be empty: nothing installed, " +
                         kt::errno_text(EINVAL) + "\n");
  EXPECT_EQ(run.status, EINVAL);
  EXPECT_TRUE(tree.read(DAT) == OLD_DATA);
  EXPECT_EQ(tree.list("C/_DAT"), std::vector<std::string>{"APPMGR.DAT"});
  EXPECT_EQ(tree.list("A"), std::vector<std::string>{});
}

// True while process `pid` waits for a lock on the file `inode` that
// another holds.
bool waits_for_lock_on(int pid, ino_t inode) {
  std::ifstream in("/proc/locks");
  const std::string id = std::to_string(pid);
  const std::string file = ":" + std::to_string(inode);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("->") == std::string::npos) continue;
    std::istringstream words(line);
    bool by_pid = false, on_file = false;
    for (std::string word; words >> word;) {
      by_pid = by_pid || word == id;
      on_file = on_file || (word.size() > file.size() &&
                            word.compare(word.size() - file.size(),
                                         file.size(), file) == 0);
    }
    if (by_pid && on_file) return true;
  }
  return false;
}

// Waits, for at most 10 s, until `pid` waits for a lock on the file `fd`
// holds; false when it ended first.
bool waits_for_lock_of(int pid, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!waits_for_lock_on(pid, st.st_ino)) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_word, name, state;
    if (!(status >> pid_word >> name >> state) || state == "Z" ||
        std::chrono::steady_clock::now() > limit)
      return false;
    std::this_thread::yield();
  }
  return true;
}

// KIVRO.CFG saved over (a new file at the name) while SET waits for its
// lock: once it holds the lock, SET finds the name leads to another file
// and opens it again, and waits for that one; after eight rounds of it,
// it gives up with ESTALE. Each file is held locked by this process and
// replaced while SET waits for it.
TEST(Locks, KivroCfgReplacedWhileWaitedForIsOpenedAgain) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs file locks";
  auto version = [](int k) {
    return cfg_line(k + 1, ' ', "V" + std::to_string(k), "v.com", "");
  };
  for (const int replaced : {1, 7, 8}) {
    SCOPED_TRACE(std::to_string(replaced) + " replaced");
    kt::Tree tree;
    tree.write(DAT, OLD_DATA);
    tree.write("KIVRO.CFG", version(0));
    // Not inherited by the run, which would hold the lock with it.
    int held = open(tree.path("KIVRO.CFG").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    int waited = 0;
    kt::Run run = kt::run_program_meanwhile(
        tree, {kt::kivro_binary(), "SET"}, [&](int pid) {
          for (int k = 1; k <= replaced; ++k) {
            if (!waits_for_lock_of(pid, held)) break;
            ++waited;
            tree.write("KIVRO.NEW", version(k));
            const int next = open(tree.path("KIVRO.NEW").c_str(), O_RDWR);
            EXPECT_EQ(flock(next, LOCK_EX), 0);
            EXPECT_EQ(rename(tree.path("KIVRO.NEW").c_str(),
                             tree.path("KIVRO.CFG").c_str()),
                      0);
            EXPECT_EQ(flock(held, LOCK_UN), 0);  // the lock SET waits for
            close(held);
            held = next;
          }
          // The last file is waited for too, unless the rounds are over.
          if (replaced < 8 && waits_for_lock_of(pid, held)) ++waited;
          EXPECT_EQ(flock(held, LOCK_UN), 0);
          close(held);
        });
    EXPECT_EQ(waited, replaced < 8 ? replaced + 1 : replaced);
    if (replaced < 8) {
      // The file at the name when SET held it.
      EXPECT_EQ(run.out, kt::BANNER + "1 entries (ROM:0+EXM:0+DOS:1) "
                                      "registered, 0 icons registered\n");
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(kt::record_at(tree.read(DAT), 0).name, "V" + std::to_string(replaced));
    } else {
      EXPECT_EQ(run.out, kt::BANNER + "kivro: could not lock KIVRO.CFG, " +
                             kt::errno_text(ESTALE) + "\n");
      EXPECT_EQ(run.status, ESTALE);
      EXPECT_TRUE(tree.read(DAT) == OLD_DATA);
      EXPECT_EQ(tree.list("C/_DAT"), std::vector<std::string>{"APPMGR.DAT"});
    }
    EXPECT_EQ(tree.read("KIVRO.CFG"), version(replaced));
    EXPECT_EQ(tree.list(""), (std::vector<std::string>{"A", "C", "KIVRO.CFG"}));
  }
}

// A write that fails for a closed pipe or the file size limit is reported
// as every failed write, and the run's files go.
TEST(Signals, ClosedPipeAndFileSizeLimitAreWriteFailures) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs signals, pipes and a file size limit";
  const std::string cfg = cfg_line(1, ' ', "A", "a.exm", "");
  {
    // Standard output a pipe whose reader is gone: the run's first write
    // fails with EPIPE, before anything is installed.
    kt::Tree tree;
    tree.write("KIVRO.CFG", cfg);
    tree.write(DAT, OLD_DATA);
    pid_t pid = fork();
    if (pid == 0) {
      int p[2];
      if (pipe(p) != 0 || chdir(tree.root().c_str()) != 0) _exit(126);
      close(p[0]);
      dup2(p[1], 1);
      for (const auto& kv : kt::drive_env(tree, {}))
        setenv(kv.first.c_str(), kv.second.c_str(), 1);
      execl(kt::kivro_binary().c_str(), "kivro", "SET", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), EPIPE);
    EXPECT_TRUE(tree.read(DAT) == OLD_DATA);
    EXPECT_EQ(tree.list("C/_DAT"), std::vector<std::string>{"APPMGR.DAT"});
    EXPECT_EQ(tree.list("A"), std::vector<std::string>{});
  }
  {
    // GET writes KIVRO.CFG past a limit of one block (512 bytes): EFBIG,
    // and KIVRO.CFG as it was.
    kt::Tree tree;
    tree.write(DAT, kt::data_file({{18, 0xC200, -1, 0, 0, "a", "a.com", ""},
                                   {18, 0xC200, -1, 0, 0, "b", "b.com", ""},
                                   {18, 0xC200, -1, 0, 0, "c", "c.com", ""},
                                   {18, 0xC200, -1, 0, 0, "d", "d.com", ""},
                                   {18, 0xC200, -1, 0, 0, "e", "e.com", ""}}));
    tree.write("KIVRO.CFG", kt::dos("; mine\n") + "\x1a");
    kt::Run run = kt::run_program(
        tree, {"/bin/sh", "-c", "ulimit -f 1; exec \"$0\" GET", kt::kivro_binary()});
    EXPECT_EQ(run.status, EFBIG) << run.out;
    EXPECT_EQ(run.out, kt::BANNER + "5 entries (ROM:0+EXM:0+DOS:5) appended, "
                                    "0 icons generated\n"
                                    "cvtap: could not write KIVRO.CFG, " +
                           kt::errno_text(EFBIG) + "\n");
    EXPECT_EQ(tree.read("KIVRO.CFG"), kt::dos("; mine\n") + "\x1a");
  }
}

// Drive A:'s folder is locked too: a SET that finds it held by another
// run (on another C:, sharing the card) changes nothing.
TEST(Locks, DriveAIsHeldForTheRun) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs folder locks";
  kt::Tree tree;
  tree.write("KIVRO.CFG", cfg_line(1, ' ', "A", "a.exm", ""));
  tree.write(DAT, OLD_DATA);
  tree.write("A/APNAME.LST", "old list");
  int fd = open(tree.path("A").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  kt::Run run = kt::run_kivro(tree, {"SET"});
  close(fd);
  EXPECT_EQ(run.out, kt::BANNER + "kivro: A:\\ is in use by another kivro, " +
                         kt::errno_text(EAGAIN) + "\n");
  EXPECT_EQ(run.status, EAGAIN);
  EXPECT_TRUE(tree.read(DAT) == OLD_DATA);
  EXPECT_EQ(tree.list("C/_DAT"), std::vector<std::string>{"APPMGR.DAT"});
  EXPECT_EQ(tree.list("A"), std::vector<std::string>{"APNAME.LST"});
  EXPECT_EQ(tree.read("A/APNAME.LST"), "old list");
}

// A drive A: that is the C:\_DAT folder, however it is spelled, ends SET
// at once.
TEST(Paths, DriveAThatIsTheDataFolderIsRefused) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs KIVRO_DRIVE_A";
  kt::Tree tree;
  std::vector<std::string> spellings = {tree.path("C/_DAT"), tree.path("C/_DAT/"),
                                        tree.path("C/_DAT/../_DAT")};
  if (!kt::FAT_DRIVES) {  // FAT holds no symbolic links
    tree.symlink(tree.path("C/_DAT"), "link");
    spellings.push_back(tree.path("link"));
  }
  for (const std::string& a : spellings) {
    tree.write("KIVRO.CFG", cfg_line(1, ' ', "A", "a.exm", ""));
    tree.write(DAT, OLD_DATA);
    kt::Run run = kt::run_kivro(tree, {"SET"}, {{"KIVRO_DRIVE_A", a}});
    EXPECT_EQ(run.out, kt::BANNER + "kivro: A:\\ is the folder of C:\\_DAT, " +
                           kt::errno_text(EINVAL) + "\n")
        << a;
    EXPECT_EQ(run.status, EINVAL) << a;
    EXPECT_EQ(tree.list("C/_DAT"), std::vector<std::string>{"APPMGR.DAT"}) << a;
  }
}

// From a folder inside a drive, a path without a drive is on that drive,
// relative to the folder: ".." stops at the drive's root and a link that
// leads out reads as a file that does not exist, as for C:\ paths; C:NAME
// is relative to the folder too, as on DOS.
TEST(Paths, RelativePathsFromInsideADriveStayOnIt) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs symbolic links and host paths";
  const std::string enoent = kt::errno_text(ENOENT);
  kt::Tree tree;
  tree.mkdir("C/WORK");
  tree.mkdir("outside");
  tree.write("outside/passwd", kt::icon(5));
  tree.write("C/WORK/A.ICN", kt::icon(8));
  tree.write("C/A.ICN", kt::icon(9));
  // FAT holds no symbolic links: there the link cases read no file either.
  if (!kt::FAT_DRIVES) tree.symlink(tree.path("outside"), "C/WORK/lnk");
  const std::string up = "..\\..\\..\\..\\..\\..\\..";
  const struct {
    std::string word;
    std::string image;  // "" when no file is there to read
  } cases[] = {
      {up + "\\etc\\passwd", ""},
      {"lnk\\passwd", ""},
      {"C:lnk\\passwd", ""},
      {"A.ICN", kt::icon(8)},
      {"C:A.ICN", kt::icon(8)},
      {"..\\A.ICN", kt::icon(9)},
      {"C:\\A.ICN", kt::icon(9)},
  };
  for (const auto& c : cases) {
    tree.write("C/WORK/KIVRO.CFG", cfg_line(1, ' ', "S", "s.com " + c.word, ""));
    if (tree.exists(DAT)) tree.remove(DAT);
    kt::Run run = kt::run_kivro(tree, {"SET"}, {}, "C/WORK");
    EXPECT_EQ(run.status, c.image.empty() ? ENOENT : 0) << c.word;
    if (c.image.empty()) {
      EXPECT_EQ(run.out, kt::BANNER +
                             "1 entries (ROM:0+EXM:0+DOS:1) registered,\niconfile "
                             "(" + c.word + ") open fail, " + enoent +
                             "\n1 icons registered\n" + kt::partly_installed(ENOENT))
          << c.word;
      EXPECT_TRUE(tree.read(DAT).substr(4374) == std::string(200, '\0')) << c.word;
    } else {
      EXPECT_TRUE(tree.read(DAT).substr(4374) == c.image) << c.word << run.out;
    }
  }
}

// A drive folder's containment is by whole names: C:\_DAT a link to a
// sibling of C whose name begins with C's is outside drive C:.
TEST(Paths, ALinkToASiblingWithTheSamePrefixLeadsOut) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs symbolic links";
  if (kt::FAT_DRIVES) GTEST_SKIP() << "FAT holds no symbolic links";
  kt::Tree tree;
  tree.remove("C/_DAT");
  tree.mkdir("C2");
  tree.symlink("../C2", "C/_DAT");
  tree.write("KIVRO.CFG", cfg_line(1, ' ', "S", "s.com", ""));
  kt::Run run = kt::run_kivro(tree, {"SET"});
  EXPECT_EQ(run.out, kt::BANNER + "kivro: could not create APPMGR.TMP, " +
                         kt::errno_text(ENOENT) + "\n");
  EXPECT_EQ(run.status, ENOENT);
  EXPECT_EQ(tree.list("C2"), std::vector<std::string>{});
}

// A folder beside drive C:'s whose name begins with C's (CC) is on no
// drive: a SET run there reads its own KIVRO.CFG and icon, as host paths.
TEST(Paths, AFolderBesideADriveWithTheSamePrefixIsOnNoDrive) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs KIVRO_ROOT and host paths";
  if (kt::FAT_DRIVES) GTEST_SKIP() << "the drive folders lie off the tree";
  kt::Tree tree;
  tree.mkdir("CC");
  tree.write("CC/KIVRO.CFG", cfg_line(1, ' ', "S", "s.com ic.icn", ""));
  tree.write("CC/ic.icn", kt::icon(3));
  kt::Run run = kt::run_kivro(tree, {"SET"}, {}, "CC");
  EXPECT_EQ(run.out, kt::BANNER + "1 entries (ROM:0+EXM:0+DOS:1) registered, "
                                  "1 icons registered\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(tree.read(DAT).substr(4374) == kt::icon(3));
}

// A path on a drive never leads off it: not by a rooted path, not by a
// link, whether it is read or written.
TEST(Paths, LinksAndRootedPathsStayOnTheirDrive) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs symbolic links and host paths";
  const std::string outside_icon = kt::icon(6);
  const std::string enoent = kt::errno_text(ENOENT);
  kt::Tree tree;
  tree.mkdir("outside");
  tree.write("outside/x.icn", outside_icon);
  tree.write("C/x.icn", kt::icon(7));
  // FAT holds no symbolic links: there C:\LNK reads as no folder.
  if (!kt::FAT_DRIVES) tree.symlink(tree.path("outside"), "C/LNK");
  // A host path is on drive C: too. Spelled through the run's current
  // folder, the tree, it fits the path column whatever the temporary
  // folder's length (Windows' is its own, of a fixed length).
  const std::string host_path =
      kt::ON_WINDOWS ? tree.path("outside/x.icn") : "/proc/self/cwd/outside/x.icn";
  const struct {
    std::string word;
    bool read;  // the icon comes from drive C:'s own x.icn
  } cases[] = {
      {"\\etc\\passwd", false},
      {"/etc/passwd", false},
      {host_path, false},
      {"C:\\LNK\\x.icn", false},
      {"\\x.icn", true},
  };
  for (const auto& c : cases) {
    // A word past the path column's 63 characters would put the line's
    // fields out of place, and the line would be refused for that.
    ASSERT_LE(("s.com " + c.word).size(), 63u) << c.word;
    tree.write("KIVRO.CFG", cfg_line(1, ' ', "S", "s.com " + c.word, ""));
    // Each case from no menu, so that none finds its menu in place.
    if (tree.exists(DAT)) tree.remove(DAT);
    kt::Run run = kt::run_kivro(tree, {"SET"});
    EXPECT_EQ(run.status, c.read ? 0 : ENOENT) << c.word;
    std::string icon = tree.read(DAT).substr(4374);
    if (c.read) {
      EXPECT_TRUE(icon == kt::icon(7)) << c.word;
    } else {
      EXPECT_EQ(run.out, kt::BANNER +
                             "1 entries (ROM:0+EXM:0+DOS:1) registered,\niconfile "
                             "(" + c.word + ") open fail, " + enoent +
                             "\n1 icons registered\n" + kt::partly_installed(ENOENT))
          << c.word;
      EXPECT_TRUE(icon == std::string(200, '\0')) << c.word;
    }
  }
  // C:\_DAT a link out of drive C:: nothing is written there.
  if (kt::FAT_DRIVES) return;  // FAT holds no symbolic links
  kt::Tree linked;
  linked.write("KIVRO.CFG", cfg_line(1, ' ', "A", "a.com", ""));
  linked.mkdir("outside");
  linked.write("outside/APPMGR.DAT", OLD_DATA);
  linked.remove("C/_DAT");
  linked.symlink(linked.path("outside"), "C/_DAT");
  kt::Run run = kt::run_kivro(linked, {"SET"});
  EXPECT_EQ(run.out, kt::BANNER + "kivro: could not create APPMGR.TMP, " +
                         enoent + "\n");
  EXPECT_EQ(run.status, ENOENT);
  EXPECT_EQ(linked.list("outside"), std::vector<std::string>{"APPMGR.DAT"});
  // And GET reads no data file there.
  run = kt::run_kivro(linked, {"GET"});
  EXPECT_EQ(run.out, kt::BANNER + "cvtap: could not open APPMGR.DAT, " +
                         enoent + "\n");
}

// After a failed install APPMGR.DAT and APPMGR.BAK may be one file: the
// next SET keeps it as the backup and leaves no APPMGR.BKT.
TEST(Install, DataFileAndBackupOneFile) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs hard links";
  if (kt::FAT_DRIVES) GTEST_SKIP() << "FAT holds no hard links";
  kt::Tree tree;
  tree.write("KIVRO.CFG", cfg_line(1, ' ', "A", "a.com", ""));
  tree.write(DAT, OLD_DATA);
  ASSERT_EQ(link(tree.path(DAT).c_str(), tree.path(BAK).c_str()), 0);
  kt::Run run = kt::run_kivro(tree, {"SET"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(tree.list("C/_DAT"),
            (std::vector<std::string>{"APNAME.LST", "APPMGR.BAK", "APPMGR.DAT"}));
  EXPECT_TRUE(tree.read(BAK) == OLD_DATA);
}

// GET never appends to the data file: a KIVRO.CFG that is it (a link or
// another name of it) is refused before anything is written.
TEST(Paths, KivroCfgThatIsTheDataFileIsRefused) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs links";
  if (kt::FAT_DRIVES) GTEST_SKIP() << "FAT holds no links";
  const std::string dat = kt::data_file({{18, 0xC200, -1, 0, 0, "a", "a.com", ""}});
  for (const char* target : {DAT, BAK}) {
    for (bool hard : {false, true}) {
      kt::Tree tree;
      tree.write(DAT, dat);
      tree.write(BAK, dat);
      if (hard) {
        ASSERT_EQ(link(tree.path(target).c_str(), tree.path("KIVRO.CFG").c_str()), 0);
      } else {
        tree.symlink(tree.path(target), "KIVRO.CFG");
      }
      kt::Run run = kt::run_kivro(tree, {"GET"});
      EXPECT_EQ(run.out, kt::BANNER + "cvtap: KIVRO.CFG is the data file itself, " +
                             kt::errno_text(EINVAL) + "\n")
          << target << hard;
      EXPECT_EQ(run.status, EINVAL);
      EXPECT_TRUE(tree.read(DAT) == dat && tree.read(BAK) == dat) << target << hard;
    }
  }
}

// A link to a folder at a list's name is replaced too, never taken for
// the folder it leads to.
TEST(Links, LinkToAFolderAtAListsNameIsReplaced) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs symbolic links";
  if (kt::FAT_DRIVES) GTEST_SKIP() << "FAT holds no symbolic links";
  for (const char* list : {"C/_DAT/APNAME.LST", "A/APNAME.LST"}) {
    kt::Tree tree;
    tree.mkdir("outside");
    tree.write("KIVRO.CFG", cfg_line(1, ' ', "A", "a:\\x.exm", "") +
                                cfg_line(2, ' ', "C", "c:\\y.exm", ""));
    tree.symlink(tree.path("outside"), list);
    kt::Run run = kt::run_kivro(tree, {"SET"});
    EXPECT_EQ(run.status, 0) << list << run.out;
    struct stat st;
    ASSERT_EQ(lstat(tree.path(list).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << list;
    EXPECT_EQ(tree.list("outside"), std::vector<std::string>{}) << list;
  }
}

// Every file SET or GET makes is opened as a new file: O_EXCL, so that a
// name planted between the removal and the open is never written through.
TEST(Links, NewFilesAreOpenedExclusively) {
  KT_SKIP_WITHOUT_STRACE();
  kt::Tree tree;
  tree.write("ic.icn", kt::icon(1));
  tree.write("KIVRO.CFG", cfg_line(1, ' ', "A", "a.exm ic.icn", "") +
                              cfg_line(2, ' ', "C", "c:\\c.exm", ""));
  tree.write(DAT, OLD_DATA);
  kt::Run run = kt::run_program(tree, {"/usr/bin/strace", "-f", "-o", "trace",
                                       "-e", "trace=openat", kt::kivro_binary(),
                                       "SET"});
  ASSERT_EQ(run.status, 0) << run.out;
  tree.mkdir("get");
  run = kt::run_program(tree, {"/usr/bin/strace", "-f", "-o", "../trace.get",
                               "-e", "trace=openat", kt::kivro_binary(), "GET"},
                        {}, "get");
  ASSERT_EQ(run.status, 0) << run.out;
  int created = 0;
  for (const char* log : {"trace", "trace.get"}) {
    std::string text = tree.read(log);
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos;
         at = end + 1) {
      std::string line = text.substr(at, end - at);
      if (line.find("O_CREAT") == std::string::npos) continue;
      ++created;
      EXPECT_NE(line.find("O_EXCL"), std::string::npos) << line;
    }
  }
  // TMP, two lists, the GET KIVRO.CFG and an icon file at the least.
  EXPECT_GE(created, 5);
}

// A file system that holds no permission bits refuses them; SET goes on
// with the mode the file was made with. Any other failure is one.
TEST(Modes, RefusedPermissionBitsAreNoFailure) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "needs strace and permission bits";
  KT_SKIP_WITHOUT_STRACE();
  const struct {
    const char* error;
    int status;
  } cases[] = {{"EPERM", 0},  {"EOPNOTSUPP", 0}, {"EINVAL", 0},
               {"ENOSYS", 0}, {"EIO", EIO}};  // ENOTSUP is EOPNOTSUPP here
  for (const auto& c : cases) {
    kt::Tree tree;
    tree.write("KIVRO.CFG", cfg_line(1, ' ', "A", "a.com", ""));
    tree.write(DAT, OLD_DATA);
    // On FAT the file system itself refuses them (fusefat: ENOSYS).
    if (!kt::FAT_DRIVES) {
      ASSERT_EQ(chmod(tree.path(DAT).c_str(), 0640), 0);
    }
    kt::Run run = kt::run_program(
        tree, {"/usr/bin/strace", "-o", "/dev/null", "-e",
               std::string("inject=fchmod:error=") + c.error, kt::kivro_binary(),
               "SET"});
    EXPECT_EQ(run.status, c.status) << c.error << run.out;
    if (c.status == 0) {
      EXPECT_EQ(run.out, kt::BANNER + "1 entries (ROM:0+EXM:0+DOS:1) registered, "
                                      "0 icons registered\n")
          << c.error;
      EXPECT_TRUE(tree.read(DAT) != OLD_DATA) << c.error;
    } else {
      EXPECT_EQ(run.out, kt::BANNER + "kivro: could not create APPMGR.TMP, " +
                             kt::errno_text(EIO) + "\n");
      EXPECT_TRUE(tree.read(DAT) == OLD_DATA);
    }
  }
}

#else

// Under Wine, the host path of the Windows path `path`; "" elsewhere.
std::string host_path(const std::string& path) {
  using ToHost = char*(CDECL*)(const WCHAR*);
  auto to_host = reinterpret_cast<ToHost>(reinterpret_cast<void*>(GetProcAddress(
      GetModuleHandleA("kernel32"), "wine_get_unix_file_name")));
  if (to_host == nullptr) return "";
  const std::wstring wide(path.begin(), path.end());  // the trees' are ASCII
  char* host = to_host(wide.c_str());
  if (host == nullptr) return "";
  std::string out = host;
  HeapFree(GetProcessHeap(), 0, host);
  return out;
}

// Under Wine a symbolic link of the host in a drive folder shows as the
// file it leads to, and a removal of it removes that file. SET never
// removes one: where it would remove it to make a file of its own there
// it stops, changing nothing; a name it renames a file onto has the link
// replaced. Either way the file the link leads to stays as it was.
TEST(Links, HostLinksUnderWineAreNeverRemovedThrough) {
  const std::string ln = "Z:\\bin\\ln";
  if (kt::FAT_DRIVES) GTEST_SKIP() << "FAT holds no symbolic links";
  if (host_path("C:\\").empty() ||
      GetFileAttributesA(ln.c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "Windows itself shows links as reparse points; this is "
                    "Wine's, with the host's ln";
  const std::string cfg = cfg_line(1, ' ', "A", "a:\\x.exm", "") +
                          cfg_line(2, ' ', "C", "c:\\y.exm", "");
  struct Case {
    const char* name;
    // What SET makes there, as its message names it; "" where it renames
    // a file onto the name.
    const char* made;
  };
  const Case cases[] = {{"C/_DAT/APPMGR.TMP", "APPMGR.TMP"},
                        {"C/_DAT/APNAME.TMP", "C:\\_DAT\\APNAME.LST"},
                        {"A/APNAME.TMP", "A:\\APNAME.LST"},
                        {"C/_DAT/APNAME.LST", ""},
                        {"A/APNAME.LST", ""},
                        {"C/_DAT/APPMGR.BAK", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kt::Tree tree;
    tree.mkdir("outside");
    tree.write("outside/target", "not yours");
    tree.write("KIVRO.CFG", cfg);
    tree.write(DAT, OLD_DATA);
    std::string at = c.name;
    const size_t slash = at.rfind('/');
    const std::string link = host_path(tree.path(at.substr(0, slash))) + "/" +
                             at.substr(slash + 1);
    kt::Run made = kt::run_program(
        tree, {ln, "-s", host_path(tree.path("outside/target")), link});
    ASSERT_EQ(made.status, 0) << made.err;
    kt::Run run = kt::run_kivro(tree, {"SET"});
    EXPECT_EQ(tree.read("outside/target"), "not yours");
    if (c.made[0] != '\0') {
      EXPECT_EQ(run.status, EPERM);
      EXPECT_EQ(run.out, kt::BANNER + "kivro: could not create " + c.made +
                             ", " + kt::errno_text(EPERM) + "\n");
      EXPECT_EQ(tree.read(DAT), OLD_DATA);
      EXPECT_FALSE(tree.exists(BAK));
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(tree.read(BAK), OLD_DATA);
    EXPECT_EQ(tree.list("C/_DAT"), (std::vector<std::string>{
                                       "APNAME.LST", "APPMGR.BAK", "APPMGR.DAT"}));
    EXPECT_EQ(tree.list("A"), std::vector<std::string>{"APNAME.LST"});
  }
}

// SET waits while another holds KIVRO.CFG locked alone, and GET while
// another holds it shared, then each goes on. The wait is made of turns
// (a Ctrl-C ends it at the next), none of which fails for the lock.
TEST(Locks, SetAndGetWaitForKivroCfgOnWindows) {
  const std::string cfg = cfg_line(1, ' ', "A", "a.com", "");
  for (const bool exclusive : {true, false}) {
    const char* command = exclusive ? "SET" : "GET";
    kt::Tree tree;
    tree.write("KIVRO.CFG", cfg);
    tree.write(DAT, OLD_DATA);
    HANDLE h = CreateFileA(tree.path("KIVRO.CFG").c_str(),
                           GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    OVERLAPPED ov = {};
    ASSERT_TRUE(LockFileEx(h, exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0,
                           MAXDWORD, MAXDWORD, &ov));
    std::atomic<bool> done{false};
    kt::Run run;
    std::thread t([&] {
      run = kt::run_kivro(tree, {command});
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(done) << command << " did not wait: " << run.out;
    OVERLAPPED un = {};
    EXPECT_TRUE(UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &un));
    CloseHandle(h);
    t.join();
    EXPECT_EQ(run.status, 0) << command << run.out;
    if (exclusive) {
      EXPECT_EQ(run.out, kt::BANNER + "1 entries (ROM:0+EXM:0+DOS:1) "
                                      "registered, 0 icons registered\n");
    } else {
      EXPECT_GT(tree.read("KIVRO.CFG").size(), cfg.size());
    }
  }
}

#endif

// A DOS path stays on its drive: ".." at a drive's root is the root.
TEST(Paths, IconWordCannotLeaveItsDrive) {
  kt::Tree tree;
  tree.write("secret.icn", kt::icon(9));  // beside the drive folders
  tree.write("KIVRO.CFG", cfg_line(1, ' ', "S", "s.com C:..\\..\\secret.icn", ""));
  kt::Run run = kt::run_kivro(tree, {"SET"});
  EXPECT_EQ(run.out, kt::BANNER +
                         "1 entries (ROM:0+EXM:0+DOS:1) registered,\niconfile "
                         "(C:..\\..\\secret.icn) open fail, " +
                         kt::errno_text(ENOENT) + "\n1 icons registered\n" +
                         kt::partly_installed(ENOENT));
  EXPECT_EQ(run.status, ENOENT);
  EXPECT_EQ(tree.read(DAT).substr(4374), std::string(200, '\0'));
  // The same name inside drive C: is found there.
  tree.write("C/secret.icn", kt::icon(4));
  run = kt::run_kivro(tree, {"SET"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(tree.read(DAT).substr(4374), kt::icon(4));
}

// A GET that cannot read the data file leaves KIVRO.CFG as it was, its
// trailing Ctrl-Z included.
TEST(FailedGet, LeavesKivroCfgAsItWas) {
  const std::string cfg = kt::dos("; my notes\n") + "\x1a";
  for (const std::string& dat : {std::string(), std::string("\0\0", 2)}) {
    kt::Tree tree;
    tree.write("KIVRO.CFG", cfg);
    if (!dat.empty()) tree.write(DAT, dat);
    kt::Run run = kt::run_kivro(tree, {"GET"});
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(tree.read("KIVRO.CFG"), cfg) << dat.size();
  }
}

// What a run leaves in the tree: each file at the top, in C:\_DAT and in
// A:\, by name, with its bytes (a folder's empty).
using Left = std::vector<std::pair<std::string, std::string>>;

Left left_in(const kt::Tree& tree) {
  Left all;
  for (const std::string dir : {"", "C/_DAT", "A"}) {
    for (const std::string& name : tree.list(dir)) {
      const std::string rel = dir.empty() ? name : dir + "/" + name;
      const bool folder = name == "A" || name == "C" || name == "icons";
      all.push_back({rel, folder ? "" : tree.read(rel)});
    }
  }
  return all;
}

// Expects the same files in `got` as in `want`, each the same bytes;
// KIVRO.CFG, text, is shown where it differs.
void expect_left(const Left& got, const Left& want) {
  std::vector<std::string> got_names, want_names;
  for (const auto& f : got) got_names.push_back(f.first);
  for (const auto& f : want) want_names.push_back(f.first);
  ASSERT_EQ(got_names, want_names);
  for (size_t k = 0; k < got.size(); ++k) {
    if (got[k].first == "KIVRO.CFG")
      EXPECT_EQ(got[k].second, want[k].second);
    else
      EXPECT_TRUE(got[k].second == want[k].second) << got[k].first;
  }
}

// A run started without some of its standard handles: those are opened
// on the null device before any file, so that none of the run's files
// takes their numbers. Without standard output its messages are lost, and
// the run is one whose output failed: status EBADF, nothing changed. With
// it, the run is the same as one started with all three.
TEST(StandardHandles, ClosedOnesTakeNoFileOfTheRun) {
  if (kt::DOS_EDITION) GTEST_SKIP() << "DOSBox gives every run its handles";
  using kt::STDERR;
  using kt::STDIN;
  using kt::STDOUT;
  const std::string cfg = cfg_line(1, ' ', "A", "a.com", "") +
                          cfg_line(2, 'P', "", "memo", "");
  struct Case {
    const char* command;
    unsigned closed;
    bool with_cfg;  // a KIVRO.CFG stands before the run
  };
  const Case cases[] = {
      {"GET", STDIN | STDOUT | STDERR, true},
      {"GET", STDIN | STDOUT | STDERR, false},
      {"GET", STDOUT, true},
      {"GET", STDIN | STDERR, true},
      {"GET", STDIN | STDERR, false},
      {"SET", STDIN | STDOUT | STDERR, true},
      {"SET", STDOUT, true},
      {"SET", STDIN | STDERR, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + ", closed " +
                 std::to_string(c.closed) + (c.with_cfg ? "" : ", no KIVRO.CFG"));
    kt::Tree plain, tree;
    for (const kt::Tree* t : {&plain, &tree}) {
      t->write(DAT, OLD_DATA);
      if (c.with_cfg) t->write("KIVRO.CFG", cfg);
    }
    const Left before = left_in(tree);
    const kt::Run want = kt::run_kivro(plain, {c.command});
    ASSERT_EQ(want.status, 0) << want.out;
    const kt::Run run = kt::run_kivro_without(tree, {c.command}, c.closed);
    if (c.closed & STDOUT) {
      EXPECT_EQ(run.status, EBADF);
      EXPECT_EQ(run.out, "");
      expect_left(left_in(tree), before);
    } else {
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_EQ(run.out, want.out);
      expect_left(left_in(tree), left_in(plain));
    }
  }
}

// A GET that fails once it has begun its block (the data file ends inside
// its second record) leaves a KIVRO.CFG on drive C: byte for byte, its
// Ctrl-Z padding too, and says nothing of putting it back: the block was
// only in memory. On the FAT stage the drive is a FAT image through
// fusefat, which refuses a cut to the length a file has.
TEST(FailedGet, OnADriveLeavesKivroCfgByteForByteAndSaysNothingMore) {
  const std::string cfg = kt::dos("; my notes\n") + "\x1a\x1a\r\n\x1a";
  const std::string dat = kt::data_file(
      {{0, 0xAE00, 13, 1, 0, "&Setup", "", "old"},
       {1, 0xC200, -1, 0, -1, "Two", "c:\\two.com", ""}});
  kt::Tree tree;
  tree.write("C/KIVRO.CFG", cfg);
  tree.write(DAT, dat.substr(0, 3 + 115 + 50));
  kt::Run run = kt::run_kivro(tree, {"GET"}, {}, "C");
  EXPECT_EQ(run.status, EIO) << run.out;
  EXPECT_EQ(run.out, kt::BANNER + "convert_entry: APPMGR.DAT ends inside "
                                   "entry 1, 50bytes read, errno=5 "
                                   "(Input/output error)\n");
  EXPECT_EQ(tree.read("C/KIVRO.CFG"), cfg);
}

}  // namespace
