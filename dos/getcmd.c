/* The GET command, cvtap: the records of C:\_DAT\APPMGR.DAT appended to
   KIVRO.CFG as entry lines, and the icons they use written to
   icon00.icn, icon01.icn, ... */
#include <string.h>

#include "kivro.h"

/* Appends the entries of the data file to the text configuration and saves the icons they use as
   files. cvtap opens both files and hands one get_run down; convert_entries reads the header,
   prepares the end of the configuration, converts the entries in file order and then writes the
   icons. Naming a new icon moves the data file's position, so it is put back before the next entry
   is read. Each line is also parsed again, to warn of entries that would come back different.
   After a failure restore_cfg works on the configuration before cvtap closes the files. */
static const char CFG_FILE[] = "KIVRO.CFG";
static const char DAT_FILE[] = "C:\\_DAT\\APPMGR.DAT";
#define ICON_FILE_LAST 9999

/* What one GET run holds; cvtap owns it and hands it down. */
struct get_run {
  struct record ebuff;
  unsigned char header[HEADER_SIZE];
  /* Slot k pairs the negative icon id of a record with the number in its file's name; the first
     icon_count slots of both arrays are in use. */
  int icon_number[ICON_MAX];
  int icon_file[ICON_MAX];
  int icon_count, rom_count, exm_count;
  struct builder replay;
  /* Why entry k would not read back the same; an empty text means no warning. */
  char read_back[ENTRY_MAX][72];
  unsigned char icon_buf[ICON_SIZE];
  struct text_in cfg_in;
  struct text_out cfg_out;
  int cfg_fd, data_fd;
  int created, appending, ctrl_z;
  /* The size before any change, a trailing Ctrl-Z included: restore_cfg needs it. */
  long size;
  unsigned long entry_lines;
};

static void icon_file_name(int n, char *file) {
  k_format(file, 16, "icon%02d.icn", n);
}

/* Reads `n` bytes of the data file; a failed read and a file that ends
   first are told apart. */
static int read_block(int fd, void *buf, unsigned n, const char *routine,
                      const char *what, const char *inside) {
  /* A negative `got` marks a failed read; otherwise it is the count of bytes that arrived before
     the end. */
  int got = 0, err = k_read_exact(fd, buf, n, &got);
  if (err != 0 && got < 0)
    return report_failure(err, "%s: could not read %s, ", routine, what);
  if (err != 0)
    return report_failure(err, "%s: APPMGR.DAT ends inside %s, %dbytes read, ",
                          routine, inside, got);
  return 0;
}

static int find_icon_slot(struct get_run *run, int number) {
  int k;
  for (k = 0; k < run->icon_count; ++k)
    if (run->icon_number[k] == number) return k;
  return -1;
}

static int icon_file_slot(struct get_run *run, const char *name) {
  char file[16];
  int k;
  for (k = 0; k < run->icon_count; ++k) {
    icon_file_name(run->icon_file[k], file);
    if (strcmp(name, file) == 0) return k;
  }
  return -1;
}

/* Whether icon file `name` may take `image` (0 when not known): absent, or
   holding exactly that image. A folder or a device is no place for it. */
static int look_at_icon_file(const char *name, const unsigned char *image,
                             int *free) {
  /* One byte more than an icon, so that a longer file gives ICON_SIZE + 1 and cannot pass for the
     same image. */
  static unsigned char held[ICON_SIZE + 1];
  unsigned attr;
  int fd, err, got = 0;
  *free = 0;
  err = k_open(name, OPEN_READ, &fd);
  if (err != 0) {
    *free = err == K_ENOENT;
    /* These are answers, not failures: a missing file leaves the name free, while a device or a
       folder sends the caller on to the next number. */
    if (err == K_ENOENT || err == K_EINVAL ||
        (err == K_EACCES && k_attributes(name, &attr) == 0 && (attr & ATTR_FOLDER)))
      return 0;
    return report_failure(err, "convert_entry: could not look at %s, ", name);
  }
  /* A file of exactly one icon ends before the extra byte, so an error is expected here; only a
     negative `got` means the read failed. */
  err = k_read_exact(fd, held, ICON_SIZE + 1, &got);
  (void)k_close(fd); /* only read */
  if (got < 0)
    return report_failure(err, "convert_entry: could not look at %s, ", name);
  *free = image != 0 && got == ICON_SIZE && memcmp(held, image, ICON_SIZE) == 0;
  return 0;
}

/* Adds the icon's file name to `path`. An icon seen before keeps its slot and file; a new one gets
   the next usable number. Lack of room is told in `fate` with a return of 0, so the entry is still
   written, without the name. */
static int name_icon_file(struct get_run *run, int index, char *path, int *fate) {
  static unsigned char image[ICON_SIZE];
  char file[16];
  int number = run->ebuff.icon_id, k = find_icon_slot(run, number), err, known;
  /* Ids count down from -1: -1 is block 0, -2 is block 1. The long keeps the negation of -32768
     from overflowing a 16-bit int. */
  long block = -(long)number - 1;
  if (k < 0) {
    int n = -1, from, free;
    if (run->icon_count < ICON_MAX) {
      /* Starting behind the last number given keeps two icons of this run from sharing a file,
         even though none is written yet. */
      from = run->icon_count == 0 ? 0 : run->icon_file[run->icon_count - 1] + 1;
      /* When the image cannot be read, no existing file can be compared with it, and only an
         absent name will do. */
      known = k_seek(run->data_fd, ICON_AREA_OFFSET + block * ICON_SIZE, 0, 0) == 0 &&
              k_read_exact(run->data_fd, image, ICON_SIZE, 0) == 0;
      /* Back to the entry after this one, since convert_entry reads on from the current position:
         for index 0 that is the header plus one entry. */
      err = k_seek(run->data_fd, HEADER_SIZE + (long)(index + 1) * ENTRY_SIZE, 0, 0);
      if (err != 0)
        return report_failure(err, "convert_entry: could not lseek APPMGR.DAT, ");
      for (n = from; n <= ICON_FILE_LAST; ++n) {
        icon_file_name(n, file);
        err = look_at_icon_file(file, known ? image : 0, &free);
        if (err != 0) return err;
        if (free) break;
      }
      if (n > ICON_FILE_LAST) n = -1;
    }
    if (n < 0) {
      out_printf("convert_entry: no room for icon %d, no icon file named\n", number);
      *fate = FATE_NO_ROOM;
      return 0;
    }
    /* The slot is taken before the path is measured, so the icon is saved even when its name does
       not fit in the entry. */
    k = run->icon_count++;
    run->icon_number[k] = number;
    run->icon_file[k] = n;
  }
  icon_file_name(run->icon_file[k], file);
  /* convert_entry ended `path` with a NUL inside PATH_SIZE, so the subtraction cannot wrap.
     "icon00.icn" asks for 13 free characters: with 63 usable, a path of 50 passes and one of 51
     does not. */
  if (PATH_SIZE - 1 - strlen(path) < strlen(file) + 3) {
    out_printf("convert_entry: insufficient space remained for %s\n", file);
    *fate = FATE_NO_SPACE;
    return 0;
  }
  strcat(path, " ");
  strcat(path, file);
  *fate = FATE_NAMED;
  return 0;
}

static void check_read_back(struct get_run *run, int index,
                            const struct record *orig, const char *line,
                            int n, int fate) {
  struct fields f;
  struct record back;
  struct notes notes;
  char *why = run->read_back[index];
  int back_icon = 0, k;
  why[0] = '\0';
  if (parse_entry_line((const unsigned char *)line, (unsigned)(n - 1), 1, &f) !=
      LINE_ENTRY) {
    k_format(why, sizeof run->read_back[index], "its line is no entry line");
    return;
  }
  /* The replay builder carries its icon table from entry to entry, so the lines must come here in
     the order they are written. */
  build_entry(&f, &run->replay, &back, &notes);
  if (back.icon_id < 0) {
    /* The rebuilt id counts in the replay's own table. Its file name leads back to the slot, and
       so to the id the data file used; 0 stands for a name this run did not give. */
    k = icon_file_slot(run, run->replay.icon_table[-back.icon_id - 1]);
    back_icon = k < 0 ? 0 : run->icon_number[k];
  }
  (void)reads_back(orig, &back, back_icon, fate, why, sizeof run->read_back[index]);
}

static int convert_entry(struct get_run *run, int index) {
  unsigned char bytes[ENTRY_SIZE];
  char inside[16], path[PATH_SIZE], line[160];
  struct record orig;
  struct record *e = &run->ebuff;
  const struct rom_row *row;
  int err, fate = FATE_NONE, n;
  unsigned i;
  k_format(inside, sizeof inside, "entry %d", index);
  err = read_block(run->data_fd, bytes, ENTRY_SIZE, "convert_entry",
                   "APPMGR.DAT entry", inside);
  if (err != 0) return err;
  /* `orig` keeps the bytes as read for the later comparison; the copy in ebuff gets its texts cut
     to valid strings for formatting. */
  decode_entry(bytes, &orig);
  *e = orig;
  e->name[NAME_SIZE - 1] = '\0';
  e->path[PATH_SIZE - 1] = '\0';
  e->comment[COMMENT_SIZE - 1] = '\0';
  memcpy(path, e->path, PATH_SIZE);
  if (e->category < CATEGORY_OWN_ICON) {
    ++run->rom_count;
    row = find_rom_by_id(e->app_id);
    if (row != 0) {
      /* A built-in application is written by its key in capitals instead of its path: "cc:mail"
         becomes "CC:MAIL", the colon unchanged. */
      for (i = 0; row->key[i]; ++i)
        path[i] = row->key[i] >= 'a' && row->key[i] <= 'z' ? (char)(row->key[i] - 32)
                                                           : row->key[i];
      path[i] = '\0';
    }
  } else {
    if (e->flags & FLAG_EXM_LOW) ++run->exm_count;
    if (e->icon_id < 0) {
      err = name_icon_file(run, index, path, &fate);
      if (err != 0) return err;
    }
  }
  /* S wins when both flags are set, as the line has one option column. */
  n = format_entry_line(line, e->code,
                        (e->flags & FLAG_S) ? 'S' : (e->flags & FLAG_P) ? 'P' : ' ',
                        e->name, path, e->comment);
  err = text_write(&run->cfg_out, line, (unsigned)n);
  if (err != 0) return report_failure(err, "convert_entry: could not write KIVRO.CFG, ");
  check_read_back(run, index, &orig, line, n, fate);
  return 0;
}

static int save_icon(struct get_run *run, int k) {
  char file[16], inside[24];
  long block = -(long)run->icon_number[k] - 1;
  int err = k_seek(run->data_fd, ICON_AREA_OFFSET + block * ICON_SIZE, 0, 0), fd;
  if (err != 0) return report_failure(err, "save_icon: could not lseek APPMGR.DAT, ");
  k_format(inside, sizeof inside, "icon block %d", (int)block);
  err = read_block(run->data_fd, run->icon_buf, ICON_SIZE, "save_icon", "ICON entry",
                   inside);
  if (err != 0) return err;
  icon_file_name(run->icon_file[k], file);
  err = k_create_new(file, &fd);
  if (err != 0) return report_failure(err, "save_icon: could not create %s, ", file);
  err = k_write(fd, run->icon_buf, ICON_SIZE);
  if (err != 0) {
    (void)report_failure(err, "save_icon: could not write ICON, %dbytes wrote, ", -1);
    (void)k_close(fd);
    return err;
  }
  /* The close can still report a failed write, so its result counts. */
  err = k_close(fd);
  if (err != 0)
    return report_failure(err, "save_icon: could not close iconfile(%s), ", file);
  return 0;
}

/* Counts the entry lines KIVRO.CFG holds already, read as SET reads it. */
static int count_entry_lines(struct get_run *run) {
  unsigned char kept[ENTRY_LINE_LENGTH];
  unsigned length;
  int line_end;
  struct fields f;
  text_start(&run->cfg_in, run->cfg_fd);
  while (text_read_line(&run->cfg_in, kept, sizeof kept, &length, &line_end))
    if (parse_entry_line(kept, length, line_end, &f) == LINE_ENTRY)
      ++run->entry_lines;
  if (run->cfg_in.error != 0)
    return report_failure(run->cfg_in.error, "cvtap: could not read KIVRO.CFG, ");
  return 0;
}

/* Before the first line: a trailing Ctrl-Z goes, and a last line without
   its line end gets one. */
static int prepare_append(struct get_run *run) {
  unsigned char last = 0;
  int err = k_seek(run->cfg_fd, 0L, 2, &run->size);
  if (err != 0 || run->size == 0) return err;
  err = k_seek(run->cfg_fd, run->size - 1, 0, 0);
  if (err == 0) err = k_read_exact(run->cfg_fd, &last, 1, 0);
  if (err != 0) return err;
  /* With 100 bytes and a Ctrl-Z at offset 99, the file is cut to 99 and the byte at 98 then
     decides about the line end. */
  if (last == CTRL_Z) {
    err = k_seek(run->cfg_fd, run->size - 1, 0, 0);
    if (err == 0) err = k_truncate_here(run->cfg_fd);
    if (err != 0) return err;
    run->ctrl_z = 1;
    /* The Ctrl-Z was the whole file: nothing stands before it to read, and the position is already
       at the end. */
    if (run->size == 1) return 0;
    err = k_seek(run->cfg_fd, run->size - 2, 0, 0);
    if (err == 0) err = k_read_exact(run->cfg_fd, &last, 1, 0);
    if (err != 0) return err;
  }
  /* Reading the last byte may have left the position elsewhere; the appends must start at the end. */
  err = k_seek(run->cfg_fd, 0L, 2, 0);
  if (err == 0 && last != '\n') err = text_write(&run->cfg_out, "\n", 1);
  return err;
}

static int convert_entries(struct get_run *run) {
  /* The header is read before KIVRO.CFG is touched, so a bad data file leaves nothing to undo. */
  int err = read_block(run->data_fd, run->header, HEADER_SIZE, "read_header",
                       "APPMGR.DAT", "its header"), k, count;
  if (err != 0) return err;
  /* Set before the first change, so that a failure halfway through the preparation is undone too. */
  run->appending = 1;
  text_out_start(&run->cfg_out, run->cfg_fd);
  err = prepare_append(run);
  if (err == 0) err = text_write(&run->cfg_out, HEADING_LINE, (unsigned)strlen(HEADING_LINE));
  if (err != 0) return report_failure(err, "cvtap: could not write KIVRO.CFG, ");
  count = run->header[2];
  if (count > ENTRY_MAX) {
    out_printf("cvtap: APPMGR.DAT claims %d entries, only %d read\n", count, ENTRY_MAX);
    count = ENTRY_MAX;
  }
  for (k = 0; k < count; ++k) {
    err = convert_entry(run, k);
    if (err != 0) return err;
  }
  out_printf("%d entries (ROM:%d+EXM:%d+DOS:%d) appended, ", count, run->rom_count,
             run->exm_count, count - run->rom_count - run->exm_count);
  /* Icons wait until all entries are read: save_icon moves the data file's position and does not
     put it back. */
  for (k = 0; k < run->icon_count; ++k) {
    err = save_icon(run, k);
    if (err != 0) return err;
  }
  out_printf("%d icons generated\n", run->icon_count);
  if (run->entry_lines > 0)
    out_printf("cvtap: KIVRO.CFG already held %lu entry lines: SET reads from "
               "the top, so remove the older block first\n",
               run->entry_lines);
  /* Entries are numbered from 1 here, but from 0 in the read errors of convert_entry. */
  for (k = 0; k < count; ++k)
    if (run->read_back[k][0] != '\0')
      out_printf("cvtap: entry %d will not read back the same: %s\n", k + 1,
                 run->read_back[k]);
  /* The last lines may still be in the buffer, so success is known only after this flush. */
  return text_flush(&run->cfg_out) != 0
             ? report_failure(run->cfg_out.error, "cvtap: could not write KIVRO.CFG, ")
             : 0;
}

/* A failed GET leaves KIVRO.CFG as it found it. */
static void restore_cfg(struct get_run *run) {
  static const unsigned char end = CTRL_Z;
  if (run->created) {
    (void)k_close(run->cfg_fd);
    /* Tells cvtap that the handle is closed already. */
    run->cfg_fd = -1;
    (void)k_unlink(CFG_FILE);
    return;
  }
  if (!run->appending) return;
  /* Each step runs only if the one before it worked, so nothing is cut at a wrong position. With
     size 100 and a Ctrl-Z removed, the file is cut to 99 and the mark written back makes it 100. */
  if (k_seek(run->cfg_fd, run->ctrl_z ? run->size - 1 : run->size, 0, 0) != 0 ||
      k_truncate_here(run->cfg_fd) != 0 ||
      (run->ctrl_z && k_write(run->cfg_fd, &end, 1) != 0))
    (void)report_failure(K_EIO, "cvtap: could not cut KIVRO.CFG back, ");
}

/* Static, so that its tables and buffers take no stack; cvtap clears it at each start. */
static struct get_run run_of_get;

int cvtap(void) {
  struct get_run *run = &run_of_get;
  int err, close_err;
  memset(run, 0, sizeof *run);
  /* The memset left 0, which is a valid handle; -1 marks a file not open. */
  run->cfg_fd = run->data_fd = -1;
  builder_start(&run->replay);
  err = k_open(CFG_FILE, OPEN_UPDATE, &run->cfg_fd);
  /* Only a missing file is created; another error ends the run with nothing made. */
  if (err == K_ENOENT) {
    err = k_create_new(CFG_FILE, &run->cfg_fd);
    run->created = err == 0;
  }
  if (err != 0)
    return report_failure(err, "cvtap: could not open current KIVRO.CFG file, ");
  if (!run->created) err = count_entry_lines(run);
  if (err == 0) {
    err = k_open(DAT_FILE, OPEN_READ, &run->data_fd);
    if (err != 0) (void)report_failure(err, "cvtap: could not open APPMGR.DAT, ");
  }
  if (err == 0) err = convert_entries(run);
  /* Must come before the closes below, as it cuts the file through the open handle. */
  if (err != 0) restore_cfg(run);
  if (run->cfg_fd >= 0) {
    close_err = k_close(run->cfg_fd);
    /* An earlier error is kept; a failed close counts only when all else went well. */
    if (close_err != 0 && err == 0)
      err = report_failure(close_err, "cvtap: could not write KIVRO.CFG, ");
  }
  if (run->data_fd >= 0) {
    close_err = k_close(run->data_fd);
    if (close_err != 0 && err == 0)
      err = report_failure(close_err, "cvtap: could not close APPMGR.DAT, ");
  }
  return err;
}
