/* Passing over note lines 64 bytes at a time on x86-64: with AVX-512BW
   or AVX2 where the processor has them, else with SSE2, which every
   x86-64 processor has. Line ends are counted in byte-wide counters (in
   mask bits with AVX-512), and a block without a line the reader must
   look at (LINE_NEEDS_LOOK, config_layout.h) or a Ctrl-Z costs no branch
   but the loop's own; such a block is looked at byte by byte with
   LINE_NEEDS_LOOK itself, so that the vector tests need only never miss
   one.

   The one core file that is not plain C89: it takes the compiler's
   vector intrinsics (immintrin.h), its target attributes (a pass built
   for instructions the rest of the program must not assume) and its
   processor check (__builtin_cpu_supports), as GCC and clang give them.
   Everything else keeps to the common subset of C89 and C++, and ctest's
   Core.X86PassesCompileAsC89 checks it as C89. Built for x86-64 hosts only
   (TEXT_SCAN 2, compiler.h). */
#include "files/note_scan.h"

#if TEXT_SCAN == 2

#include <immintrin.h>
#include <stddef.h>

#include "formats/config_layout.h"

/* Small helpers, always put in their callers' loops. */
#define PASS_INLINE static __inline__ __attribute__((always_inline))

#define LOAD16(q) _mm_loadu_si128((const __m128i *)(const void *)(q))
#define LOAD32(q) _mm256_loadu_si256((const __m256i *)(const void *)(q))

/* Unsigned "at most k" by way of the minimum: d <= k exactly when
   min(d, k) == d. */
PASS_INLINE __m128i is_hex(__m128i x) {
  __m128i d = _mm_sub_epi8(x, _mm_set1_epi8('0'));
  __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
  __m128i l = _mm_sub_epi8(_mm_or_si128(x, _mm_set1_epi8(0x20)),
                           _mm_set1_epi8('a'));
  __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l);
  return _mm_or_si128(digit, letter);
}

/* The line ends among the 16 bytes at `q`, and in `*first` the bytes
   that follow them (each line's first byte, 0 elsewhere), ORed into what
   it held. */
PASS_INLINE __m128i line_ends(const unsigned char *q, __m128i lf_byte,
                              __m128i *first) {
  __m128i x = LOAD16(q);
  __m128i next = LOAD16(q + 1);
  __m128i lf = _mm_cmpeq_epi8(x, lf_byte);
  *first = _mm_or_si128(*first, _mm_and_si128(lf, next));
  return lf;
}

/* Passes p[at..end) byte by byte; `*start` is where the line that holds
   p[at] begins. Returns 1 when the scan ends here: at a line the reader
   must look at or that holds a Ctrl-Z, or at the end of `p`. */
static int pass_bytes(const unsigned char *p, size_t n, size_t at,
                      size_t end, size_t *start, size_t *lines) {
  size_t i;
  for (i = at; i < end; ++i) {
    if (p[i] == CTRL_Z) return 1;
    if (p[i] != '\n') continue;
    ++*lines;
    *start = i + 1;
    if (*start == n || LINE_NEEDS_LOOK(p, n, *start)) return 1;
  }
  return 0;
}

static size_t line_start(const unsigned char *p, size_t at) {
  while (at > 0 && p[at - 1] != '\n') --at;
  return at;
}

PASS_INLINE __m128i space_at(const unsigned char *q) {
  return _mm_cmpeq_epi8(LOAD16(q), _mm_set1_epi8(' '));
}

/* The line ends among the 16 bytes at `q` whose next line is laid out as
   an entry line (LAID_OUT_AS_ENTRY). */
PASS_INLINE __m128i laid_out_after(const unsigned char *q, __m128i lf) {
  __m128i gaps = _mm_and_si128(
      _mm_and_si128(space_at(q + CODE_END_COLUMN), space_at(q + OPTION_END_COLUMN)),
      space_at(q + NAME_END_COLUMN));
  return _mm_andnot_si128(space_at(q + PATH_COLUMN), _mm_and_si128(lf, gaps));
}

PASS_INLINE __m128i ctrl_z_in(const unsigned char *q) {
  return _mm_cmpeq_epi8(LOAD16(q), _mm_set1_epi8(CTRL_Z));
}

/* The sum of the 16 byte counters in `acc`. */
PASS_INLINE size_t sum_bytes(__m128i acc) {
  __m128i s = _mm_sad_epu8(acc, _mm_setzero_si128());
  return (size_t)_mm_cvtsi128_si32(s) +
         (size_t)_mm_cvtsi128_si32(_mm_srli_si128(s, 8));
}

/* Passes the rest from `at` byte by byte; `count` line ends lie before
   it. */
static size_t scan_rest(const unsigned char *p, size_t n, size_t at,
                        size_t count, size_t *lines) {
  size_t start = line_start(p, at);
  *lines = count;
  (void)pass_bytes(p, n, at, n, &start, lines); /* stops where it stops */
  return start;
}

/* A block that holds a line end followed by a line the reader must look
   at, or a Ctrl-Z, is looked at byte by byte; `*lines` gets the line ends
   before it when the scan ends there. */
static int ends_in_block(const unsigned char *p, size_t n, size_t at,
                         size_t before, size_t *start, size_t *lines) {
  *start = line_start(p, at);
  *lines = before;
  return pass_bytes(p, n, at, at + 64, start, lines);
}

/* A 64-byte block and the bytes after it up to the last column a line
   after its last line end is looked at in. */
#define LOOK_AHEAD (64 + PATH_COLUMN)

static size_t scan_sse2(const unsigned char *p, size_t n, size_t *lines) {
  const __m128i lf_byte = _mm_set1_epi8('\n');
  size_t count = 0;
  __m128i acc = _mm_setzero_si128(); /* line ends, per byte lane */
  int pending = 0;                   /* blocks added to `acc` */
  size_t at = 0;
  /* Each block is also looked at one byte (and each laid-out column's
     count of bytes) further on, so that a line end and the columns of the
     line after it meet in the same lane; the last block must leave those
     bytes in range. */
  for (; at + LOOK_AHEAD <= n; at += 64) {
    /* The first bytes of the block's lines share the lanes of one vector;
       where two lines begin in the same lane the bytes mix, so such a
       block, like one that holds a line beginning with a hex digit, is
       looked at byte by byte. */
    __m128i first = _mm_setzero_si128();
    __m128i lf0 = line_ends(p + at, lf_byte, &first);
    __m128i lf1 = line_ends(p + at + 16, lf_byte, &first);
    __m128i lf2 = line_ends(p + at + 32, lf_byte, &first);
    __m128i lf3 = line_ends(p + at + 48, lf_byte, &first);
    /* A line end is -1 in its lane: two in one lane make -2 or less. */
    __m128i block = _mm_add_epi8(_mm_add_epi8(lf0, lf1), _mm_add_epi8(lf2, lf3));
    __m128i mixed = _mm_cmplt_epi8(block, _mm_set1_epi8(-1));
    __m128i ctrl_z = _mm_or_si128(_mm_or_si128(ctrl_z_in(p + at), ctrl_z_in(p + at + 16)),
                                  _mm_or_si128(ctrl_z_in(p + at + 32), ctrl_z_in(p + at + 48)));
    __m128i laid_out = _mm_or_si128(
        _mm_or_si128(laid_out_after(p + at, lf0), laid_out_after(p + at + 16, lf1)),
        _mm_or_si128(laid_out_after(p + at + 32, lf2),
                     laid_out_after(p + at + 48, lf3)));
    /* A heading, or a line that begins with a space or a tab. */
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
    if (++pending == 63) { /* at most 4 a block: 252 fits in a byte */
      count += sum_bytes(acc);
      acc = _mm_setzero_si128();
      pending = 0;
    }
  }
  return scan_rest(p, n, at, count + sum_bytes(acc), lines);
}

/* The same with 32-byte vectors, two a block. The first bytes are sorted
   by two table lookups (their high and low four bits), and a line is
   taken for laid out as an entry line when the separators after the code
   and the option are spaces: a block with such a line, rare among notes,
   is looked at byte by byte, which tells exactly. */
#define KIVRO_AVX2 __attribute__((target("avx2")))

/* The sorts of a line's first byte: each group of the bytes that make a
   line one the reader must look at is one bit, set in the table of its
   bytes' high four bits and in that of their low ones ('=' goes with the
   digits). The tables are given once for each 16-byte lane of a vector
   (shuffles look within their lane). */
enum { DIGIT = 1, LETTER = 2, SPACE = 4, TAB = 8 };
#define HIGH_SORTS TAB, 0, SPACE, DIGIT, LETTER, 0, LETTER, 0, 0, 0, 0, 0, 0, 0, 0, 0
#define LOW_SORTS                                                              \
  DIGIT | SPACE, DIGIT | LETTER, DIGIT | LETTER, DIGIT | LETTER, DIGIT | LETTER, \
      DIGIT | LETTER, DIGIT | LETTER, DIGIT, DIGIT, DIGIT | TAB, 0, 0, 0, DIGIT, 0, 0
static const unsigned char high_nibble_sorts[64] __attribute__((aligned(64))) = {
    HIGH_SORTS, HIGH_SORTS, HIGH_SORTS, HIGH_SORTS};
static const unsigned char low_nibble_sorts[64] __attribute__((aligned(64))) = {
    LOW_SORTS, LOW_SORTS, LOW_SORTS, LOW_SORTS};
#undef HIGH_SORTS
#undef LOW_SORTS

KIVRO_AVX2 PASS_INLINE __m256i space_at_avx2(const unsigned char *q) {
  return _mm256_cmpeq_epi8(LOAD32(q), _mm256_set1_epi8(' '));
}

KIVRO_AVX2 PASS_INLINE __m256i laid_out_after_avx2(const unsigned char *q,
                                                   __m256i lf) {
  return _mm256_and_si256(lf, _mm256_and_si256(space_at_avx2(q + CODE_END_COLUMN),
                                               space_at_avx2(q + OPTION_END_COLUMN)));
}

/* Nonzero in the lanes whose byte begins a line the reader must look at:
   a hex digit, '=', a space or a tab. */
KIVRO_AVX2 PASS_INLINE __m256i looked_at_first(__m256i x, __m256i high,
                                               __m256i low) {
  __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), _mm256_set1_epi8(0x0F));
  return _mm256_and_si256(_mm256_shuffle_epi8(high, hi), _mm256_shuffle_epi8(low, x));
}

/* The sum of the 32 byte counters in `acc`: each quarter's sum is at
   most 8 times 254, so the halves add in 64-bit lanes and are read as
   32-bit numbers. */
KIVRO_AVX2 PASS_INLINE size_t sum_bytes_avx2(__m256i acc) {
  __m256i s = _mm256_sad_epu8(acc, _mm256_setzero_si256());
  __m128i t = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
  return (size_t)_mm_cvtsi128_si32(t) + (size_t)_mm_cvtsi128_si32(_mm_srli_si128(t, 8));
}

KIVRO_AVX2 static size_t scan_avx2(const unsigned char *p, size_t n,
                                   size_t *lines) {
  const __m256i lf_byte = _mm256_set1_epi8('\n');
  const __m256i zero = _mm256_setzero_si256();
  const __m256i high = LOAD32(high_nibble_sorts);
  const __m256i low = LOAD32(low_nibble_sorts);
  size_t count = 0;
  __m256i acc = _mm256_setzero_si256();
  int pending = 0;
  size_t at = 0;
  for (; at + LOOK_AHEAD <= n; at += 64) {
    const unsigned char *q = p + at;
    __m256i x0 = LOAD32(q);
    __m256i x1 = LOAD32(q + 32);
    __m256i n0 = LOAD32(q + 1);
    __m256i n1 = LOAD32(q + 33);
    __m256i lf0 = _mm256_cmpeq_epi8(x0, lf_byte);
    __m256i lf1 = _mm256_cmpeq_epi8(x1, lf_byte);
    /* Each half's first bytes sorted apart: the bytes of two lines that
       begin in one lane never mix. */
    __m256i looked =
        _mm256_or_si256(looked_at_first(_mm256_and_si256(lf0, n0), high, low),
                        looked_at_first(_mm256_and_si256(lf1, n1), high, low));
    __m256i block = _mm256_add_epi8(lf0, lf1);
    __m256i ctrl_z = _mm256_or_si256(_mm256_cmpeq_epi8(x0, _mm256_set1_epi8(CTRL_Z)),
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
    acc = _mm256_sub_epi8(acc, block); /* subtracting counts the line ends */
    if (++pending == 127) {            /* at most 2 a block: 254 fits in a byte */
      count += sum_bytes_avx2(acc);
      acc = _mm256_setzero_si256();
      pending = 0;
    }
  }
  return scan_rest(p, n, at, count + sum_bytes_avx2(acc), lines);
}

/* The same with 64-byte vectors, where the processor has AVX-512BW: each
   compare gives a mask register, one bit a byte, and each test is made
   only for the lanes the one before it left (a mask-register compare), so
   that a block costs few instructions and no sum of byte counters. As in
   scan_avx2, the first bytes are sorted by two table lookups, and a line
   is taken for laid out as an entry line when its separators after the
   code and the option are spaces; the block is then looked at byte by
   byte, which tells exactly. */
#define KIVRO_AVX512 __attribute__((target("avx512f,avx512bw,popcnt")))

KIVRO_AVX512 static size_t scan_avx512(const unsigned char *p, size_t n,
                                       size_t *lines) {
  const __m512i high = _mm512_loadu_si512(high_nibble_sorts);
  const __m512i low = _mm512_loadu_si512(low_nibble_sorts);
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  const __m512i lf_byte = _mm512_set1_epi8('\n');
  const __m512i ctrl_z = _mm512_set1_epi8(CTRL_Z);
  const __m512i space = _mm512_set1_epi8(' ');
  size_t count = 0;
  size_t at = 0;
  for (; at + LOOK_AHEAD <= n; at += 64) {
    const unsigned char *q = p + at;
    __m512i x = _mm512_loadu_si512(q);
    __m512i next = _mm512_loadu_si512(q + 1); /* lane i: the byte after byte i */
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
    count += (size_t)_mm_popcnt_u64(lf);
  }
  return scan_rest(p, n, at, count, lines);
}

/* The passes, narrowest first; each needs what the processor must
   have. */
typedef size_t (*note_pass)(const unsigned char *, size_t, size_t *);
struct pass_kind {
  note_pass pass;
  int avx2, avx512;
};
static const struct pass_kind kinds[] = {
    {scan_sse2, 0, 0}, {scan_avx2, 1, 0}, {scan_avx512, 1, 1}};

static int runs(const struct pass_kind *k) {
  return (!k->avx2 || __builtin_cpu_supports("avx2")) &&
         (!k->avx512 || __builtin_cpu_supports("avx512bw"));
}

int x86_64_note_passes(void) {
  int k = 0;
  while (k < (int)(sizeof kinds / sizeof kinds[0]) && runs(&kinds[k])) ++k;
  return k;
}

unsigned long x86_64_pass_notes(int k, const unsigned char *p,
                                unsigned long n, unsigned long *lines) {
  size_t count = 0;
  size_t passed = kinds[k].pass(p, (size_t)n, &count);
  *lines = (unsigned long)count;
  return (unsigned long)passed;
}

#else
/* Not built for this edition: a file of C89 must declare something. */
typedef int note_scan_x86_64_none;
#endif
