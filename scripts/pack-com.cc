// Packs KIVRO.COM for the handheld's drives: the program as bcc built it
// (its image) becomes the unpacker of dos/unpack.s followed by the image's
// packed bytes, in the runs that unpacker reads (its header comment says
// them), the file's length made even. The runs are chosen for the fewest
// bytes (each position's cheapest way to the end, found from the end
// back), and the result is unpacked again here and compared with the
// image before it is written. PARAGRAPHS is the memory the program needs
// to run, from its PSP up, which the unpacker checks before anything else
// (by default the PSP and the image alone); the word it is given is never
// less than the unpacking itself takes, so that it tells the least memory
// KIVRO.COM starts in.
// Usage: pack-com UNPACKER.COM IMAGE.COM OUT.COM [PARAGRAPHS]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

const std::size_t kMaxLiterals = 128;
const std::size_t kMinCopy = 3;
const std::size_t kMaxCopy = 130;
const std::size_t kMaxDistance = 65535;
// Where the unpacker keeps the three words it is given.
const std::size_t kPackedWord = 2;
const std::size_t kImageWord = 4;
const std::size_t kNeedsWord = 6;
// A .COM starts at 100h and DOS gives it at most a 64 KB segment, its
// stack at the top: the image, the unpacker and its bytes moved above it,
// and the unpacker's margins must fit (see dos/unpack.s).
const std::size_t kSegmentTop = 0xFFFE;
const std::size_t kMargins = 0x100 + 0x40 + 0x40;

bool read_file(const char *path, Bytes *out) {
  std::FILE *f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  unsigned char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  bool ok = std::ferror(f) == 0;
  return std::fclose(f) == 0 && ok;
}

bool write_file(const char *path, const Bytes &bytes) {
  std::FILE *f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The longest earlier copy of what starts at each position (at most
// kMaxCopy bytes, from at most kMaxDistance back), with its distance.
void find_copies(const Bytes &in, std::vector<std::size_t> *length,
                 std::vector<std::size_t> *distance) {
  const std::size_t n = in.size();
  length->assign(n, 0);
  distance->assign(n, 0);
  std::vector<long> head(1 << 16, -1), prev(n, -1);
  for (std::size_t i = 0; i + kMinCopy <= n; ++i) {
    unsigned key = (in[i] << 8 | in[i + 1]) ^ (unsigned)in[i + 2] << 4;
    key &= 0xFFFF;
    for (long j = head[key]; j >= 0 && i - j <= kMaxDistance; j = prev[j]) {
      std::size_t len = 0;
      while (len < kMaxCopy && i + len < n && in[j + len] == in[i + len]) ++len;
      if (len > (*length)[i]) {
        (*length)[i] = len;
        (*distance)[i] = i - j;
        if (len == kMaxCopy) break;
      }
    }
    prev[i] = head[key];
    head[key] = (long)i;
  }
}

Bytes pack(const Bytes &in) {
  const std::size_t n = in.size();
  std::vector<std::size_t> length, distance;
  find_copies(in, &length, &distance);
  // cost[i]: fewest bytes for in[i..n), then fewest runs; step[i] the run
  // that starts there: a number of bytes taken as they are (positive) or
  // copied (negative).
  std::vector<std::size_t> cost(n + 1, 0), runs(n + 1, 0);
  std::vector<long> step(n + 1, 0);
  for (std::size_t i = n; i-- > 0;) {
    cost[i] = static_cast<std::size_t>(-1);
    auto consider = [&](std::size_t c, std::size_t r, long s) {
      if (c < cost[i] || (c == cost[i] && r < runs[i])) {
        cost[i] = c;
        runs[i] = r;
        step[i] = s;
      }
    };
    for (std::size_t k = 1; k <= kMaxLiterals && i + k <= n; ++k)
      consider(1 + k + cost[i + k], 1 + runs[i + k], (long)k);
    for (std::size_t k = kMinCopy; k <= length[i]; ++k)
      consider(3 + cost[i + k], 1 + runs[i + k], -(long)k);
  }
  Bytes out;
  for (std::size_t i = 0; i < n;) {
    if (step[i] > 0) {
      std::size_t k = (std::size_t)step[i];
      out.push_back((unsigned char)(k - 1));
      out.insert(out.end(), in.begin() + i, in.begin() + i + k);
      i += k;
    } else {
      std::size_t k = (std::size_t)-step[i];
      out.push_back((unsigned char)(0x80 | (k - kMinCopy)));
      out.push_back((unsigned char)(distance[i] & 0xFF));
      out.push_back((unsigned char)(distance[i] >> 8));
      i += k;
    }
  }
  out.push_back(0x80);
  out.push_back(0);
  out.push_back(0);
  return out;
}

// What the unpacker makes of `packed`, as it makes it.
Bytes unpack(const Bytes &packed) {
  Bytes out;
  std::size_t i = 0;
  while (i < packed.size()) {
    unsigned t = packed[i++];
    if (t < 0x80) {
      std::size_t k = t + 1;
      if (i + k > packed.size()) break;
      out.insert(out.end(), packed.begin() + i, packed.begin() + i + k);
      i += k;
      continue;
    }
    if (i + 2 > packed.size()) break;
    std::size_t d = packed[i] | packed[i + 1] << 8;
    i += 2;
    if (d == 0) return out;
    if (d > out.size()) break;
    for (std::size_t k = (t & 0x7F) + kMinCopy; k > 0; --k) out.push_back(out[out.size() - d]);
  }
  std::fprintf(stderr, "pack-com: the packed bytes do not end as the unpacker expects\n");
  return Bytes();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: pack-com UNPACKER.COM IMAGE.COM OUT.COM [PARAGRAPHS]\n");
    return 2;
  }
  Bytes unpacker, image;
  if (!read_file(argv[1], &unpacker) || !read_file(argv[2], &image)) {
    std::perror("pack-com: reading");
    return 1;
  }
  if (unpacker.size() < kNeedsWord + 2 || unpacker[0] != 0xEB) {
    std::fprintf(stderr, "pack-com: %s does not begin as the unpacker does\n", argv[1]);
    return 1;
  }
  const unsigned long least = (0x100 + image.size() + 15) / 16;
  unsigned long needs = least;
  if (argc == 5) {
    char *end = nullptr;
    needs = std::strtoul(argv[4], &end, 10);
    if (*argv[4] == '\0' || *end != '\0' || needs < least || needs > 0xFFFF) {
      std::fprintf(stderr, "pack-com: %s is not a count of paragraphs from %lu to 65535\n",
                   argv[4], least);
      return 2;
    }
  }
  Bytes packed = pack(image);
  if (unpack(packed) != image) {
    std::fprintf(stderr, "pack-com: the packed image does not unpack to the image\n");
    return 1;
  }
  // The unpacker moves itself and these bytes by words.
  if ((unpacker.size() + packed.size()) % 2 != 0) packed.push_back(0);
  if (image.size() + unpacker.size() + packed.size() + kMargins > kSegmentTop) {
    std::fprintf(stderr, "pack-com: the image and its packed bytes do not fit in 64 KB\n");
    return 1;
  }
  const unsigned long unpacking =
      (image.size() + unpacker.size() + packed.size() + kMargins + 15) / 16;
  if (needs < unpacking) needs = unpacking;
  Bytes out = unpacker;
  out[kPackedWord] = (unsigned char)(packed.size() & 0xFF);
  out[kPackedWord + 1] = (unsigned char)(packed.size() >> 8);
  out[kImageWord] = (unsigned char)(image.size() & 0xFF);
  out[kImageWord + 1] = (unsigned char)(image.size() >> 8);
  out[kNeedsWord] = (unsigned char)(needs & 0xFF);
  out[kNeedsWord + 1] = (unsigned char)(needs >> 8);
  out.insert(out.end(), packed.begin(), packed.end());
  if (!write_file(argv[3], out)) {
    std::perror("pack-com: writing");
    return 1;
  }
  return 0;
}
