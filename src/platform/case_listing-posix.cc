// The POSIX hosts' case-blind lookups (host_find_case_at): a folder's
// listing read once a run, and kept, so that a name none of whose case
// twins is there is told without reading the folder again.
#include "platform/host_fs.h"

#include "platform/ascii_case.h"
#include "platform/host_fs-posix.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace {

// What a run keeps of a folder's listing: one bit for each signature of a
// name in it, so that a name none of whose case twins is there is told
// without reading the folder again; a bit that is set sends the lookup to
// the folder itself. The signature is the size of the name's entry in
// the kernel's listing (its length, to 8 bytes) and its first two
// characters with the case bit dropped: what the listing holds without a
// look at the rest of the name, as a folder of many thousand files costs
// a run a few instructions a name.
constexpr int KEPT_FOLDERS = 8;
constexpr unsigned SIGNATURE_BITS = 1u << 16;

// The names a run makes in a folder are kept whole beside the signatures:
// they are alike (icon00.icn, icon01.icn, ...) and would share one.
constexpr int MADE_NAMES = 32;
constexpr size_t MADE_NAME_MAX = 16;

struct KeptListing {
  bool used = false;
  uint64_t device = 0, index = 0;
  unsigned char seen[SIGNATURE_BITS] = {};  // a byte a signature: one store
  char made[MADE_NAMES][MADE_NAME_MAX] = {};
  unsigned char made_length[MADE_NAMES] = {};
  unsigned made_hash[MADE_NAMES] = {};  // of the name, case folded
  int made_count = 0;
};

KeptListing kept_listings[KEPT_FOLDERS];

// What note_removed keeps: the folder (which file it is, as a test's
// folders come and go under the same handle numbers) and the name.
struct Removed {
  bool kept = false;
  uint64_t device = 0, index = 0;
  char name[256];
};
Removed removed;
bool listings_kept = false;  // only for a run, whose folders stay

// The size of the entry of a name of `length` bytes in the listing the
// kernel gives (a 19-byte head, the name and its end, to 8 bytes).
inline unsigned entry_size(size_t length) {
  return static_cast<unsigned>((19 + length + 1 + 7) & ~static_cast<size_t>(7));
}

// A name has at least one character and its end, so that name[1] is
// always there to read.
inline unsigned signature(unsigned size, const unsigned char* name) {
  return ((size << 7) & 0xFC00u) | (name[0] & 31u) << 5 | (name[1] & 31u);
}

inline void mark(KeptListing& kept, unsigned s) { kept.seen[s] = 1; }

// The whole name, case folded, hashed: a made name is compared with one
// looked for only when these agree.
unsigned folded_hash(const char* name, size_t n) {
  unsigned h = 2166136261u;
  for (size_t i = 0; i < n; ++i)
    h = (h ^ static_cast<unsigned char>(ascii_lower(name[i]))) * 16777619u;
  return h;
}

inline bool marked(const KeptListing& kept, unsigned s) {
  return kept.seen[s] != 0;
}

// Reads the listing of `dir` from its start; calls `seen(name, size)` for
// each entry, `size` as entry_size gives it. Returns 0 or the error
// number.
template <typename Seen>
int read_listing(int dir, Seen seen) {
  int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failed();
  int err = 0;
#if defined(__linux__) && defined(SYS_getdents64)
  // The kernel's own records, read straight: a large folder is a few
  // calls and a few instructions a name.
  alignas(8) static unsigned char block[64 * 1024];
  for (;;) {
    long got = syscall(SYS_getdents64, fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      err = failed();
      break;
    }
    if (got == 0) break;
    for (long at = 0; at < got;) {
      unsigned short size;
      memcpy(&size, block + at + 16, sizeof size);
      seen(block + at + 19, static_cast<unsigned>(size));
      at += size;
    }
  }
  (void)close(fd);  // only read
#else
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    err = failed();
    (void)close(fd);
    return err;
  }
  for (;;) {
    errno = 0;
    struct dirent* e = readdir(d);
    if (e == nullptr) {
      err = errno;
      break;
    }
    seen(reinterpret_cast<const unsigned char*>(e->d_name),
         entry_size(strlen(e->d_name)));
  }
  (void)closedir(d);  // only read
#endif
  return err;
}

// The listing kept of the folder `dir`, which is the file `st`.
KeptListing* kept_listing(int dir, const HostStat& st, int* err) {
  *err = 0;
  if (!listings_kept) return nullptr;
  int free_slot = -1;
  for (int k = 0; k < KEPT_FOLDERS; ++k) {
    if (kept_listings[k].used && kept_listings[k].device == st.device &&
        kept_listings[k].index == st.index)
      return &kept_listings[k];
    if (!kept_listings[k].used && free_slot < 0) free_slot = k;
  }
  if (free_slot < 0) return nullptr;  // looked up in the folder each time
  // A slot is taken once for the run and never let go: it is as the
  // program started, all zeros.
  KeptListing& kept = kept_listings[free_slot];
  *err = read_listing(dir, [&kept](const unsigned char* name, unsigned size) {
    mark(kept, signature(size, name));
  });
  if (*err != 0) return nullptr;
  kept.used = true;
  kept.device = st.device;
  kept.index = st.index;
  return &kept;
}

}  // namespace

void note_removed(int dir, const char* name) {
  HostStat st;
  const size_t n = strlen(name);
  removed.kept = n < sizeof removed.name && host_stat_fd(dir, &st) == 0;
  if (!removed.kept) return;
  removed.device = st.device;
  removed.index = st.index;
  memcpy(removed.name, name, n + 1);
}

void forget_removed() { removed.kept = false; }

int host_find_case_at(int dir, const char* name, char* found, bool* hit) {
  *hit = false;
  const size_t length = strlen(name);
  const unsigned sought =
      signature(entry_size(length), reinterpret_cast<const unsigned char*>(name));
  HostStat st;
  int err = host_stat_fd(dir, &st);
  if (err != 0) return err;
  if (removed.kept && removed.device == st.device && removed.index == st.index &&
      ascii_equal_ignoring_case(removed.name, name)) {
    memcpy(found, removed.name, length + 1);
    *hit = true;
    return 0;
  }
  const KeptListing* kept = kept_listing(dir, st, &err);
  if (err != 0) return err;
  if (kept != nullptr) {
    const unsigned hash = kept->made_count > 0 ? folded_hash(name, length) : 0;
    for (int k = 0; k < kept->made_count; ++k)
      if (kept->made_hash[k] == hash && kept->made_length[k] == length &&
          ascii_equal_ignoring_case(kept->made[k], name)) {
        memcpy(found, kept->made[k], length + 1);
        *hit = true;
        return 0;
      }
    if (!marked(*kept, sought)) return 0;
  }
  // Of several matches the smallest name wins, so the choice does not
  // depend on the order the folder happens to list them in.
  return read_listing(dir, [&](const unsigned char* entry, unsigned size) {
    if (signature(size, entry) != sought) return;
    const char* e = reinterpret_cast<const char*>(entry);
    if (strlen(e) == length && ascii_equal_ignoring_case(e, name) &&
        (!*hit || strcmp(e, found) < 0)) {
      memcpy(found, e, length + 1);
      *hit = true;
    }
  });
}

void host_paths_fixed() {
  // What an earlier run of the process kept goes with its folders.
  for (KeptListing& kept : kept_listings) {
    if (!kept.used) continue;
    kept.used = false;
    memset(kept.seen, 0, sizeof kept.seen);
    kept.made_count = 0;
  }
  listings_kept = true;
  forget_removed();
}

void host_dir_made(int dir, const char* name) {
  HostStat st;
  if (host_stat_fd(dir, &st) != 0) return;
  for (KeptListing& kept : kept_listings)
    if (kept.used && kept.device == st.device && kept.index == st.index) {
      const size_t n = strlen(name);
      bool known = false;
      for (int k = 0; k < kept.made_count && !known; ++k)
        known = kept.made_length[k] == n && memcmp(kept.made[k], name, n) == 0;
      if (known) continue;
      if (kept.made_count < MADE_NAMES && n < MADE_NAME_MAX) {
        kept.made_length[kept.made_count] = static_cast<unsigned char>(n);
        kept.made_hash[kept.made_count] = folded_hash(name, n);
        memcpy(kept.made[kept.made_count++], name, n + 1);
      }
      else
        mark(kept, signature(entry_size(n),
                             reinterpret_cast<const unsigned char*>(name)));
    }
}
