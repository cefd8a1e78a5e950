/* Files in the making and the install order, over the system's plain
   calls; the capabilities of the system choose the order. The files lie
   in slots of the process (file_slots.h), all free again as each run
   starts (files_reset, called by kivro_main). */
#include <string.h>

#include "files/temp_file.h"

#include "files/file_slots.h"

#define TEMP_NONE 0
#define TEMP_MADE 1
#define TEMP_KEPT 2
#define TEMP_COMMITTED 3

struct temp_file {
  int fd, state;
  int flushed; /* its name on the disk: its folder flushed since it was made */
  const char *tmp, *final;
  /* The file at the final name, opened once to keep it: its handle (-1
     for none), whether it is a regular file, and the error of an open
     that failed for another reason than its absence. */
  int src_fd, src_file, src_err, src_absent;
  /* Nothing stands at the final name: the run's open found nothing there
     (where no other program can put a file there since). */
  int final_absent;
};

static struct temp_file temps[TEMP_FILES];

const char *const FINISH_WORDS[2] = {"write", "close"};

int temp_name(int *t, const char *tmp, const char *final) {
  REGISTER struct temp_file *file;
  if ((*t = slot_take(SLOTS_TEMP, TEMP_FILES)) < 0) return KIVRO_EMFILE;
  file = &temps[*t];
  memset(file, 0, sizeof *file); /* TEMP_NONE, nothing known yet */
  file->fd = file->src_fd = -1;
  file->tmp = tmp;
  file->final = final;
  return 0;
}

int file_create(const char *dos, int *fd) {
  int folder = 0;
  int err = sys_unlink(dos);
  *fd = -1;
  if (err == 0 || err == KIVRO_ENOENT) err = sys_create_new(dos, fd);
  /* A folder refuses the removal or the create with whatever number the
     system has for it (DOS: access denied, not found, or the name
     taken). */
  if (err != 0 && sys_is_folder(dos, &folder) == 0 && folder)
    err = KIVRO_EISDIR;
  return err;
}

int temp_create(int t, int mode_of, int *fd) {
  REGISTER struct temp_file *file = &temps[t];
  int err = file_create(file->tmp, &file->fd);
  file->flushed = 0;
  if (err == 0) file->state = TEMP_MADE;
  if (err == 0 && mode_of >= 0) err = sys_copy_mode(mode_of, file->fd);
  *fd = file->fd;
  return err;
}

int temp_open_kept(int t, const char *dos) {
  REGISTER struct temp_file *file = &temps[t];
  unsigned long names = 0;
  int err = sys_open(dos, &file->src_fd);
  file->src_absent = err == KIVRO_ENOENT;
  /* Nothing there, or no file (a device): nothing to keep. */
  if (err == KIVRO_ENOENT || err == KIVRO_ENOTDIR || err == KIVRO_EINVAL)
    return 0;
  if (err != 0) {
    file->src_err = err;
    return 0;
  }
  return sys_stat_fd(file->src_fd, &file->src_file, &names);
}

void temp_final_absent(int t, int absent) {
#ifdef OTHER_PROGRAMS
  absent = 0; /* another program may have put a file there since */
#endif
  temps[t].final_absent = absent;
}

int temp_kept_absent(int t) { return temps[t].src_absent; }

int temp_kept(int t, int *file) {
  *file = temps[t].src_fd < 0 || temps[t].src_file;
  return temps[t].src_file ? temps[t].src_fd : -1;
}

/* Lets the file kept go, before any name changes: some systems rename
   no file that is open. */
static void let_kept_go(REGISTER struct temp_file *file) {
  if (file->src_fd >= 0) (void)sys_close(file->src_fd); /* only read */
  file->src_fd = -1;
  file->src_file = 0;
}

int temp_finish(int t, int *step) {
  REGISTER struct temp_file *file = &temps[t];
  const int fd = file->fd;
  int err;
  *step = FINISH_WRITE;
  if (fd < 0) return 0; /* shown: written out and closed already */
  file->fd = -1;
  err = sys_flush(fd);
  if (err != 0) {
    (void)sys_close(fd); /* the failed flush is what counts */
    return err;
  }
  *step = FINISH_CLOSE;
  return sys_close(fd);
}

int temp_commit(int t) {
  REGISTER struct temp_file *file = &temps[t];
  int err = 0;
  /* A rename over no file: the old one goes just before the new one takes
     its name, where there is one. */
  if (!(sys_caps(file->final) & SYS_RENAME_REPLACES) && !file->final_absent) {
    err = sys_unlink(file->final);
    if (err == KIVRO_ENOENT) err = 0;
  }
  if (err == 0) err = sys_rename(file->tmp, file->final);
  if (err == 0) file->state = TEMP_COMMITTED;
  return err;
}

void temp_keep(int t) {
  if (t >= 0 && temps[t].state == TEMP_MADE) temps[t].state = TEMP_KEPT;
}

void temp_rollback(int t) {
  REGISTER struct temp_file *file = &temps[t];
  let_kept_go(file);
  if (file->fd >= 0) (void)sys_close(file->fd); /* its data goes with it */
  file->fd = -1;
  if (file->state == TEMP_MADE) (void)sys_unlink(file->tmp);
  slot_used[SLOTS_TEMP + t] = 0;
}

#ifdef SYS_FLUSH_ALL
int temp_flush_folder(int t) {
  int k, err;
  if (!(sys_caps(temps[t].final) & SYS_FOLDER_FLUSH)) return 0;
  err = sys_flush_folder(temps[t].final);
  /* Every folder is written out: the files in the making have their
     names on the disk now. */
  for (k = 0; err == 0 && k < TEMP_FILES; ++k)
    temps[k].flushed = temps[k].state != TEMP_NONE;
  return err;
}
#else
/* The length of the folder part of a DOS path, up to its last
   backslash. */
static unsigned folder_length(const char *dos) {
  unsigned n = 0, k;
  for (k = 0; dos[k] != '\0'; ++k)
    if (dos[k] == '\\') n = k;
  return n;
}

int temp_flush_folder(int t) {
  const char *final = temps[t].final;
  const unsigned n = folder_length(final);
  int k, err;
  if (!(sys_caps(final) & SYS_FOLDER_FLUSH)) return 0;
  err = sys_flush_folder(final);
  /* The files in the making beside it have their names on the disk now. */
  for (k = 0; err == 0 && k < TEMP_FILES; ++k)
    if (slot_used[SLOTS_TEMP + k] && folder_length(temps[k].final) == n &&
        strncmp(temps[k].final, final, n) == 0)
      temps[k].flushed = temps[k].state != TEMP_NONE;
  return err;
}
#endif

int temp_flush_name(int t) {
  /* A disk that writes a folder's changes in an order of its own until
     the folder is flushed would otherwise keep the removal alone. */
  if ((sys_caps(temps[t].final) & SYS_RENAME_REPLACES) || temps[t].flushed ||
      temps[t].final_absent)
    return 0;
  return temp_flush_folder(t);
}

/* Where the system's capabilities are known when it is built, the order
   they rule out is left out. */
#if !defined(SYS_CAPS_KNOWN) || (SYS_CAPS_KNOWN & SYS_RENAME_REPLACES)
#define IN_PLACE_ORDER 1
#endif
#if !defined(SYS_CAPS_KNOWN) || !(SYS_CAPS_KNOWN & SYS_RENAME_REPLACES)
#define ASIDE_ORDER 1
#endif

#ifdef IN_PLACE_ORDER
/* Copies the data file, open as `in_fd`, to the backup in the making,
   with its permission bits, and writes it to the disk: where the system
   has no second names, or the data file may not have one. */
static int copy_data_file(int in_fd, int backup, int *step) {
  static unsigned char block[COPY_BLOCK];
  unsigned got = 0;
  int what = FINISH_WRITE;
  int fd = -1;
  int err;
  *step = STEP_READ;
  err = sys_seek(in_fd, 0UL);
  if (err != 0) return err;
  *step = STEP_CREATE;
  err = temp_create(backup, in_fd, &fd);
  while (err == 0) {
    *step = STEP_READ;
    err = sys_read(in_fd, block, sizeof block, &got);
    if (err != 0 || got == 0) break;
    *step = STEP_WRITE;
    err = sys_write(fd, block, got);
  }
  if (err != 0) return err;
  err = temp_finish(backup, &what);
  *step = what == FINISH_CLOSE ? STEP_CLOSE : STEP_WRITE;
  return err;
}

/* The backup in the making under APPMGR.BKT: a second name of the data
   file the run holds open, checked to be that file, else a copy read
   through its handle. `*kept` is 0 when the run found no data file to
   keep. */
static int make_backup(REGISTER struct temp_file *data,
                       REGISTER struct temp_file *bak, int backup, int *step,
                       int *kept) {
  int err, same = 0;
  *kept = 1;
  if (bak->src_fd < 0 && bak->src_err == 0) {
    *kept = 0; /* none when it was opened */
    return 0;
  }
  err = sys_caps(data->final) & SYS_HARD_LINKS
            ? sys_link(data->final, bak->tmp)
            : KIVRO_ENOSYS;
  if (err == 0) bak->state = TEMP_MADE;
  /* The name may lead to another file than the one opened by now: the
     one opened is kept. Without a handle there is nothing to check. */
  if (err == 0 && bak->src_fd >= 0) {
    err = sys_same_name(bak->src_fd, bak->tmp, &same);
    if (err == 0 && !same) {
      err = sys_unlink(bak->tmp);
      if (err == 0) err = KIVRO_ENOSYS;
    }
  }
  /* No second name here, or none for this data file: a copy. */
  if (err == KIVRO_ENOSYS && bak->src_fd < 0) {
    *step = STEP_READ;
    return bak->src_err;
  }
  if (err == KIVRO_ENOSYS) err = copy_data_file(bak->src_fd, backup, step);
  return err;
}

/* Where a rename replaces a file: the data file stays in place, its
   backup a second name for it (or a copy) under APPMGR.BKT, which one
   rename puts over APPMGR.BAK; the folder is written to the disk, so that
   the backup's name is there before the data file changes. */
static int keep_in_place(REGISTER struct temp_file *data, int backup,
                         int *step) {
  REGISTER struct temp_file *bak = &temps[backup];
  int err, kept = 1;
  *step = STEP_KEEP;
  err = sys_unlink(bak->tmp);
  if (err == KIVRO_ENOENT) err = 0;
  if (err == 0) err = make_backup(data, bak, backup, step, &kept);
  let_kept_go(bak);
  if (err != 0 || !kept) return err;
  *step = STEP_REPLACE;
  err = temp_commit(backup);
  if (err != 0) return err;
  /* After a failed install APPMGR.BAK may be the data file itself: a
     rename of one of its names over another does nothing, and APPMGR.BKT
     stays. */
  err = sys_unlink(bak->tmp);
  if (err != 0 && err != KIVRO_ENOENT) return err;
  *step = STEP_FLUSH;
  return temp_flush_folder(backup);
}

#endif

#ifdef ASIDE_ORDER
/* Where a rename replaces no file: the older backup moves aside to
   APPMGR.BKT, the data file takes the backup's name, and the new one the
   data file's; the older backup goes once the new one is in place. A disk
   that keeps the changes to a folder (a write-behind cache) may write
   them in an order of its own until the folder is flushed: the folder is
   flushed before the first name changes, so that the files in the making
   stand under their names, and again before the new file takes the data
   file's name, so that the menu it replaces is the backup by then. At
   every moment the menu in place stands at APPMGR.DAT, or (between the two
   renames) at APPMGR.BAK with the new one, whole, at APPMGR.TMP; and the
   menu it replaces or the older one is kept. `*older` is 1 when the older
   backup stands aside. */
static int move_aside(REGISTER struct temp_file *data, int backup,
                      int *step, int *older) {
  REGISTER struct temp_file *bak = &temps[backup];
  int folder = 0;
  int err;
  *older = 0;
  let_kept_go(&temps[backup]);
  /* A folder at the backup's name is a backup that cannot be replaced:
     EISDIR, as where a rename replaces a file and refuses a folder. */
  *step = STEP_REPLACE;
  err = sys_is_folder(bak->final, &folder);
  if (err == 0 && folder) err = KIVRO_EISDIR;
  if (err != 0) return err;
  *step = STEP_FLUSH;
  err = temp_flush_folder(backup);
  if (err != 0) return err;
  /* What an earlier run left at APPMGR.BKT is no backup. */
  *step = STEP_REPLACE;
  err = sys_unlink(bak->tmp);
  if (err == 0 || err == KIVRO_ENOENT) err = sys_rename(bak->final, bak->tmp);
  *older = err == 0;
  if (err != 0 && err != KIVRO_ENOENT) return err;
  *step = STEP_KEEP;
  err = sys_rename(data->final, bak->final);
  if (err == 0) {
    *step = STEP_FLUSH;
    err = temp_flush_folder(backup);
    if (err == 0) return 0;
    (void)sys_rename(bak->final, data->final);
  }
  if (*older) (void)sys_rename(bak->tmp, bak->final);
  return err;
}
#endif

int temp_install(int data, int backup, int there, int *step) {
  REGISTER struct temp_file *file = &temps[data];
  const int replaces = (sys_caps(file->final) & SYS_RENAME_REPLACES) != 0;
  int older = 0;
  int err;
  if (there) {
#if defined(IN_PLACE_ORDER) && defined(ASIDE_ORDER)
    err = replaces ? keep_in_place(file, backup, step)
                   : move_aside(file, backup, step, &older);
#elif defined(IN_PLACE_ORDER)
    err = keep_in_place(file, backup, step);
#else
    err = move_aside(file, backup, step, &older);
#endif
    if (err != 0) return err;
  }
  let_kept_go(&temps[backup]);
  /* Where a rename replaces a file, APPMGR.DAT is at every moment the old
     file or the new one; elsewhere the name is free by now. */
  *step = STEP_RENAME;
  err = sys_rename(file->tmp, file->final);
  if (err != 0) {
    /* The data file back in its place, and the older backup in its. */
    if (there && !replaces) (void)sys_rename(temps[backup].final, file->final);
    if (older) (void)sys_rename(temps[backup].tmp, temps[backup].final);
    return err;
  }
  file->state = TEMP_COMMITTED;
  *step = STEP_DROP;
  return older ? sys_unlink(temps[backup].tmp) : 0;
}
