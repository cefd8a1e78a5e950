// Binary file access through the hosts' system interface: short counts
// at the end of a file, host failures.
#include "system/system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "harness.h"
#include "platform/host_fs.h"

namespace {

TEST(SystemHost, ReadGivesAllOrWhatCameBeforeTheEnd) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  tree.write("f", std::string(57, 'x'));
  int fd = -1;
  ASSERT_EQ(sys_open("f", &fd), 0);
  char buf[115];
  unsigned got = 0;
  EXPECT_EQ(sys_read(fd, buf, 50, &got), 0);
  EXPECT_EQ(got, 50u);
  EXPECT_EQ(sys_read(fd, buf, sizeof buf, &got), 0);  // the end came first
  EXPECT_EQ(got, 7u);
  EXPECT_EQ(sys_read(fd, buf, 1, &got), 0);
  EXPECT_EQ(got, 0u);
  (void)sys_close(fd);
}

TEST(SystemHost, FailuresReturnTheHostErrorNumber) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  int fd = 0;
  EXPECT_EQ(sys_create_new("none/x", &fd), ENOENT);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(sys_unlink("absent"), ENOENT);
  EXPECT_EQ(sys_open("absent", &fd), ENOENT);
  tree.mkdir("dir");
  int folder = 0;
  EXPECT_EQ(sys_is_folder("dir", &folder), 0);
  EXPECT_TRUE(folder);
  EXPECT_EQ(sys_is_folder("absent", &folder), 0);
  EXPECT_FALSE(folder);
}

TEST(SystemHost, ReplacingRenameAndHardLink) {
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
