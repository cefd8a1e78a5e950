// DOS text streams: line ends, Ctrl-Z, the edges of blocks, prefixes,
// appending and the write translation, on the host's system calls.
#include "files/temp_file.h"
#include "files/text_in.h"
#include "files/text_out.h"

#include "files/file_slots.h"
#include "files/temp_file.h"

#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace {

// Reads `bytes` through a text stream; the characters, and the stream
// stays at its end once there.
std::string read_all(const std::string& bytes) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  tree.write("t.txt", bytes);
  int t = -1;
  EXPECT_EQ(text_open("t.txt", &t), 0);
  std::string got;
  for (;;) {
    int c = text_getc(t);
    if (c < 0) break;
    got += static_cast<char>(c);
  }
  EXPECT_EQ(text_getc(t), -1);  // stays at the end
  EXPECT_EQ(text_error(t), 0);
  (void)text_close(t);
  return got;
}

TEST(TextFiles, ReadTranslation) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\nb", "a\nb"},                  // lone LF is a line end too
      {"a\rb\r", "a\rb\r"},              // lone CR stays, also at the end
      {"a\r\r\nb", "a\r\nb"},
      {"ab\x1a" "cd\r\n", "ab"},         // Ctrl-Z ends the file
      {"\x1a", ""},
      {"a\r\x1a\r\n", "a\r"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(read_all(c.first), c.second);
}

// Across the first read block's end, and the second's.
TEST(TextFiles, CrLfSplitAcrossBlocksIsOneLineEnd) {
  for (size_t block : {static_cast<size_t>(TEXT_BLOCK),
                       2 * static_cast<size_t>(TEXT_BLOCK)}) {
    std::string bytes(block - 1, 'x');
    bytes += "\r\ny";
    std::string want(block - 1, 'x');
    want += "\ny";
    EXPECT_EQ(read_all(bytes), want) << block;
    std::string lone(block - 1, 'x');
    lone += "\rz";
    EXPECT_EQ(read_all(lone), lone) << block;
  }
}

// A line given whole where it lies, or gathered when it crosses a block;
// the end mark's offset, and whether a line end closed the last line.
TEST(TextFiles, LinesAndTheEndMark) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  // The first line crosses two blocks' ends: gathered, its first
  // characters kept.
  std::string bytes(2 * static_cast<size_t>(TEXT_BLOCK) + 5, 'x');
  bytes += "\r\nlast\x1a tail";
  tree.write("t.txt", bytes);
  int t = -1;
  ASSERT_EQ(text_open("t.txt", &t), 0);
  unsigned char kept[8];
  const unsigned char* line = nullptr;
  unsigned length = 0;
  int line_end = 0;
  ASSERT_TRUE(text_line(t, kept, sizeof kept, &line, &length, &line_end));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(line), length),
            std::string(sizeof kept, 'x'));
  EXPECT_EQ(line_end, 1);
  ASSERT_TRUE(text_line(t, kept, sizeof kept, &line, &length, &line_end));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(line), length), "last");
  EXPECT_EQ(line_end, 0);
  EXPECT_FALSE(text_line(t, kept, sizeof kept, &line, &length, &line_end));
  unsigned long at = 0;
  ASSERT_EQ(text_end_mark(t, &at), 1);
  EXPECT_EQ(at, 2 * static_cast<unsigned long>(TEXT_BLOCK) + 11);
  (void)text_close(t);
}

TEST(TextFiles, PrefixSkippedOnlyAtTheStart) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    std::string bytes;
    bool skipped;
    int first;
  } cases[] = {
      {bom + "ab", true, 'a'},
      {bom, true, -1},
      {"\xEF\xBB", false, 0xEF},
      {"ab" + bom, false, 'a'},
      {"", false, -1},
  };
  for (const auto& c : cases) {
    tree.write("t.txt", c.bytes);
    int t = -1;
    ASSERT_EQ(text_open("t.txt", &t), 0);
    EXPECT_EQ(text_begins_with(t, bom.data(), 3, 1) != 0, c.skipped) << c.bytes;
    EXPECT_EQ(text_getc(t), c.first) << c.bytes;
    EXPECT_EQ(text_begins_with(t, bom.data(), 3, 1), 0);  // only at the start
    (void)text_close(t);
  }
}

TEST(TextFiles, WriteTurnsLineEndsIntoCrLf) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  int fd = -1, t = -1;
  ASSERT_EQ(file_create("o.txt", &fd), 0);
  ASSERT_EQ(text_write_to(fd, &t), 0);
  EXPECT_EQ(text_write(t, "c:\\a.exm,00FF,A\n", 16), 0);
  EXPECT_EQ(text_write(t, "x\ry\n\n", 5), 0);
  std::string big(TEXT_OUT_BLOCK * 3, '\n');  // crosses the buffer
  EXPECT_EQ(text_write(t, big.data(), static_cast<unsigned>(big.size())), 0);
  EXPECT_EQ(text_finish(t), 0);
  EXPECT_EQ(sys_close(fd), 0);  // the stream's owner closes it
  std::string want = "c:\\a.exm,00FF,A\r\nx\ry\r\n\r\n";
  for (size_t i = 0; i < big.size(); ++i) want += "\r\n";
  EXPECT_EQ(tree.read("o.txt"), want);
}

TEST(TextFiles, WritesThroughAHandleNeverOpenedFailWithBadHandle) {
  int t = -1;
  ASSERT_EQ(text_write_to(-1, &t), 0);
  EXPECT_EQ(text_write(t, "x\n", 2), 0);  // buffered
  EXPECT_EQ(text_flush(t), EBADF);
  EXPECT_EQ(text_write(t, "x\n", 2), EBADF);  // the first error sticks
  EXPECT_EQ(text_finish(t), EBADF);
}

// Two streams write files in the making at once; an append takes the
// memory they share, so it opens only while none of them is open, and
// none opens while it is. A stream refused is -1 and opens nothing.
TEST(TextFiles, AnAppendIsOpenAloneAndTwoOtherStreamsAtOnce) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  tree.write("K.CFG", "a\r\n");
  int a = -1, b = -1, refused = 0, created = 0, t = -1;
  ASSERT_EQ(text_write_to(-1, &a), 0);
  refused = 0;
  EXPECT_EQ(text_append("K.CFG", &refused, &created), EMFILE);
  EXPECT_EQ(refused, -1);
  ASSERT_EQ(text_write_to(-1, &b), 0);
  EXPECT_NE(a, b);
  refused = 0;
  EXPECT_EQ(text_write_to(-1, &refused), EMFILE);
  EXPECT_EQ(refused, -1);
  text_discard(a);
  refused = 0;
  EXPECT_EQ(text_append("K.CFG", &refused, &created), EMFILE);  // b is open
  EXPECT_EQ(refused, -1);
  text_discard(b);
  ASSERT_EQ(text_append("K.CFG", &t, &created), 0);
  for (int k = 0; k < 2; ++k) {
    refused = 0;
    EXPECT_EQ(k == 0 ? text_write_to(-1, &refused)
                     : text_append("K.CFG", &refused, &created),
              EMFILE);
    EXPECT_EQ(refused, -1);
  }
  EXPECT_EQ(text_finish(t), 0);
  ASSERT_EQ(text_write_to(-1, &a), 0);  // free again
  text_discard(a);
  EXPECT_EQ(tree.read("K.CFG"), "a\r\n");
}

// files_reset frees what an earlier run left taken: each kind of file
// object has all its slots again.
TEST(TextFiles, EverySlotIsFreeAfterTheReset) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  tree.write("K.CFG", "a\r\n");
  int fd = -1, in = -1, w1 = -1, w2 = -1, t1 = -1, t4 = -1, s = -1;
  int created = 0;
  ASSERT_EQ(sys_open("K.CFG", &fd), 0);
  ASSERT_EQ(text_reread(fd, &in), 0);
  ASSERT_EQ(text_write_to(-1, &w1), 0);
  for (int k = 0; k < 4; ++k) ASSERT_EQ(temp_name(&t1, "X.TMP", "X"), 0);
  EXPECT_EQ(text_open("K.CFG", &s), EMFILE);
  EXPECT_EQ(temp_name(&s, "X.TMP", "X"), EMFILE);
  EXPECT_EQ(text_append("K.CFG", &s, &created), EMFILE);
  files_reset();
  ASSERT_EQ(text_open("K.CFG", &s), 0);
  EXPECT_EQ(s, in);
  EXPECT_EQ(text_getc(s), 'a');  // read from its start
  EXPECT_EQ(text_close(s), 0);
  ASSERT_EQ(text_write_to(-1, &w1), 0);
  ASSERT_EQ(text_write_to(-1, &w2), 0);
  text_discard(w1);
  text_discard(w2);
  ASSERT_EQ(temp_name(&t1, "X.TMP", "X"), 0);
  for (int k = 0; k < 3; ++k) ASSERT_EQ(temp_name(&t4, "X.TMP", "X"), 0);
  EXPECT_EQ(temp_name(&s, "X.TMP", "X"), EMFILE);
  files_reset();
  EXPECT_EQ(text_append("K.CFG", &s, &created), 0);
  EXPECT_EQ(created, 0);
  text_discard(s);
  EXPECT_EQ(sys_close(fd), 0);  // the streams over it borrowed it
}

// The append cuts the file at its end mark, when it is given one, and
// starts a line of its own; cut back, the file is as it was, what followed
// the mark included. More than TAIL_KEPT bytes from the mark on are
// refused, nothing changed.
TEST(TextFiles, AppendCutsAtTheEndMarkAndStartsALine) {
  const unsigned long none = TEXT_NO_MARK;
  const struct {
    std::string before;
    unsigned long cut_at;
    std::string after;
  } cases[] = {
      {"a\r\n\x1a", 3, "a\r\nNEW\r\n"},
      {"a\r\n\x1a\x1a\r\n\x1a", 3, "a\r\nNEW\r\n"},
      {"a\x1a" "b\r\n", none, "a\x1a" "b\r\nNEW\r\n"},
      {"a\x1a\x1a", 1, "a\r\nNEW\r\n"},
      {"", none, "NEW\r\n"},
      {"\x1a", 0, "NEW\r\n"},
      {"no line end", none, "no line end\r\nNEW\r\n"},
      {"ends in a lone LF\n\x1a", 18, "ends in a lone LF\nNEW\r\n"},
      {"a\r\n" + std::string(TAIL_KEPT, '\x1a'), 3, "a\r\nNEW\r\n"},
  };
  for (const auto& c : cases) {
    kt::Tree tree(false);
    kt::InTree here(tree);
    tree.write("K.CFG", c.before);
    int t = -1, created = 1;
    ASSERT_EQ(text_append("K.CFG", &t, &created), 0);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(tree.read("K.CFG"), c.before);  // nothing changes at opening
    EXPECT_EQ(text_prepare_append(t, c.cut_at), 0);
    EXPECT_EQ(text_write(t, "NEW\n", 4), 0);
    // Held in memory: the file changes at the write out alone.
    EXPECT_EQ(tree.read("K.CFG"), c.before);
    EXPECT_EQ(text_flush(t), 0);
    EXPECT_EQ(tree.read("K.CFG"), c.after) << c.before;
    EXPECT_EQ(text_write(t, "buffered, never written\n", 24), 0);
    EXPECT_EQ(text_cut_back(t), 0);
    EXPECT_EQ(text_finish(t), 0);
    EXPECT_EQ(tree.read("K.CFG"), c.before);
  }
  kt::Tree tree(false);
  kt::InTree here(tree);
  const std::string padded = "a\r\n" + std::string(TAIL_KEPT + 1, '\x1a');
  tree.write("K.CFG", padded);
  int t = -1, created = 1;
  ASSERT_EQ(text_append("K.CFG", &t, &created), 0);
  EXPECT_EQ(text_prepare_append(t, 3), EFBIG);
  EXPECT_EQ(text_finish(t), 0);
  EXPECT_EQ(tree.read("K.CFG"), padded);
}

TEST(TextFiles, AFileToMakeIsMadeAtTheWriteOutAloneAndNeverOverAnother) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  int t = -1, created = 0;
  // Nothing written out: nothing made.
  ASSERT_EQ(text_append("NEW.CFG", &t, &created), 0);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(text_prepare_append(t, TEXT_NO_MARK), 0);
  EXPECT_EQ(text_write(t, "NEW\n", 4), 0);
  text_discard(t);
  EXPECT_FALSE(tree.exists("NEW.CFG"));
  // A file that took the name meanwhile is left as it is.
  ASSERT_EQ(text_append("NEW.CFG", &t, &created), 0);
  EXPECT_EQ(text_write(t, "NEW\n", 4), 0);
  EXPECT_FALSE(tree.exists("NEW.CFG"));
  tree.write("NEW.CFG", "theirs");
  EXPECT_EQ(text_flush(t), EEXIST);
  EXPECT_EQ(text_made(t), 0);
  int left = -1;
  EXPECT_EQ(text_remove(t, "NEW.TMP", &left), 0);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(tree.read("NEW.CFG"), "theirs");
  EXPECT_FALSE(tree.exists("NEW.TMP"));
  // Made at the write out, and taken away by a name of the run's own.
  ASSERT_EQ(text_append("MADE.CFG", &t, &created), 0);
  EXPECT_EQ(text_write(t, "NEW\n", 4), 0);
  EXPECT_EQ(text_flush(t), 0);
  EXPECT_EQ(text_made(t), 1);
  EXPECT_EQ(tree.read("MADE.CFG"), "NEW\r\n");
  EXPECT_EQ(text_remove(t, "MADE.TMP", &left), 0);
  EXPECT_EQ(left, 0);
  EXPECT_FALSE(tree.exists("MADE.CFG"));
  EXPECT_FALSE(tree.exists("MADE.TMP"));
  // A file saved over the one made, the way editors save, stays (Windows
  // lets no file take the name of one held open).
  if (kt::ON_WINDOWS) return;
  ASSERT_EQ(text_append("MADE.CFG", &t, &created), 0);
  EXPECT_EQ(text_write(t, "NEW\n", 4), 0);
  EXPECT_EQ(text_flush(t), 0);
  tree.write("saved", "theirs");
  ASSERT_EQ(rename(tree.path("saved").c_str(), tree.path("MADE.CFG").c_str()),
            0);
  EXPECT_EQ(text_remove(t, "MADE.TMP", &left), 0);
  EXPECT_EQ(left, TEXT_LEFT_OTHER);
  EXPECT_EQ(tree.read("MADE.CFG"), "theirs");
  EXPECT_FALSE(tree.exists("MADE.TMP"));
}

}  // namespace
