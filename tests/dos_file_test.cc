// Binary file access: short counts at the end of a file, host failures.
#include "platform/dos_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "harness.h"

namespace {

TEST(DosFile, ShortReadAtEndOfFileIsNoError) {
  kt::Tree tree(false);
  tree.write("f", std::string(57, 'x'));
  int fd = dos_open(tree.path("f").c_str(), OPEN_READ);
  ASSERT_GE(fd, 0);
  char buf[115];
  errno = 0;
  EXPECT_EQ(bin_read(fd, buf, sizeof buf), 57);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(short_transfer_status(), EIO);
  bin_close(fd);
}

TEST(DosFile, FailuresSetTheHostErrorNumber) {
  kt::Tree tree(false);
  EXPECT_EQ(dos_open(tree.path("none/x").c_str(), OPEN_WRITE_TRUNC), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(dos_unlink(tree.path("absent").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(dos_open(tree.path("absent").c_str(), OPEN_READ), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(DosFile, ReplacingRenameAndHardLink) {
  kt::Tree tree(false);
  tree.write("new", "new data");
  tree.write("old", "old data");
  ASSERT_EQ(dos_link(tree.path("old").c_str(), tree.path("kept").c_str()), 0);
  ASSERT_EQ(dos_rename(tree.path("new").c_str(), tree.path("old").c_str()), 0);
  EXPECT_EQ(tree.read("old"), "new data");
  EXPECT_EQ(tree.read("kept"), "old data");
  EXPECT_FALSE(tree.exists("new"));
}

}  // namespace
