// The note scanners against each other and a byte-by-byte reference: the
// portable one and every CPU-specific pass the processor runs, on random
// lines of every length around the vector widths, every kind of first
// byte, lines laid out as entry lines, bytes above 127 and the odd Ctrl-Z,
// and on lines placed to stop a scan at every offset of a block. Built
// twice: with the core, over every scanner the host has, and alone with
// the portable scanner (the generic. tests), as processors without the
// x86-64 passes run it.
#include "files/note_scan.h"
#include "formats/config_layout.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// A line the reader must see: a hex digit, '=', a space or a tab first,
// or laid out as an
// entry line (the separators after the code, the option and the name
// spaces, the path's first column not), counted from the line's start
// whatever lies between.
bool needs_look(const std::string& s, size_t at) {
  unsigned char c = static_cast<unsigned char>(s[at]);
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
      (c >= 'A' && c <= 'F') || c == '=' || c == ' ' || c == '\t')
    return true;
  auto column = [&](size_t n) { return s[at + n - 1]; };
  return at + PATH_COLUMN - 1 < s.size() && column(CODE_END_COLUMN) == ' ' &&
         column(OPTION_END_COLUMN) == ' ' && column(NAME_END_COLUMN) == ' ' &&
         column(PATH_COLUMN) != ' ';
}

size_t reference(const std::string& s, size_t* lines) {
  size_t at = 0;
  *lines = 0;
  while (at < s.size()) {
    if (needs_look(s, at)) break;
    size_t lf = s.find('\n', at);
    if (lf == std::string::npos) break;
    if (s.find('\x1a', at) < lf) break;  // a line that holds a Ctrl-Z
    at = lf + 1;
    ++*lines;
  }
  return at;
}

// Every scanner the processor runs, and pass_notes, over the first `n`
// bytes of `s`, against the reference.
void expect_every_scanner(const std::string& s, size_t n, const std::string& what) {
  const std::string in = s.substr(0, n);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t want_lines = 0;
  size_t want = reference(in, &want_lines);
  unsigned long lines = 7;
  EXPECT_EQ(pass_notes(p, n, &lines), want) << what;
  EXPECT_EQ(lines, want_lines) << what;
  ASSERT_GE(note_scanners(), 1);
  for (int k = 0; k < note_scanners(); ++k) {
    lines = 7;
    EXPECT_EQ(pass_notes_by(k, p, n, &lines), want) << what << " scanner " << k;
    EXPECT_EQ(lines, want_lines) << what << " scanner " << k;
  }
}

// The scanners this build holds: the portable one alone where it is
// built for no x86-64, else it and at least the SSE2 pass, which every
// x86-64 processor runs.
TEST(NoteScan, HoldsThePortableScannerAndTheProcessorsPasses) {
#if TEXT_SCAN == 2
  EXPECT_GE(note_scanners(), 2);
  EXPECT_LE(note_scanners(), 4);
#else
  EXPECT_EQ(note_scanners(), 1);
#endif
}

TEST(NoteScan, AgreesWithByteByByte) {
  std::mt19937 rng(7);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // First bytes that mix into a hex digit, or out of one, when ORed.
  const std::string firsts = "; =tG|4H@ABCDEFabcdef0123456789\x10\x30\xff\n\t";
  const int lengths[] = {0, 1, 14, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65};
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    int count = 1 + pick(40);
    bool hex_allowed = pick(3) == 0;
    for (int i = 0; i < count; ++i) {
      int len = pick(2) ? lengths[pick(15)] : pick(130);
      std::string line;
      bool high = pick(4) == 0;  // bytes above 127, which signed compares misjudge
      for (int k = 0; k < len; ++k)
        line += pick(2000) == 0 ? '\x1a'
                : high && pick(3) == 0 ? static_cast<char>(0x80 + pick(128))
                : pick(200) == 0 ? '\r'
                                 : static_cast<char>(' ' + pick(90));
      char first = firsts[pick(static_cast<int>(firsts.size()))];
      bool hex = (first >= '0' && first <= '9') || (first >= 'a' && first <= 'f') ||
                 (first >= 'A' && first <= 'F');
      if (hex && !hex_allowed) first = ';';
      if (!line.empty()) line[0] = first;
      if (line.size() >= PATH_COLUMN && pick(4) == 0) {  // laid out as an entry line
        line[CODE_END_COLUMN - 1] = line[OPTION_END_COLUMN - 1] =
            line[NAME_END_COLUMN - 1] = ' ';
        line[PATH_COLUMN - 1] = pick(3) ? 'c' : ' ';
      }
      // Line ends only where a line ends.
      for (size_t k = 1; k < line.size(); ++k)
        if (line[k] == '\n') line[k] = '.';
      s += line + "\n";
    }
    if (pick(2)) s.resize(static_cast<size_t>(pick(static_cast<int>(s.size()) + 1)));
    expect_every_scanner(s, s.size(), std::to_string(round));
    if (HasFailure()) break;
  }
}

// Line counts must hold over long runs of short lines, where per-lane
// counters would wrap, and over every line length.
TEST(NoteScan, CountsLongRunsOfLinesOfEveryLength) {
  std::vector<std::string> inputs;
  for (int length = 1; length <= 80; ++length) {
    std::string line(static_cast<size_t>(length - 1), 'x');
    line.insert(line.begin(), ';');
    line.resize(static_cast<size_t>(length - 1));
    std::string s;
    while (s.size() < 64 * 1024) s += line + "\n";
    inputs.push_back(s + "0000 P entry\n");
  }
  std::string runs;  // more than 8 KB of 32-byte lines
  while (runs.size() < 40 * 1024) runs += std::string("; ") + std::string(29, 'n') + "\n";
  inputs.push_back(runs + "0000 P entry\n");
  for (const std::string& s : inputs) {
    size_t want_lines = 0;
    ASSERT_EQ(reference(s, &want_lines), s.size() - 13);
    expect_every_scanner(s, s.size(), std::to_string(s.find('\n')));
  }
}

// One line that stops the scan, among notes, with its line end before it
// at every offset of the first vector blocks, and the range cut at every
// length around it: where the line end is a block's last byte (the next
// line's first byte and columns lie in the next block), where the columns
// lie past the range's end, and where the block is the last one a vector
// takes before the bytes left are looked at one by one.
TEST(NoteScan, StopsAtEveryOffsetOfABlock) {
  std::string laid_out(40, 'n');  // laid out as an entry line
  laid_out[0] = ';';
  laid_out[CODE_END_COLUMN - 1] = laid_out[OPTION_END_COLUMN - 1] =
      laid_out[NAME_END_COLUMN - 1] = ' ';
  std::string almost = laid_out;  // the code's and option's separators alone
  almost[NAME_END_COLUMN - 1] = 'n';
  std::string shifted = laid_out;  // the path a column late: a note too
  shifted[PATH_COLUMN - 1] = ' ';
  const std::pair<const char*, std::string> stops[] = {
      {"hex digit", "0001 P x"}, {"hex letter", "Cafe"}, {"heading", "====="},
      {"space", " 0001"},        {"tab", "\t0001"},     {"laid out", laid_out},
      {"Ctrl-Z", ";note\x1a"},   {"Ctrl-Z first", "\x1a"},
      {"note laid out in part", almost}, {"note, path late", shifted},
  };
  for (const auto& stop : stops) {
    for (size_t lf = 0; lf < 200; ++lf) {
      std::string s(lf, 'n');
      if (lf > 0) s[0] = ';';
      // Line ends in the notes before it, some of them CR LF.
      for (size_t k = 9; k + 2 < lf; k += 29) {
        s[k] = '\n';
        if (k % 2) s[k - 1] = '\r';
        s[k + 1] = ';';
      }
      s += '\n';
      s += stop.second;
      s += "\r\n";
      while (s.size() < 400) s += ";" + std::string(33, 'm') + "\r\n";
      for (size_t n = lf; n < lf + 140 && n <= s.size(); ++n)
        expect_every_scanner(s, n, std::string(stop.first) + " after " +
                                       std::to_string(lf) + " in " +
                                       std::to_string(n));
      if (HasFailure()) return;
    }
  }
}

}  // namespace
