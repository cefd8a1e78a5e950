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
      {"/abs/x\\y", "/abs/x/y"},
      {"\\root\\file", "/root/file"},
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
  char out[HOST_PATH_MAX];
  if (!kt::ON_WINDOWS) {  // where the file system itself ignores case,
                          // the names stay as written
    ASSERT_EQ(dos_to_host("C:\\_DAT\\APPMGR.DAT", out, sizeof out), 0);
    EXPECT_EQ(std::string(out), tree.root() + "/c/_dat/appmgr.dat");
    // A new name is created as written, inside the existing folders.
    ASSERT_EQ(dos_to_host("C:\\_DAT\\APPMGR.TMP", out, sizeof out), 0);
    EXPECT_EQ(std::string(out), tree.root() + "/c/_dat/APPMGR.TMP");
  }
  int fd = dos_open("C:\\_Dat\\AppMgr.Dat", OPEN_CREATE_NEW);
  ASSERT_GE(fd, 0);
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
  char out[HOST_PATH_MAX];
  ASSERT_EQ(dos_to_host("C:\\b.Icn", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), tree.root() + "/C/b.Icn");
  ASSERT_EQ(dos_to_host("C:\\b.ICn", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), tree.root() + "/C/B.ICN");
}

TEST(DosPath, HostPathsResolveTooAndMissingDrivesFail) {
  Env env;
  kt::Tree tree(false);
  env.set("KIVRO_ROOT", tree.root());
  tree.mkdir("icons");
  tree.write("icons/A.ICN", "x");
  if (!kt::ON_WINDOWS) {  // a Windows folder has a drive letter: a DOS drive
    std::string rel = tree.root() + "\\ICONS\\a.icn";
    char out[HOST_PATH_MAX];
    ASSERT_EQ(dos_to_host(rel.c_str(), out, sizeof out), 0);
    EXPECT_EQ(std::string(out), tree.root() + "/icons/A.ICN");
  }
  // No folder for drive A: like a missing card.
  errno = 0;
  EXPECT_EQ(dos_open("A:\\APNAME.LST", OPEN_CREATE_NEW), -1);
  EXPECT_EQ(errno, ENOENT);
  env.set("KIVRO_DRIVE_A", tree.root() + "/nowhere");
  EXPECT_EQ(dos_open("A:\\APNAME.LST", OPEN_CREATE_NEW), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
