// DOS text streams on host faults only POSIX gives a test: reading a
// folder, and a full disk behind /dev/full.
#include "platform/dos_text.h"

#include <gtest/gtest.h>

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
  text_close(*in);
}

TEST(DosText, FullDiskShowsAtFlushAndStays) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  tree.symlink("/dev/full", "full.txt");
  auto out = std::make_unique<TextOut>();
  ASSERT_EQ(text_open_write(*out, "full.txt"), 0);
  EXPECT_EQ(text_printf(*out, "line\n"), 0);  // buffered
  EXPECT_EQ(text_flush(*out), ENOSPC);
  EXPECT_EQ(text_printf(*out, "more\n"), ENOSPC);
  EXPECT_EQ(text_close(*out), ENOSPC);
}

}  // namespace
