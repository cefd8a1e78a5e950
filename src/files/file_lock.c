/* The lock and the recheck of the name after it. */
#include "files/file_lock.h"

/* Times a run opens its file again after finding, once locked, that the
   name leads to another file by then. */
#define LOCK_ROUNDS 8

int file_open_update(const char *dos, int *fd, int *absent) {
  int err = sys_open_update(dos, fd);
  *absent = err == KIVRO_ENOENT;
  return *absent ? 0 : err;
}

int file_lock(int *fd, const char *dos, int alone, int *absent) {
#ifdef OTHER_PROGRAMS
  int round, err, same;
  for (round = 0; round < LOCK_ROUNDS; ++round) {
    if (*fd < 0) return 0; /* made at the final write, locked then */
    same = 1;
    err = sys_lock_file(*fd, alone);
    if (err == 0 && dos != 0) err = sys_same_name(*fd, dos, &same);
    if (err != 0 || same) return err;
    (void)sys_close(*fd); /* nothing read or written yet */
    *fd = -1;
    err = alone ? file_open_update(dos, fd, absent) : sys_open(dos, fd);
    if (err != 0) return err;
  }
  return KIVRO_ESTALE;
#else
  /* No other program removes or replaces the file meanwhile: the name
     leads to the file held. */
  (void)dos;
  (void)absent;
  return *fd < 0 ? 0 : sys_lock_file(*fd, alone);
#endif
}
