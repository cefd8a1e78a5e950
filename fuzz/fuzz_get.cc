// Fuzz target: arbitrary bytes as C:\_DAT\APPMGR.DAT for GET. When GET
// succeeds, SET runs on what it wrote, in the same otherwise empty folder,
// and every entry GET did not report must come back: the same fields, and
// the same image where the entry shows its own icon.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "files/file_slots.h"
#include "formats/entry_record.h"
#include "get/get_driver.h"
#include "messages/messages.h"
#include "scratch_tree.h"
#include "set/set_driver.h"

namespace {

entry_record record_at(const uint8_t* data, int k) {
  entry_record e;
  decode_entry(data + HEADER_SIZE + ENTRY_SIZE * k, &e);
  return e;
}

bool same_text(const char* a, const char* b, size_t size) {
  size_t n = strnlen(a, size);
  return n == strnlen(b, size) && memcmp(a, b, n) == 0;
}

const uint8_t* icon_block(const uint8_t* data, size_t size, int number) {
  size_t at = ICON_AREA_OFFSET + ICON_SIZE * static_cast<size_t>(-number - 1);
  return at + ICON_SIZE <= size ? data + at : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  clear_scratch_tree();
  put_file("C/_DAT/APPMGR.DAT", data, size);
  auto run = std::make_unique<get_run>();
  files_reset();  // as each run of the program starts
  int err = cvtap_run(run.get());
  out_reset();  // its messages are not looked at
  if (err != 0) return 0;
  const int entries = entry_count(run.get());
  bool reported[ENTRY_MAX] = {};
  for (int k = 0; k < entries; ++k) reported[k] = run->read_back[k][0] != 0;
  // An empty menu comes back as a block without entry lines, which SET
  // refuses to install, leaving the data file as it was.
  files_reset();
  const int set_err = kivro();
  out_reset();
  if (entries == 0) {
    if (set_err != EINVAL) abort();
    return 0;
  }
  // A line SET would build other than written (GET said so of its entry)
  // makes SET refuse the whole file, the data file as it was.
  bool refused = false;
  for (int k = 0; k < entries; ++k)
    if (strstr(run->read_back[k], "so SET refuses the file") != nullptr)
      refused = true;
  if (refused) {
    if (set_err != EINVAL) abort();
    return 0;
  }
  // An icon file GET wrote none for (its block lay outside the file), or
  // whose name is a folder's (a name "c" is the drive folder C beside
  // KIVRO.CFG), is said by SET, which installs all the same and ends with
  // that failure.
  if (set_err != 0 && set_err != ENOENT && set_err != EIO && set_err != EISDIR)
    abort();

  FILE* f = fopen("C/_DAT/APPMGR.DAT", "rb");
  if (f == nullptr) abort();
  static uint8_t back[HEADER_SIZE + ENTRY_SIZE * ENTRY_MAX + 1 +
                      ICON_SIZE * ICON_MAX];
  size_t back_size = fread(back, 1, sizeof back, f);
  fclose(f);
  if (back_size < ICON_AREA_OFFSET || back[HEADER_COUNT_OFFSET] != entries)
    abort();
  for (int k = 0; k < entries; ++k) {
    if (reported[k]) continue;
    entry_record a = record_at(data, k), b = record_at(back, k);
    if (a.code != b.code || a.category != b.category || a.app_id != b.app_id ||
        a.flags != b.flags || !same_text(a.name, b.name, NAME_SIZE) ||
        !same_text(a.path, b.path, PATH_SIZE) ||
        !same_text(a.comment, b.comment, COMMENT_SIZE))
      abort();
    if (a.category >= CATEGORY_OWN_ICON && a.icon_id < 0) {
      const uint8_t* want = icon_block(data, size, a.icon_id);
      const uint8_t* got = b.icon_id < 0 ? icon_block(back, back_size, b.icon_id)
                                         : nullptr;
      if (want == nullptr || got == nullptr || memcmp(want, got, ICON_SIZE) != 0)
        abort();
    } else if (a.icon_id != b.icon_id) {
      abort();
    }
  }
  return 0;
}
