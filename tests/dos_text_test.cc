// DOS text streams: line ends, Ctrl-Z, the end-of-file indicator, rewind,
// appending and the write translation.
#include "platform/dos_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "harness.h"

namespace {

// Reads `bytes` through a text stream; returns the characters and whether
// the end-of-file indicator was set only at the read that returned EOF.
std::string read_all(const std::string& bytes) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  tree.write("t.txt", bytes);
  auto in = std::make_unique<TextIn>();
  EXPECT_EQ(text_open_read(*in, "t.txt"), 0);
  std::string got;
  for (;;) {
    EXPECT_FALSE(text_ended(*in));
    int c = text_getc(*in);
    if (c == EOF) break;
    got += static_cast<char>(c);
  }
  EXPECT_TRUE(in->eof);
  EXPECT_EQ(text_getc(*in), EOF);  // stays at the end
  (void)text_close(*in);
  return got;
}

TEST(DosText, ReadTranslation) {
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

// Across a read block, or a mapped window where the host maps the file.
TEST(DosText, CrLfSplitAcrossBlocksIsOneLineEnd) {
  for (size_t block : {TEXT_BUFFER_SIZE, MAP_WINDOW_SIZE}) {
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

TEST(DosText, EndIndicatorSetOnlyByReadingIntoTheEnd) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  tree.write("t.txt", "ab");
  auto in = std::make_unique<TextIn>();
  ASSERT_EQ(text_open_read(*in, "t.txt"), 0);
  EXPECT_EQ(text_getc(*in), 'a');
  EXPECT_EQ(text_getc(*in), 'b');
  EXPECT_FALSE(text_ended(*in));  // the last character read, no more
  EXPECT_EQ(text_getc(*in), EOF);
  EXPECT_TRUE(text_ended(*in));
  (void)text_close(*in);
}

TEST(DosText, PrefixSkippedOnlyAtTheStart) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    std::string bytes;
    bool skipped;
    int first;
  } cases[] = {
      {bom + "ab", true, 'a'},
      {bom, true, EOF},
      {"\xEF\xBB", false, 0xEF},
      {"ab" + bom, false, 'a'},
      {"", false, EOF},
  };
  for (const auto& c : cases) {
    tree.write("t.txt", c.bytes);
    auto in = std::make_unique<TextIn>();
    ASSERT_EQ(text_open_read(*in, "t.txt"), 0);
    EXPECT_EQ(text_skip_prefix(*in, bom.data(), 3), c.skipped) << c.bytes;
    EXPECT_EQ(text_getc(*in), c.first) << c.bytes;
    EXPECT_FALSE(text_skip_prefix(*in, bom.data(), 3));  // only at the start
    (void)text_close(*in);
  }
}

TEST(DosText, WriteTurnsLineEndsIntoCrLf) {
  kt::Tree tree(false);
  kt::InTree here(tree);
  auto out = std::make_unique<TextOut>();
  ASSERT_EQ(text_open_write(*out, "o.txt"), 0);
  EXPECT_EQ(text_write(*out, "c:\\a.exm,00FF,A\n", 16), 0);
  EXPECT_EQ(text_write(*out, "x\ry\n\n", 5), 0);
  std::string big(TEXT_BUFFER_SIZE, '\n');  // crosses the buffer
  EXPECT_EQ(text_write(*out, big.data(), big.size()), 0);
  EXPECT_EQ(text_close(*out), 0);
  std::string want = "c:\\a.exm,00FF,A\r\nx\ry\r\n\r\n";
  for (size_t i = 0; i < TEXT_BUFFER_SIZE; ++i) want += "\r\n";
  EXPECT_EQ(tree.read("o.txt"), want);
}

TEST(DosText, WritesToAStreamNeverOpenedFailWithBadHandle) {
  auto out = std::make_unique<TextOut>();
  EXPECT_EQ(text_write(*out, "x\n", 2), EBADF);
  EXPECT_EQ(text_close(*out), 0);
}


// The append cuts the file at its end mark, when it is given one, and
// starts a line of its own; cut back, the file is as it was, what followed
// the mark included.
TEST(DosText, AppendCutsAtTheEndMarkAndStartsALine) {
  const struct {
    std::string before;
    int64_t cut_at;
    std::string after;
  } cases[] = {
      {"a\r\n\x1a", 3, "a\r\nNEW\r\n"},
      {"a\r\n\x1a\x1a\r\n\x1a", 3, "a\r\nNEW\r\n"},
      {"a\x1a" "b\r\n", -1, "a\x1a" "b\r\nNEW\r\n"},
      {"a\x1a\x1a", 1, "a\r\nNEW\r\n"},
      {"", -1, "NEW\r\n"},
      {"\x1a", 0, "NEW\r\n"},
      {"no line end", -1, "no line end\r\nNEW\r\n"},
      {"ends in a lone LF\n\x1a", 18, "ends in a lone LF\nNEW\r\n"},
  };
  for (const auto& c : cases) {
    kt::Tree tree(false);
    kt::InTree here(tree);
    tree.write("K.CFG", c.before);
    auto out = std::make_unique<TextOut>();
    auto undo = std::make_unique<AppendUndo>();
    bool created = true;
    ASSERT_EQ(text_open_append(*out, "K.CFG", &created), 0);
    EXPECT_FALSE(created);
    EXPECT_EQ(tree.read("K.CFG"), c.before);  // nothing changes at opening
    EXPECT_EQ(text_prepare_append(*out, c.cut_at, *undo), 0);
    EXPECT_EQ(undo->size, static_cast<int64_t>(c.before.size()));
    EXPECT_EQ(text_write(*out, "NEW\n", 4), 0);
    EXPECT_EQ(text_flush(*out), 0);
    EXPECT_EQ(tree.read("K.CFG"), c.after) << c.before;
    EXPECT_EQ(text_write(*out, "buffered, never written\n", 24), 0);
    EXPECT_EQ(text_cut_back(*out, *undo), 0);
    EXPECT_EQ(text_close(*out), 0);
    EXPECT_EQ(tree.read("K.CFG"), c.before);
  }
  kt::Tree tree(false);
  kt::InTree here(tree);
  auto out = std::make_unique<TextOut>();
  bool created = false;
  ASSERT_EQ(text_open_append(*out, "NEW.CFG", &created), 0);
  EXPECT_TRUE(created);
  EXPECT_EQ(text_close(*out), 0);
  EXPECT_EQ(tree.read("NEW.CFG"), "");
}

}  // namespace
