// DOS text streams on host faults only POSIX gives a test: reading a
// folder, and a full disk behind /dev/full.
#include "platform/dos_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "harness.h"

namespace {

TEST(DosText, ReadErrorIsNotTheEnd) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  tree.mkdir("dir");
  auto in = std::make_unique<TextIn>();
  ASSERT_EQ(text_open_read(*in, "dir"), 0);
  EXPECT_EQ(text_getc(*in), EOF);
  EXPECT_FALSE(in->eof);
  EXPECT_EQ(in->error, EISDIR);
  EXPECT_TRUE(text_ended(*in));
  (void)text_close(*in);
}

TEST(DosText, FullDiskShowsAtFlushAndStays) {
  auto out = std::make_unique<TextOut>();
  out->fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(out->fd, 0);
  EXPECT_EQ(text_write(*out, "line\n", 5), 0);  // buffered
  EXPECT_EQ(text_flush(*out), ENOSPC);
  EXPECT_EQ(text_write(*out, "more\n", 5), ENOSPC);
  EXPECT_EQ(text_close(*out), ENOSPC);
}

TEST(DosText, NewFileReplacesALinkAndNeverWritesThroughIt) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  tree.write("target", "keep me");
  tree.symlink(tree.path("target"), "list.txt");
  auto out = std::make_unique<TextOut>();
  ASSERT_EQ(text_open_write(*out, "list.txt"), 0);
  EXPECT_EQ(text_write(*out, "new\n", 4), 0);
  EXPECT_EQ(text_close(*out), 0);
  EXPECT_EQ(tree.read("target"), "keep me");
  EXPECT_EQ(tree.read("list.txt"), "new\r\n");
  struct stat st;
  ASSERT_EQ(lstat(tree.path("list.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // A folder at the name stays an error.
  tree.mkdir("dir.txt");
  EXPECT_EQ(text_open_write(*out, "dir.txt"), EISDIR);
}

TEST(DosText, OnlyRegularFilesAreReadOrAppendedTo) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  ASSERT_EQ(mkfifo(tree.path("fifo").c_str(), 0666), 0);
  tree.symlink("/dev/zero", "zero");
  for (const char* name : {"fifo", "zero"}) {
    auto in = std::make_unique<TextIn>();
    EXPECT_EQ(text_open_read(*in, name), EINVAL) << name;  // and no wait
    auto out = std::make_unique<TextOut>();
    bool created = false;
    EXPECT_EQ(text_open_append(*out, name, &created), EINVAL) << name;
  }
}

}  // namespace
