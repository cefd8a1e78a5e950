/* GET's icon files, "icon%02d.icn": which file each icon of the data file
   goes to, never one that holds another image already, and the writing
   of them. Each icon block of the data file is read once, when its icon
   is first met. */
#include <string.h>

#include "files/temp_file.h"
#include "formats/text_format.h"
#include "get/get_run.h"
#include "messages/messages.h"
#include "system/system.h"

void icon_file_name(int n, char *file) {
  (void)format_text(file, ICON_FILE_NAME_SIZE, "icon%02d.icn", n);
}

int icon_file_slot(REGISTER const struct get_run *run, const char *name) {
  int k;
  for (k = 0; k < run->icon_count; ++k)
    if (strcmp(name, run->icons[k].name) == 0) return k;
  return -1;
}

static int find_icon_slot(REGISTER const struct get_run *run, int number) {
  int k;
  for (k = 0; k < run->icon_count; ++k)
    if (run->icons[k].number == number) return k;
  return -1;
}

static unsigned long block_of_icon(int number) {
  return (unsigned long)(-(long)number - 1);
}

/* Reads the image of icon number `number` (negative) into `slot`, where
   the data file keeps it; what fails is kept for save_icon to tell. The
   blocks are met in order as a rule: a seek only where the next read
   would begin elsewhere. */
static void read_icon_image(REGISTER struct get_run *run, int number,
                            struct icon_slot *slot) {
  const unsigned long at = ICON_AREA_OFFSET + block_of_icon(number) * ICON_SIZE;
  slot->got = 0;
  slot->read_err = slot->seek_err = 0;
  if (run->data_at != at) slot->seek_err = sys_seek(run->data_fd, at);
  run->data_at = NOT_AT;
  if (slot->seek_err == 0)
    slot->read_err = sys_read(run->data_fd, slot->image, ICON_SIZE,
                              &slot->got);
  if (slot->seek_err == 0 && slot->read_err == 0) run->data_at = at + slot->got;
}

/* Whether icon file `name` may be written with `image` (0 when the image
   is not known): it is absent (`*free_file` FREE_ABSENT), or holds
   exactly that image already (FREE_SAME). A folder, or anything else that
   is no plain file, is no place for it (0). Returns 0 with `*free_file`
   set, or the error number of a failed look (reported), so that no file
   is taken for absent on a guess. */
#define FREE_SAME 1
#define FREE_ABSENT 2
static int look_at_icon_file(const char *name, const unsigned char *image,
                             int *free_file) {
  unsigned char held[ICON_SIZE + 1];
  unsigned got = 0;
  int fd = -1;
  int err = sys_open(name, &fd);
  *free_file = 0;
  if (err == 0) {
    err = sys_read(fd, held, sizeof held, &got);
    (void)sys_close(fd); /* only read */
    if (err == 0)
      *free_file = image != 0 && got == ICON_SIZE &&
                           memcmp(held, image, ICON_SIZE) == 0
                       ? FREE_SAME
                       : 0;
  } else {
    *free_file = err == KIVRO_ENOENT ? FREE_ABSENT : 0;
    if (err == KIVRO_ENOENT || err == KIVRO_EINVAL) err = 0;
  }
  /* A folder: read (POSIX) or opened (Windows, DOS), it fails so. */
  if (err == 0 || err == KIVRO_EISDIR) return 0;
  return report_failure(err, "convert_entry: could not look at %s, ", name);
}

/* Finds the number of the icon file for a new slot: the first from
   `from` on that is free for its image, so that no file the folder holds
   is written over; -1 when there is none up to the last number. Returns 0
   with `*file` set, and `*absent` whether nothing stands at its name, or
   the error number (reported). */
static int free_icon_file(int from, const unsigned char *image, int *file,
                          int *absent) {
  char name[ICON_FILE_NAME_SIZE];
  int free_file = 0, err;
  for (*file = from; *file <= ICON_FILE_LAST; ++*file) {
    icon_file_name(*file, name);
    err = look_at_icon_file(name, image, &free_file);
    if (err != 0) return err;
    *absent = free_file == FREE_ABSENT;
    if (free_file) return 0;
  }
  *file = -1;
  return 0;
}

int name_icon_file(REGISTER struct get_run *run, char *path, int *fate) {
  const char *file;
  const int number = run->ebuff.icon_id;
  int k = find_icon_slot(run, number);
  if (k < 0) {
    int n = -1, err;
    if (run->icon_count < ICON_MAX) {
      struct icon_slot *slot = &run->icons[run->icon_count];
      const int from = run->icon_count == 0
                           ? 0
                           : run->icons[run->icon_count - 1].file + 1;
      read_icon_image(run, number, slot);
      err = free_icon_file(from,
                           slot->seek_err == 0 && slot->read_err == 0 &&
                                   slot->got == ICON_SIZE
                               ? slot->image
                               : 0,
                           &n, &slot->absent);
      if (err != 0) return err;
    }
    if (n < 0) {
      out_printf("convert_entry: no room for icon %d, no icon file named\n",
                 number);
      *fate = ICON_FATE_NO_ROOM;
      return 0;
    }
    k = run->icon_count++;
    run->icons[k].number = number;
    run->icons[k].file = n;
    icon_file_name(n, run->icons[k].name);
  }
  file = run->icons[k].name;
  /* The room the path column needs for an icon file of ten characters,
     and one more for each further digit. */
  if (PATH_SIZE - 1 - strlen(path) < strlen(file) + 3) {
    out_printf("convert_entry: insufficient space remained for %s\n", file);
    *fate = ICON_FATE_NO_SPACE;
    return 0;
  }
  strcat(path, " ");
  strcat(path, file);
  *fate = ICON_FATE_NAMED;
  return 0;
}

int save_icon(REGISTER struct get_run *run, int k) {
  REGISTER const struct icon_slot *slot = &run->icons[k];
  const char *file = slot->name;
  int fd = -1, err;
  if (slot->seek_err != 0)
    return report_failure(slot->seek_err, "save_icon: could not lseek "
                                          "APPMGR.DAT, ");
  if (slot->read_err != 0)
    return report_failure(slot->read_err, "save_icon: could not read ICON "
                                          "entry, ");
  if (slot->got < ICON_SIZE)
    return report_failure(KIVRO_EIO,
                          "save_icon: APPMGR.DAT ends inside icon block "
                          "%ld, %ldbytes read, ",
                          (long)block_of_icon(slot->number), (long)slot->got);
  /* A name found absent is made new, in one call; one that holds a file
     (the image already, or a link that leads nowhere) is replaced. */
  err = slot->absent ? sys_create_new(file, &fd) : KIVRO_EEXIST;
  if (err == KIVRO_EEXIST) err = file_create(file, &fd);
  if (err != 0)
    return report_failure(err, "save_icon: could not create %s, ", file);
  err = sys_write(fd, slot->image, ICON_SIZE);
  if (err != 0) {
    (void)report_failure(err, "save_icon: could not write ICON, %ldbytes "
                              "wrote, ",
                         -1L);
    (void)sys_close(fd); /* the failed write is what counts */
    return err;
  }
  /* A close that fails may have lost the data: not a success. */
  err = sys_close(fd);
  if (err != 0)
    return report_failure(err, "save_icon: could not close iconfile(%s), ",
                          file);
  return 0;
}
