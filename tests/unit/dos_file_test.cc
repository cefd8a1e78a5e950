// Binary file access: short counts at the end of a file, host failures.
#include "platform/dos_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "harness.h"

namespace {

TEST(DosFile, ReadGivesAllOrWhatCameBeforeTheEnd) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  tree.write("f", std::string(57, 'x'));
  int fd = -1;
  ASSERT_EQ(dos_open("f", OPEN_READ_FILE, &fd), 0);
  char buf[115];
  size_t got = 0;
  EXPECT_EQ(bin_read(fd, buf, 50, &got), 0);
  EXPECT_EQ(got, 50u);
  EXPECT_EQ(bin_read(fd, buf, sizeof buf, &got), 0);  // the end came first
  EXPECT_EQ(got, 7u);
  EXPECT_EQ(bin_read(fd, buf, 1, &got), 0);
  EXPECT_EQ(got, 0u);
  (void)bin_close(fd);
}

TEST(DosFile, FailuresReturnTheHostErrorNumber) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  int fd = 0;
  EXPECT_EQ(dos_open("none/x", OPEN_CREATE_NEW, &fd), ENOENT);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(dos_unlink("absent"), ENOENT);
  EXPECT_EQ(dos_open("absent", OPEN_READ_FILE, &fd), ENOENT);
  tree.mkdir("dir");
  bool folder = false;
  EXPECT_EQ(dos_is_folder("dir", &folder), 0);
  EXPECT_TRUE(folder);
  EXPECT_EQ(dos_is_folder("absent", &folder), 0);
  EXPECT_FALSE(folder);
}

TEST(DosFile, ReplacingRenameAndHardLink) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  tree.write("new", "new data");
  tree.write("old", "old data");
  int dir = -1;
  ASSERT_EQ(host_open_dir(".", &dir), 0);
  ASSERT_EQ(host_link_at(dir, "old", dir, "kept"), 0);
  ASSERT_EQ(host_rename_at(dir, "new", dir, "old"), 0);
  host_close_dir(dir);
  EXPECT_EQ(tree.read("old"), "new data");
  EXPECT_EQ(tree.read("kept"), "old data");
  EXPECT_FALSE(tree.exists("new"));
}

}  // namespace
