// DOS path mapping and case-insensitive resolution.
#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "platform/dos_file.h"

namespace {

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
  Env env;
  env.set("KIVRO_ROOT", "/r");
  env.set("KIVRO_DRIVE_A", "/media/card");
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
  for (const auto& c : cases) EXPECT_EQ(mapped(c.first), c.second) << c.first;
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

TEST(DosPath, TooLongIsRefused) {
  Env env;
  std::string longest(HOST_PATH_MAX, 'x');
  char out[HOST_PATH_MAX];
  size_t fixed;
  EXPECT_EQ(map_dos_path(longest.c_str(), out, sizeof out, &fixed),
            ENAMETOOLONG);
  env.set("KIVRO_ROOT", std::string(HOST_PATH_MAX - 4, 'r'));
  EXPECT_EQ(map_dos_path("C:\\ABC", out, sizeof out, &fixed), ENAMETOOLONG);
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
  ASSERT_EQ(dos_open("C:\\_Dat\\AppMgr.Dat", OPEN_CREATE_NEW, &fd), 0);
  (void)bin_close(fd);
  EXPECT_EQ(tree.list("c/_dat"), (std::vector<std::string>{"appmgr.dat"}));
  EXPECT_EQ(tree.read("c/_dat/appmgr.dat"), "");
}

TEST(DosPath, ExactNameWinsAndTwinsResolveToTheSmallest) {
  if (kt::ON_WINDOWS) GTEST_SKIP() << "names differing in case only cannot coexist";
  Env env;
  kt::Tree tree(false);
  env.set("KIVRO_ROOT", tree.root());
  tree.mkdir("C");
  tree.write("C/b.icn", "");
  tree.write("C/B.ICN", "");
  tree.write("C/b.Icn", "");
  EXPECT_EQ(located("C:\\b.Icn", LinkAtEnd::FOLLOWED),
            real(tree.root()) + "/C/b.Icn");
  EXPECT_EQ(located("C:\\b.ICn", LinkAtEnd::FOLLOWED),
            real(tree.root()) + "/C/B.ICN");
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
  EXPECT_EQ(dos_open("A:\\APNAME.LST", OPEN_CREATE_NEW, &fd), ENOENT);
  EXPECT_EQ(fd, -1);
  env.set("KIVRO_DRIVE_A", tree.root() + "/nowhere");
  EXPECT_EQ(dos_open("A:\\APNAME.LST", OPEN_CREATE_NEW, &fd), ENOENT);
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
