// DOS text streams on host faults only POSIX gives a test: reading a
// folder, a full disk behind /dev/full, links, FIFOs and devices.
#include "files/temp_file.h"
#include "files/text_in.h"
#include "files/text_out.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "harness.h"

namespace {

TEST(TextFiles, ReadErrorIsNotTheEnd) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  tree.mkdir("dir");
  int t = -1;
  ASSERT_EQ(text_open("dir", &t), 0);
  EXPECT_EQ(text_getc(t), -1);
  EXPECT_EQ(text_error(t), EISDIR);
  unsigned long at = 0;
  EXPECT_EQ(text_end_mark(t, &at), 0);
  (void)text_close(t);
}

TEST(TextFiles, FullDiskShowsAtFlushAndStays) {
  int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int t = -1;
  ASSERT_EQ(text_write_to(fd, &t), 0);
  EXPECT_EQ(text_write(t, "line\n", 5), 0);  // buffered
  EXPECT_EQ(text_flush(t), ENOSPC);
  EXPECT_EQ(text_write(t, "more\n", 5), ENOSPC);
  EXPECT_EQ(text_finish(t), ENOSPC);
  close(fd);
}

TEST(TextFiles, NewFileReplacesALinkAndNeverWritesThroughIt) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  tree.write("target", "keep me");
  tree.symlink(tree.path("target"), "list.txt");
  int fd = -1, t = -1;
  ASSERT_EQ(file_create("list.txt", &fd), 0);
  ASSERT_EQ(text_write_to(fd, &t), 0);
  EXPECT_EQ(text_write(t, "new\n", 4), 0);
  EXPECT_EQ(text_finish(t), 0);
  EXPECT_EQ(sys_close(fd), 0);
  EXPECT_EQ(tree.read("target"), "keep me");
  EXPECT_EQ(tree.read("list.txt"), "new\r\n");
  struct stat st;
  ASSERT_EQ(lstat(tree.path("list.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // A folder at the name stays an error, and stays.
  tree.mkdir("dir.txt");
  EXPECT_EQ(file_create("dir.txt", &fd), EISDIR);
  EXPECT_EQ(fd, -1);
  EXPECT_TRUE(tree.exists("dir.txt"));
}

TEST(TextFiles, OnlyRegularFilesAreReadOrAppendedTo) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  ASSERT_EQ(mkfifo(tree.path("fifo").c_str(), 0666), 0);
  tree.symlink("/dev/zero", "zero");
  for (const char* name : {"fifo", "zero"}) {
    int t = -1, created = 0;
    EXPECT_EQ(text_open(name, &t), EINVAL) << name;  // and no wait
    EXPECT_EQ(text_append(name, &t, &created), EINVAL) << name;
  }
}

}  // namespace
