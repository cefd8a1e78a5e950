// Line scanning 64 bytes at a time on x86-64: with AVX-512BW or AVX2 where
// the processor has them, else with SSE2, which every x86-64 processor
// has. Line ends are counted in byte-wide counters (in mask bits with
// AVX-512), and a block without a line the reader must look at
// (LINE_NEEDS_LOOK) or a Ctrl-Z costs no branch but the loop's own.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "platform/line_scan.h"

namespace {

// Unsigned "at most k" by way of the minimum: d <= k exactly when
// min(d, k) == d.
inline __m128i is_hex(__m128i x) {
  __m128i d = _mm_sub_epi8(x, _mm_set1_epi8('0'));
  __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
  __m128i l = _mm_sub_epi8(_mm_or_si128(x, _mm_set1_epi8(0x20)),
                           _mm_set1_epi8('a'));
  __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l);
  return _mm_or_si128(digit, letter);
}

// The line ends among the 16 bytes at `q`, and in `*first` the bytes
// that follow them (each line's first byte, 0 elsewhere), ORed into what
// it held.
inline __m128i line_ends(const unsigned char* q, __m128i lf_byte,
                         __m128i* first) {
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
  __m128i lf = _mm_cmpeq_epi8(x, lf_byte);
  *first = _mm_or_si128(*first, _mm_and_si128(lf, next));
  return lf;
}

// Passes p[at..end) byte by byte; `*start` is where the line that holds
// p[at] begins. Returns true when the scan ends here: at a line the reader
// must look at or that holds a Ctrl-Z, or at the end of `p`.
bool pass_bytes(const unsigned char* p, size_t n, size_t at, size_t end,
                size_t* start, size_t* lines) {
  for (size_t i = at; i < end; ++i) {
    if (p[i] == CTRL_Z) return true;
    if (p[i] != '\n') continue;
    ++*lines;
    *start = i + 1;
    if (*start == n || LINE_NEEDS_LOOK(p, n, *start)) return true;
  }
  return false;
}

size_t line_start(const unsigned char* p, size_t at) {
  while (at > 0 && p[at - 1] != '\n') --at;
  return at;
}

// The line ends among the 16 bytes at `q` whose next line is laid out as an
// entry line (LAID_OUT_AS_ENTRY).
inline __m128i laid_out_after(const unsigned char* q, __m128i lf) {
  const __m128i space = _mm_set1_epi8(' ');
  auto at = [q, space](size_t column) {
    return _mm_cmpeq_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + column)), space);
  };
  __m128i gaps = _mm_and_si128(
      _mm_and_si128(at(CODE_END_COLUMN), at(OPTION_END_COLUMN)),
      at(NAME_END_COLUMN));
  return _mm_andnot_si128(at(PATH_COLUMN), _mm_and_si128(lf, gaps));
}

inline __m128i ctrl_z_in(const unsigned char* q) {
  return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)),
                        _mm_set1_epi8(CTRL_Z));
}

// The sum of the 16 byte counters in `acc`.
inline size_t sum_bytes(__m128i acc) {
  __m128i s = _mm_sad_epu8(acc, _mm_setzero_si128());
  return static_cast<size_t>(_mm_cvtsi128_si32(s)) +
         static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(s, 8)));
}

// Passes the rest from `at` byte by byte; `count` line ends lie before it.
size_t scan_rest(const unsigned char* p, size_t n, size_t at, size_t count,
                 size_t* lines) {
  *lines = count;
  size_t start = line_start(p, at);
  (void)pass_bytes(p, n, at, n, &start, lines);  // stops where it stops
  return start;
}

// A block that holds a line end followed by a line the reader must look
// at, or a Ctrl-Z, is looked at byte by byte; `*lines` gets the line ends
// before it when the scan ends there.
bool ends_in_block(const unsigned char* p, size_t n, size_t at,
                   size_t before, size_t* start, size_t* lines) {
  *start = line_start(p, at);
  *lines = before;
  return pass_bytes(p, n, at, at + 64, start, lines);
}

// A 64-byte block and the bytes after it up to the last column a line
// after its last line end is looked at in.
constexpr size_t LOOK_AHEAD = 64 + PATH_COLUMN;

size_t scan_sse2(const unsigned char* p, size_t n, size_t* lines) {
  const __m128i lf_byte = _mm_set1_epi8('\n');
  size_t count = 0;
  __m128i acc = _mm_setzero_si128();  // line ends, per byte lane
  int pending = 0;                    // blocks added to `acc`
  size_t at = 0;
  // Each block is also looked at one byte (and each laid-out column's
  // count of bytes) further on, so that a line end and the columns of the
  // line after it meet in the same lane; the last block must leave those
  // bytes in range.
  for (; at + LOOK_AHEAD <= n; at += 64) {
    // The first bytes of the block's lines share the lanes of one vector;
    // where two lines begin in the same lane the bytes mix, so such a
    // block, like one that holds a line beginning with a hex digit, is
    // looked at byte by byte.
    __m128i first = _mm_setzero_si128();
    __m128i lf0 = line_ends(p + at, lf_byte, &first);
    __m128i lf1 = line_ends(p + at + 16, lf_byte, &first);
    __m128i lf2 = line_ends(p + at + 32, lf_byte, &first);
    __m128i lf3 = line_ends(p + at + 48, lf_byte, &first);
    // A line end is -1 in its lane: two in one lane make -2 or less.
    __m128i block = _mm_add_epi8(_mm_add_epi8(lf0, lf1), _mm_add_epi8(lf2, lf3));
    __m128i mixed = _mm_cmplt_epi8(block, _mm_set1_epi8(-1));
    __m128i ctrl_z = _mm_or_si128(_mm_or_si128(ctrl_z_in(p + at), ctrl_z_in(p + at + 16)),
                                  _mm_or_si128(ctrl_z_in(p + at + 32), ctrl_z_in(p + at + 48)));
    __m128i laid_out = _mm_or_si128(
        _mm_or_si128(laid_out_after(p + at, lf0), laid_out_after(p + at + 16, lf1)),
        _mm_or_si128(laid_out_after(p + at + 32, lf2),
                     laid_out_after(p + at + 48, lf3)));
    // A heading, or a line that begins with a space or a tab.
    __m128i heading = _mm_or_si128(
        _mm_cmpeq_epi8(first, _mm_set1_epi8('=')),
        _mm_or_si128(_mm_cmpeq_epi8(first, _mm_set1_epi8(' ')),
                     _mm_cmpeq_epi8(first, _mm_set1_epi8('\t'))));
    __m128i look = _mm_or_si128(_mm_or_si128(is_hex(first), mixed),
                                _mm_or_si128(_mm_or_si128(ctrl_z, heading), laid_out));
    if (_mm_movemask_epi8(look) != 0) {
      size_t start;
      if (ends_in_block(p, n, at, count + sum_bytes(acc), &start, lines))
        return start;
    }
    acc = _mm_sub_epi8(acc, block);
    if (++pending == 63) {  // at most 4 a block: 252 fits in a byte
      count += sum_bytes(acc);
      acc = _mm_setzero_si128();
      pending = 0;
    }
  }
  return scan_rest(p, n, at, count + sum_bytes(acc), lines);
}

// The same with 32-byte vectors, two a block. The first bytes are sorted
// by two table lookups (their high and low four bits), and a line is
// taken for laid out as an entry line when the separators after the code
// and the option are spaces: a block with such a line, rare among notes,
// is looked at byte by byte, which tells exactly.
__attribute__((target("avx2"))) inline __m256i space_at(const unsigned char* q) {
  return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)),
                           _mm256_set1_epi8(' '));
}

__attribute__((target("avx2"))) inline __m256i laid_out_after_avx2(
    const unsigned char* q, __m256i lf) {
  return _mm256_and_si256(
      lf, _mm256_and_si256(space_at(q + CODE_END_COLUMN), space_at(q + OPTION_END_COLUMN)));
}

// Nonzero in the lanes whose byte begins a line the reader must look at: a
// hex digit, '=', a space or a tab. Each group of them is one bit, set in
// the table of its bytes' high four bits and in that of their low ones.
__attribute__((target("avx2"))) inline __m256i looked_at_first(__m256i x) {
  enum { DIGIT = 1, LETTER = 2, SPACE = 4, TAB = 8 };  // '=' goes with the digits
  const __m256i high = _mm256_setr_epi8(
      TAB, 0, SPACE, DIGIT, LETTER, 0, LETTER, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      TAB, 0, SPACE, DIGIT, LETTER, 0, LETTER, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i low = _mm256_setr_epi8(
      DIGIT | SPACE, DIGIT | LETTER, DIGIT | LETTER, DIGIT | LETTER, DIGIT | LETTER,
      DIGIT | LETTER, DIGIT | LETTER, DIGIT, DIGIT, DIGIT | TAB, 0, 0, 0, DIGIT, 0, 0,
      DIGIT | SPACE, DIGIT | LETTER, DIGIT | LETTER, DIGIT | LETTER, DIGIT | LETTER,
      DIGIT | LETTER, DIGIT | LETTER, DIGIT, DIGIT, DIGIT | TAB, 0, 0, 0, DIGIT, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble);
  return _mm256_and_si256(_mm256_shuffle_epi8(high, hi), _mm256_shuffle_epi8(low, x));
}

__attribute__((target("avx2"))) inline size_t sum_bytes_avx2(__m256i acc) {
  __m256i s = _mm256_sad_epu8(acc, _mm256_setzero_si256());
  return static_cast<size_t>(_mm256_extract_epi64(s, 0)) +
         static_cast<size_t>(_mm256_extract_epi64(s, 1)) +
         static_cast<size_t>(_mm256_extract_epi64(s, 2)) +
         static_cast<size_t>(_mm256_extract_epi64(s, 3));
}

__attribute__((target("avx2"))) size_t scan_avx2(const unsigned char* p,
                                                  size_t n, size_t* lines) {
  const __m256i lf_byte = _mm256_set1_epi8('\n');
  const __m256i zero = _mm256_setzero_si256();
  size_t count = 0;
  __m256i acc = _mm256_setzero_si256();
  int pending = 0;
  size_t at = 0;
  for (; at + LOOK_AHEAD <= n; at += 64) {
    const unsigned char* q = p + at;
    __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
    __m256i n0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
    __m256i n1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 33));
    __m256i lf0 = _mm256_cmpeq_epi8(x0, lf_byte);
    __m256i lf1 = _mm256_cmpeq_epi8(x1, lf_byte);
    // Each half's first bytes sorted apart: the bytes of two lines that
    // begin in one lane never mix.
    __m256i looked = _mm256_or_si256(looked_at_first(_mm256_and_si256(lf0, n0)),
                                     looked_at_first(_mm256_and_si256(lf1, n1)));
    __m256i block = _mm256_add_epi8(lf0, lf1);
    __m256i ctrl_z = _mm256_or_si256(
        _mm256_cmpeq_epi8(x0, _mm256_set1_epi8(CTRL_Z)),
        _mm256_cmpeq_epi8(x1, _mm256_set1_epi8(CTRL_Z)));
    __m256i laid_out = _mm256_or_si256(laid_out_after_avx2(q, lf0),
                                       laid_out_after_avx2(q + 32, lf1));
    __m256i plain = _mm256_cmpeq_epi8(looked, zero);
    if ((~_mm256_movemask_epi8(plain) |
         _mm256_movemask_epi8(_mm256_or_si256(ctrl_z, laid_out))) != 0) {
      size_t start;
      if (ends_in_block(p, n, at, count + sum_bytes_avx2(acc), &start, lines))
        return start;
    }
    acc = _mm256_sub_epi8(acc, block);  // subtracting counts the line ends
    if (++pending == 127) {  // at most 2 a block: 254 fits in a byte
      count += sum_bytes_avx2(acc);
      acc = _mm256_setzero_si256();
      pending = 0;
    }
  }
  return scan_rest(p, n, at, count + sum_bytes_avx2(acc), lines);
}

// The same with 64-byte vectors, where the processor has AVX-512BW: each
// compare gives a mask register, one bit a byte, and each test is made
// only for the lanes the one before it left (a mask-register compare), so
// that a block costs few instructions and no sum of byte counters. As in
// scan_avx2, the first bytes are sorted by two table lookups, and a line
// is taken for laid out as an entry line when its separators after the
// code and the option are spaces; the block is then looked at byte by
// byte, which tells exactly.
#define KIVRO_AVX512 __attribute__((target("avx512f,avx512bw,popcnt")))

// The tables of looked_at_first, once for each of the four 16-byte lanes
// of a 64-byte vector (shuffles look within their lane).
enum { DIGIT = 1, LETTER = 2, SPACE = 4, TAB = 8 };  // '=' goes with the digits
#define KIVRO_HIGH TAB, 0, SPACE, DIGIT, LETTER, 0, LETTER, 0, 0, 0, 0, 0, 0, 0, 0, 0
#define KIVRO_LOW                                                           \
  DIGIT | SPACE, DIGIT | LETTER, DIGIT | LETTER, DIGIT | LETTER, DIGIT | LETTER, \
      DIGIT | LETTER, DIGIT | LETTER, DIGIT, DIGIT, DIGIT | TAB, 0, 0, 0, DIGIT, 0, 0
alignas(64) const unsigned char high_nibble_sorts[64] = {KIVRO_HIGH, KIVRO_HIGH,
                                                         KIVRO_HIGH, KIVRO_HIGH};
alignas(64) const unsigned char low_nibble_sorts[64] = {KIVRO_LOW, KIVRO_LOW,
                                                        KIVRO_LOW, KIVRO_LOW};
#undef KIVRO_HIGH
#undef KIVRO_LOW

KIVRO_AVX512 size_t scan_avx512(const unsigned char* p, size_t n,
                                size_t* lines) {
  const __m512i high = _mm512_loadu_si512(high_nibble_sorts);
  const __m512i low = _mm512_loadu_si512(low_nibble_sorts);
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  const __m512i lf_byte = _mm512_set1_epi8('\n');
  const __m512i ctrl_z = _mm512_set1_epi8(CTRL_Z);
  const __m512i space = _mm512_set1_epi8(' ');
  size_t count = 0;
  size_t at = 0;
  for (; at + LOOK_AHEAD <= n; at += 64) {
    const unsigned char* q = p + at;
    __m512i x = _mm512_loadu_si512(q);
    __m512i next = _mm512_loadu_si512(q + 1);  // lane i: the byte after byte i
    __mmask64 lf = _mm512_cmpeq_epi8_mask(x, lf_byte);
    __m512i hi = _mm512_and_si512(_mm512_srli_epi16(next, 4), nibble);
    __mmask64 looked = _mm512_mask_test_epi8_mask(
        lf, _mm512_shuffle_epi8(high, hi), _mm512_shuffle_epi8(low, next));
    __mmask64 laid_out =
        _mm512_mask_cmpeq_epi8_mask(lf, _mm512_loadu_si512(q + CODE_END_COLUMN), space);
    laid_out = _mm512_mask_cmpeq_epi8_mask(
        laid_out, _mm512_loadu_si512(q + OPTION_END_COLUMN), space);
    if ((looked | laid_out | _mm512_cmpeq_epi8_mask(x, ctrl_z)) != 0) {
      size_t start;
      if (ends_in_block(p, n, at, count, &start, lines)) return start;
    }
    count += static_cast<size_t>(_mm_popcnt_u64(lf));
  }
  return scan_rest(p, n, at, count, lines);
}

// The scanners, narrowest first; each needs what the processor must have.
using Scanner = size_t (*)(const unsigned char*, size_t, size_t*);
struct Kind {
  Scanner scan;
  int avx2, avx512;
};
const Kind kinds[] = {{scan_sse2, 0, 0}, {scan_avx2, 1, 0}, {scan_avx512, 1, 1}};
#undef KIVRO_AVX512

// Asked at each call: the answer is a bit libgcc's start-up code has
// already set, and a local static kept instead would need a guard, which
// alone would link the C++ runtime into the dynamic build.
int runs(const Kind& k) {
  return (!k.avx2 || __builtin_cpu_supports("avx2")) &&
         (!k.avx512 || __builtin_cpu_supports("avx512bw"));
}

}  // namespace

int line_scanners() {
  int n = 0;
  while (n < static_cast<int>(sizeof kinds / sizeof kinds[0]) && runs(kinds[n])) ++n;
  return n;
}

size_t scan_note_lines_by(int scanner, const unsigned char* p, size_t n,
                          size_t* lines) {
  *lines = 0;
  if (n == 0 || LINE_NEEDS_LOOK(p, n, 0)) return 0;
  return kinds[scanner].scan(p, n, lines);
}

size_t scan_note_lines(const unsigned char* p, size_t n, size_t* lines) {
  *lines = 0;
  if (n == 0 || LINE_NEEDS_LOOK(p, n, 0)) return 0;
  return kinds[line_scanners() - 1].scan(p, n, lines);
}
