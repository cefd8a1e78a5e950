// Naming and writing GET's icon files.
#include "get/icon_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "get/data_file_reader.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/failure.h"

namespace {

int find_icon_slot(const GetRun& run, int16_t number) {
  for (int k = 0; k < run.icon_count; ++k)
    if (run.icon_number[k] == number) return k;
  return -1;
}

// The image of icon number `number` (negative), read where the data file
// keeps it, in `image`; `*whole` tells whether all of it was read (a
// block that cannot be read is reported when its file is written). The
// file position is put back at record `next` after. Returns 0, or the
// error number (reported) when it cannot be put back.
int peek_icon_image(int fd, int16_t number, int next, uint8_t* image,
                    bool* whole) {
  const int64_t block = -static_cast<int64_t>(number) - 1;
  *whole = bin_seek(fd, ICON_AREA_OFFSET + block * ICON_SIZE) == 0 &&
           read_exact(fd, image, ICON_SIZE) == 0;
  int err = bin_seek(fd, static_cast<int64_t>(HEADER_SIZE) +
                             static_cast<int64_t>(next) * ENTRY_SIZE);
  if (err != 0)
    return report_failure(err, "convert_entry: could not lseek APPMGR.DAT, ");
  return 0;
}

// Whether icon file `name` may be written with `image` (nullptr when the
// image is not known): it is absent, or holds exactly that image already.
// A folder, or anything else that is no plain file, is no place for it.
// Returns 0 with `*free` set, or the error number of a failed look
// (reported), so that no file is taken for absent on a guess.
int look_at_icon_file(const char* name, const uint8_t* image, bool* free) {
  *free = false;
  int fd = -1;
  int err = dos_open(name, OPEN_READ_FILE, &fd);
  if (err != 0) {
    *free = err == ENOENT;
    // A host that opens no folder refuses it so.
    bool folder = false;
    if (err == ENOENT || err == EINVAL ||
        (err == EACCES && dos_is_folder(name, &folder) == 0 && folder))
      return 0;
    return report_failure(err, "convert_entry: could not look at %s, ", name);
  }
  uint8_t held[ICON_SIZE + 1];
  size_t got = 0;
  err = bin_read(fd, held, sizeof held, &got);
  (void)bin_close(fd);  // only read
  if (err == EISDIR) return 0;
  if (err != 0)
    return report_failure(err, "convert_entry: could not look at %s, ", name);
  *free = image != nullptr && got == ICON_SIZE &&
          memcmp(held, image, ICON_SIZE) == 0;
  return 0;
}

// Finds the number of the icon file for a new slot: the first from `from`
// on that is free for its image, so that no file the folder holds is
// written over; -1 when there is none up to the last four-digit number.
// Returns 0 with `*file` set, or the error number (reported).
int free_icon_file(int from, const uint8_t* image, int* file) {
  char name[ICON_FILE_NAME_SIZE];
  for (*file = from; *file <= ICON_FILE_LAST; ++*file) {
    icon_file_name(*file, name, sizeof name);
    bool free = false;
    int err = look_at_icon_file(name, image, &free);
    if (err != 0) return err;
    if (free) return 0;
  }
  *file = -1;
  return 0;
}

}  // namespace

void icon_file_name(int n, char* file, size_t cap) {
  snprintf(file, cap, "icon%02d.icn", n);
}

int icon_file_slot(const GetRun& run, const char* name) {
  char file[ICON_FILE_NAME_SIZE];
  for (int k = 0; k < run.icon_count; ++k) {
    icon_file_name(run.icon_file[k], file, sizeof file);
    if (strcmp(name, file) == 0) return k;
  }
  return -1;
}

int name_icon_file(GetRun& run, int index, char* path, IconFate* fate) {
  const int16_t number = run.ebuff.icon_id;
  int k = find_icon_slot(run, number);
  if (k < 0) {
    int file = -1;
    if (run.icon_count < ICON_MAX) {
      const int from =
          run.icon_count == 0 ? 0 : run.icon_file[run.icon_count - 1] + 1;
      uint8_t image[ICON_SIZE];
      bool known = false;
      int err = peek_icon_image(run.data_fd, number, index + 1, image, &known);
      if (err == 0) err = free_icon_file(from, known ? image : nullptr, &file);
      if (err != 0) return err;
    }
    if (file < 0) {
      out_printf("convert_entry: no room for icon %d, no icon file named\n",
                 number);
      *fate = IconFate::NO_ROOM;
      return 0;
    }
    k = run.icon_count;
    run.icon_number[k] = number;
    run.icon_file[k] = file;
    ++run.icon_count;
  }
  char file[ICON_FILE_NAME_SIZE];
  icon_file_name(run.icon_file[k], file, sizeof file);
  // The room the path column needs for an icon file of ten characters,
  // and one more for each further digit.
  if (PATH_SIZE - 1 - strlen(path) < strlen(file) + 3) {
    out_printf("convert_entry: insufficient space remained for %s\n", file);
    *fate = IconFate::NO_SPACE;
    return 0;
  }
  strcat(path, " ");
  strcat(path, file);
  *fate = IconFate::NAMED;
  return 0;
}

int save_icon(GetRun& run, int k) {
  const int64_t block = -static_cast<int64_t>(run.icon_number[k]) - 1;
  int err = bin_seek(run.data_fd, ICON_AREA_OFFSET + block * ICON_SIZE);
  if (err != 0) return report_failure(err, "save_icon: could not lseek APPMGR.DAT, ");
  char inside[32];
  snprintf(inside, sizeof inside, "icon block %d", static_cast<int>(block));
  err = read_block(run.data_fd, run.icon_buf.data(), ICON_SIZE, "save_icon",
                   "ICON entry", inside);
  if (err != 0) return err;
  char file[ICON_FILE_NAME_SIZE];
  icon_file_name(run.icon_file[k], file, sizeof file);
  int fd = -1;
  err = dos_open(file, OPEN_CREATE_NEW, &fd);
  if (err != 0) return report_failure(err, "save_icon: could not create %s, ", file);
  long put = 0;
  err = write_exact(fd, run.icon_buf.data(), ICON_SIZE, &put);
  if (err != 0) {
    (void)report_failure(err, "save_icon: could not write ICON, %ldbytes wrote, ",
                         put);
    (void)bin_close(fd);  // the failed write is what counts
    return err;
  }
  // A close that fails may have lost the data: not a success.
  err = bin_close(fd);
  if (err != 0)
    return report_failure(err, "save_icon: could not close iconfile(%s), ", file);
  return 0;
}
