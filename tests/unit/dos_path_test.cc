// DOS path mapping, on a host of the test's own (no file system), and on
// the real one; case-insensitive resolution in the held folders.
#include "platform/dos_path.h"

#include "files/temp_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "harness.h"
#include "platform/held_folders.h"
#include "platform/host_fs.h"
#include "system/system.h"

namespace {

// A host that is only the test's: its settings, its current directory
// and the folders there are, by their real paths. The mapping reads it
// through a DriveHost, and nothing touches a disk.
struct FakeHost {
  std::map<std::string, std::string> env;
  std::string here = "/home/user";
  std::set<std::string> folders;
};
FakeHost fake;

int fake_getenv(const char* name, char* out, size_t cap) {
  auto it = fake.env.find(name);
  const std::string value = it == fake.env.end() ? "" : it->second;
  if (value.size() >= cap) return ENAMETOOLONG;
  memcpy(out, value.c_str(), value.size() + 1);
  return 0;
}

// "." is the current directory, and a path that starts "./" lies in it.
std::string fake_real(const char* path) {
  const std::string p(path);
  if (p == ".") return fake.here;
  if (p.compare(0, 2, "./") == 0) return fake.here + p.substr(1);
  return p;
}

bool fake_there(const std::string& real) {
  return real == fake.here || fake.folders.count(real) != 0;
}

int fake_real_path(const char* path, char* out, size_t cap) {
  const std::string real = fake_real(path);
  if (!fake_there(real)) return ENOENT;
  if (real.size() >= cap) return ENAMETOOLONG;
  memcpy(out, real.c_str(), real.size() + 1);
  return 0;
}

int fake_exists(const char* path, bool* exists) {
  *exists = fake_there(fake_real(path));
  return 0;
}

constexpr DriveHost FAKE_READS = {fake_getenv, fake_real_path, fake_exists};

// A mapping of its own over the fake host, as it is before any run.
std::unique_ptr<DosDrives> fake_drives(const FakeHost& host) {
  fake = host;
  return std::unique_ptr<DosDrives>(new DosDrives(FAKE_READS));
}

// `dos` mapped; "error N" where it fails.
std::string mapped_on(DosDrives& drives, const char* dos) {
  char out[HOST_PATH_MAX];
  size_t fixed = 0, drive_end = 0;
  int err = drives.map(dos, out, sizeof out, &fixed, &drive_end);
  return err != 0 ? "error " + std::to_string(err) : std::string(out);
}

// Sets the mapping variables for one test and clears them after it.
class Env {
 public:
  Env() { clear(); }
  ~Env() { clear(); }
  void set(const char* name, const std::string& value) {
    kt::set_env(name, value);
  }

 private:
  static void clear() {
    kt::unset_env("KIVRO_ROOT");
    for (char d = 'A'; d <= 'Z'; ++d)
      kt::unset_env(std::string("KIVRO_DRIVE_") + d);
  }
};

// Where `dos` leads: the real path of the held folder and the name in it;
// `*err` the error of the lookup.
std::string located(const char* dos, LinkAtEnd at_end, int* err = nullptr) {
  HostName name;
  int e = dos_locate(dos, at_end, &name);
  if (err != nullptr) *err = e;
  if (e != 0) return "";
  char dir[HOST_PATH_MAX];
  if (host_dir_path(name.dir, dir, sizeof dir) != 0) return "?";
  std::string path(dir);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path + "/" + name.name;
}

// The real path of a tree's file, as a held folder reports it.
std::string real(const std::string& path) {
  char out[HOST_PATH_MAX];
  EXPECT_EQ(host_real_path(path.c_str(), out, sizeof out), 0);
  return out;
}

std::string mapped(const char* dos_path) {
  char out[HOST_PATH_MAX];
  size_t fixed = 0;
  EXPECT_EQ(map_dos_path(dos_path, out, sizeof out, &fixed), 0);
  return out;
}

TEST(DosPath, MapsDrivesAndSeparators) {
  FakeHost host;
  host.env = {{"KIVRO_ROOT", "/r"}, {"KIVRO_DRIVE_A", "/media/card"}};
  auto drives = fake_drives(host);
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\_DAT\\APPMGR.DAT", "/r/C/_DAT/APPMGR.DAT"},
      {"c:\\_dat\\appmgr.dat", "/r/C/_dat/appmgr.dat"},
      {"A:\\APNAME.LST", "/media/card/APNAME.LST"},
      {"a:\\x\\y.exm", "/media/card/x/y.exm"},
      {"D:\\", "/r/D"},
      {"D:FILE.TXT", "/r/D/FILE.TXT"},
      {"D:", "/r/D"},
      {"icons\\a.icn", "icons/a.icn"},
      {"icon00.icn", "icon00.icn"},
      // A rooted path is on the current drive, C: when the current folder
      // is on none: never the host's own root.
      {"/abs/x\\y", "/r/C/abs/x/y"},
      {"\\root\\file", "/r/C/root/file"},
      {"\\..\\etc\\passwd", "/r/C/etc/passwd"},
      {"1:\\x", "1:/x"},  // no drive letter: a host path
      {"", ""},
      // A path cannot leave its drive: ".." at the root stays there.
      {"C:..\\..\\..\\secret.icn", "/r/C/secret.icn"},
      {"C:\\..", "/r/C"},
      {"C:\\_DAT\\..\\..\\x", "/r/C/x"},
      {"C:\\a\\.\\b\\..\\c", "/r/C/a/c"},
      {"A:\\..\\..\\etc", "/media/card/etc"},
      {"C:\\\\a//b", "/r/C/a/b"},
      // Without a drive the path is the host's, ".." and all.
      {"..\\icons\\a.icn", "../icons/a.icn"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mapped_on(*drives, c.first), c.second) << c.first;
}

// Where a mapped path's drive folder ends: the part taken as the user
// gave it (`fixed`), and the drive's folder, the held folders' root.
TEST(DosPath, TellsWhereTheDriveFolderEnds) {
  FakeHost host;
  host.env = {{"KIVRO_ROOT", "/r"}, {"KIVRO_DRIVE_A", "/media/card"}};
  auto drives = fake_drives(host);
  const struct {
    const char* dos;
    size_t fixed, drive_end;
    const char* drive_folder;
  } cases[] = {
      {"C:\\_DAT\\APPMGR.DAT", 2, 4, "/r/C"},  // "/r", then "/C"
      {"a:\\APNAME.LST", 11, 11, "/media/card"},
      {"\\x.icn", 2, 4, ""},  // C:, though it names no drive itself
      {"icons\\a.icn", 0, 0, ""},
  };
  for (const auto& c : cases) {
    char out[HOST_PATH_MAX], folder[HOST_PATH_MAX];
    size_t fixed = 99, drive_end = 99;
    ASSERT_EQ(drives->map(c.dos, out, sizeof out, &fixed, &drive_end), 0);
    EXPECT_EQ(fixed, c.fixed) << c.dos;
    EXPECT_EQ(drive_end, c.drive_end) << c.dos;
    ASSERT_EQ(drives->drive_folder(c.dos, folder, sizeof folder), 0);
    EXPECT_STREQ(folder, c.drive_folder) << c.dos;
  }
}

// The current drive is the one whose folder holds the current directory,
// the innermost where one drive's folder lies in another's; a folder whose
// name only begins with a drive folder's lies on no drive.
TEST(DosPath, PathsWithoutADriveAreOnTheCurrentOne) {
  FakeHost host;
  host.env = {{"KIVRO_ROOT", "/r"},
              {"KIVRO_DRIVE_A", "/media/card"},
              {"KIVRO_DRIVE_E", "/r/C/games"},
              {"KIVRO_DRIVE_B", "/gone"}};  // a drive that is not there
  host.folders = {"/r/C", "/r/D", "/media/card", "/r/C/games"};
  const struct {
    const char* here;
    const char* dos;
    const char* host;
  } cases[] = {
      {"/r/C/work", "x.icn", "/r/C/work/x.icn"},
      {"/r/C/work", "..\\..\\..\\x.icn", "/r/C/x.icn"},  // not off C:
      {"/r/C/work", "\\x.icn", "/r/C/x.icn"},
      {"/r/C/work", "C:x.icn", "/r/C/work/x.icn"},
      {"/r/C/work", "c:sub\\x.icn", "/r/C/work/sub/x.icn"},
      {"/r/C/work", "D:x.icn", "/r/D/x.icn"},  // D:'s root
      {"/r/C/work", "A:x.icn", "/media/card/x.icn"},
      {"/r/C", "x.icn", "/r/C/x.icn"},
      {"/r/C", "C:x.icn", "/r/C/x.icn"},
      {"/r/C/games/level", "x.icn", "/r/C/games/level/x.icn"},  // on E:
      {"/r/C/games/level", "\\x.icn", "/r/C/games/x.icn"},
      {"/r/C/games/level", "C:x.icn", "/r/C/x.icn"},
      {"/r/C/games/level", "E:x.icn", "/r/C/games/level/x.icn"},
      {"/media/card/sub", "\\x.icn", "/media/card/x.icn"},
      {"/media/card/sub", "x.icn", "/media/card/sub/x.icn"},
      {"/r/Cx", "x.icn", "x.icn"},  // beside C:'s folder, not in it
      {"/r/Cx", "\\x.icn", "/r/C/x.icn"},
      {"/r/C/gamesx", "x.icn", "/r/C/gamesx/x.icn"},  // on C:, not E:
      {"/media/cards", "\\x.icn", "/r/C/x.icn"},
      {"/r", "x.icn", "x.icn"},  // KIVRO_ROOT itself is no drive
      {"/gone/sub", "x.icn", "x.icn"},
  };
  for (const auto& c : cases) {
    host.here = c.here;
    auto drives = fake_drives(host);
    EXPECT_EQ(mapped_on(*drives, c.dos), c.host) << c.dos << " in " << c.here;
  }
}

// KIVRO_ROOT unset: the drives are folders of the current directory,
// which so lies on none of them.
TEST(DosPath, WithoutKivroRootTheDrivesLieInTheCurrentDirectory) {
  FakeHost host;
  host.folders = {"/home/user/C", "/home/user/D"};
  auto drives = fake_drives(host);
  EXPECT_EQ(mapped_on(*drives, "C:\\X"), "./C/X");
  EXPECT_EQ(mapped_on(*drives, "D:X"), "./D/X");
  EXPECT_EQ(mapped_on(*drives, "\\x.icn"), "./C/x.icn");
  EXPECT_EQ(mapped_on(*drives, "x.icn"), "x.icn");
}

// Until its paths are fixed the mapping reads the settings and the current
// directory at each path; once they are, it keeps what it read until it is
// fixed again.
TEST(DosPath, SettingsAndTheCurrentDriveAreKeptOnceFixed) {
  FakeHost host;
  host.env = {{"KIVRO_ROOT", "/r"}};
  host.folders = {"/r/C", "/r/D"};
  host.here = "/r/C";
  auto drives = fake_drives(host);
  EXPECT_EQ(mapped_on(*drives, "A:x"), "/r/A/x");
  fake.env["KIVRO_DRIVE_A"] = "/card";
  EXPECT_EQ(mapped_on(*drives, "A:x"), "/card/x");
  drives->fix();
  EXPECT_TRUE(drives->fixed());
  EXPECT_EQ(mapped_on(*drives, "A:x"), "/card/x");
  EXPECT_EQ(mapped_on(*drives, "x"), "/r/C/x");
  fake.env["KIVRO_DRIVE_A"] = "/other";
  fake.env["KIVRO_ROOT"] = "/elsewhere";
  fake.here = "/r/D";
  EXPECT_EQ(mapped_on(*drives, "A:x"), "/card/x");
  EXPECT_EQ(mapped_on(*drives, "B:x"), "/r/B/x");  // the root as first read
  EXPECT_EQ(mapped_on(*drives, "x"), "/r/C/x");
  fake.env["KIVRO_ROOT"] = "/r";
  drives->fix();  // the next run's start
  EXPECT_EQ(mapped_on(*drives, "A:x"), "/other/x");
  EXPECT_EQ(mapped_on(*drives, "x"), "/r/D/x");
}

TEST(DosPath, TooLongIsRefused) {
  FakeHost host;
  auto drives = fake_drives(host);
  const std::string too_long = "error " + std::to_string(ENAMETOOLONG);
  std::string longest(HOST_PATH_MAX, 'x');
  EXPECT_EQ(mapped_on(*drives, longest.c_str()), too_long);
  std::string rooted = "\\" + std::string(HOST_PATH_MAX - 3, 'x');
  EXPECT_EQ(mapped_on(*drives, rooted.c_str()), too_long);
  host.env = {{"KIVRO_ROOT", std::string(HOST_PATH_MAX - 4, 'r')}};
  drives = fake_drives(host);
  EXPECT_EQ(mapped_on(*drives, "C:\\ABC"), too_long);
  drives->fix();  // the setting kept, as long as it was
  EXPECT_EQ(mapped_on(*drives, "C:\\ABC"), too_long);
  EXPECT_EQ(mapped_on(*drives, "C:\\"), std::string(HOST_PATH_MAX - 4, 'r') + "/C");
}

TEST(DosPath, RootDefaultsToCurrentDirectory) {
  Env env;
  EXPECT_EQ(mapped("C:\\_DAT\\APPMGR.DAT"), "./C/_DAT/APPMGR.DAT");
  env.set("KIVRO_ROOT", "");
  EXPECT_EQ(mapped("A:\\APNAME.LST"), "./A/APNAME.LST");
  env.set("KIVRO_DRIVE_C", "");  // empty counts as unset
  EXPECT_EQ(mapped("C:\\X"), "./C/X");
  env.set("KIVRO_DRIVE_C", "/mnt/c");
  EXPECT_EQ(mapped("C:\\X"), "/mnt/c/X");
  // cmd's set NAME="..." keeps the quotes: Windows takes them away, POSIX
  // hosts, whose names may hold them, do not.
  env.set("KIVRO_DRIVE_C", "\"/mnt/q\"");
  env.set("KIVRO_ROOT", "\"/r\"");
  EXPECT_EQ(mapped("C:\\X"), kt::ON_WINDOWS ? "/mnt/q/X" : "\"/mnt/q\"/X");
  EXPECT_EQ(mapped("A:\\X"), kt::ON_WINDOWS ? "/r/A/X" : "\"/r\"/A/X");
}

TEST(DosPath, ResolvesExistingNamesWhateverTheirCase) {
  Env env;
  kt::Tree tree(false);
  env.set("KIVRO_ROOT", tree.root());
  tree.mkdir("c");
  tree.mkdir("c/_dat");
  tree.write("c/_dat/appmgr.dat", "old");
  if (!kt::ON_WINDOWS) {  // where the file system itself ignores case,
                          // the names stay as written
    EXPECT_EQ(located("C:\\_DAT\\APPMGR.DAT", LinkAtEnd::FOLLOWED),
              real(tree.root()) + "/c/_dat/appmgr.dat");
    // A new name is created as written, inside the existing folders.
    EXPECT_EQ(located("C:\\_DAT\\APPMGR.TMP", LinkAtEnd::REPLACED),
              real(tree.root()) + "/c/_dat/APPMGR.TMP");
  }
  int fd = -1;
  ASSERT_EQ(file_create("C:\\_Dat\\AppMgr.Dat", &fd), 0);
  (void)sys_close(fd);
  EXPECT_EQ(tree.list("c/_dat"), (std::vector<std::string>{"appmgr.dat"}));
  EXPECT_EQ(tree.read("c/_dat/appmgr.dat"), "");
}

TEST(DosPath, ExactNameWinsAndTwinsResolveToTheSmallest) {
  if (kt::ON_WINDOWS) GTEST_SKIP() << "names differing in case only cannot coexist";
  Env env;
  kt::Tree tree(false);
  env.set("KIVRO_ROOT", tree.root());
  tree.mkdir("C");
  tree.write("C/b.icn", "1");
  tree.write("C/B.ICN", "2");
  tree.write("C/b.Icn", "3");
  EXPECT_EQ(located("C:\\b.Icn", LinkAtEnd::FOLLOWED),
            real(tree.root()) + "/C/b.Icn");
  EXPECT_EQ(located("C:\\b.ICn", LinkAtEnd::FOLLOWED),
            real(tree.root()) + "/C/B.ICN");
  // A file replaced is the one the name leads to, made again under its
  // own spelling, its twins as they were.
  int fd = -1;
  ASSERT_EQ(file_create("C:\\b.ICn", &fd), 0);
  (void)sys_close(fd);
  EXPECT_EQ(tree.list("C"), (std::vector<std::string>{"B.ICN", "b.Icn", "b.icn"}));
  EXPECT_EQ(tree.read("C/B.ICN"), "");
  EXPECT_EQ(tree.read("C/b.Icn"), "3");
  EXPECT_EQ(tree.read("C/b.icn"), "1");
}

TEST(DosPath, HostPathsResolveTooAndMissingDrivesFail) {
  Env env;
  kt::Tree tree(false);
  env.set("KIVRO_ROOT", tree.root());
  tree.mkdir("icons");
  tree.write("icons/A.ICN", "x");
  kt::InTree here(tree);
  // Where the file system itself ignores case, the folder gives the names
  // as it holds them, and a file's as written.
  EXPECT_EQ(located("ICONS\\a.icn", LinkAtEnd::FOLLOWED),
            real(tree.root()) + (kt::ON_WINDOWS ? "/icons/a.icn" : "/icons/A.ICN"));
  // No folder for drive A: like a missing card.
  int fd = 0;
  EXPECT_EQ(sys_create_new("A:\\APNAME.LST", &fd), ENOENT);
  EXPECT_EQ(fd, -1);
  env.set("KIVRO_DRIVE_A", tree.root() + "/nowhere");
  EXPECT_EQ(sys_create_new("A:\\APNAME.LST", &fd), ENOENT);
}

// The current drive is the one whose folder holds the current directory.
TEST(DosPath, RootedPathsAreOnTheCurrentDrive) {
  Env env;
  kt::Tree root(false), card(false);
  root.mkdir("C");
  env.set("KIVRO_ROOT", root.root());
  env.set("KIVRO_DRIVE_A", card.root());
  {
    kt::InTree here(root);  // on no drive: C:
    EXPECT_EQ(mapped("\\x.icn"), root.root() + "/C/x.icn");
  }
  {
    kt::InTree here(card);  // drive A:'s folder
    EXPECT_EQ(mapped("\\x.icn"), card.root() + "/x.icn");
    EXPECT_EQ(mapped("/..\\x.icn"), card.root() + "/x.icn");
  }
}

#ifndef _WIN32

// Within a drive a link is followed only while it stays inside the drive's
// folder; the drive's folder itself may be a link.
TEST(DosPath, LinksStayInsideTheirDrive) {
  Env env;
  kt::Tree tree(false);
  tree.mkdir("outside");
  tree.write("outside/secret", "x");
  tree.mkdir("real_c");
  tree.mkdir("real_c/sub");
  tree.write("real_c/sub/in.icn", "y");
  tree.symlink(tree.path("real_c"), "drive_c");
  tree.symlink(tree.path("outside"), "real_c/out");         // a folder outside
  tree.symlink(tree.path("outside/secret"), "real_c/s.icn");  // a file outside
  tree.symlink("sub", "real_c/down");                       // a folder inside
  tree.symlink(tree.path("real_c/sub/in.icn"), "real_c/i.icn");
  env.set("KIVRO_DRIVE_C", tree.path("drive_c"));
  const struct {
    const char* dos;
    LinkAtEnd at_end;
    int err;
  } cases[] = {
      {"C:\\out\\secret", LinkAtEnd::FOLLOWED, ENOENT},
      {"C:\\out\\secret", LinkAtEnd::REPLACED, ENOENT},
      {"C:\\out\\new", LinkAtEnd::REPLACED, ENOENT},
      {"C:\\s.icn", LinkAtEnd::FOLLOWED, ENOENT},
      {"C:\\s.icn", LinkAtEnd::REPLACED, 0},  // the link itself is replaced
      {"C:\\down\\in.icn", LinkAtEnd::FOLLOWED, 0},
      {"C:\\i.icn", LinkAtEnd::FOLLOWED, 0},
      {"C:\\sub\\in.icn", LinkAtEnd::FOLLOWED, 0},
      {"C:\\missing\\x", LinkAtEnd::FOLLOWED, ENOENT},  // no folder to hold it
      {"C:\\", LinkAtEnd::FOLLOWED, 0},
  };
  for (const auto& c : cases) {
    int err = -1;
    (void)located(c.dos, c.at_end, &err);
    EXPECT_EQ(err, c.err) << c.dos;
  }
}

#endif

}  // namespace
