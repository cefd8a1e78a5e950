/* Locking a file the run opened by name, and checking after the wait that
   the name still leads to it: another run may have removed or replaced the
   file meanwhile, and a file held by a handle is not the one at its name
   then. Both text streams lock so. Where no other program runs meanwhile
   (DOS), the name leads to the file held, and the lock is all. */
#ifndef KIVRO_FILE_LOCK_H
#define KIVRO_FILE_LOCK_H

#include "system/system.h"

/* Waits for a lock on the whole file open as `*fd`: the run's alone when
   `alone` (other writers and readers wait), else shared with readers.
   Once it is held, the name `dos` (0: none to check) must lead to that
   file; where it leads to another, nothing has been read or written
   through the handle yet: it is closed, the name opened again (to read, or
   to update when `alone`) and that file locked, a few rounds, then
   KIVRO_ESTALE. `*fd` -1 is a file still to be made, which has nothing to
   lock; when `alone`, `*absent` says whether the last open found nothing
   at the name (`*fd` then -1). */
int file_lock(int *fd, const char *dos, int alone, int *absent);

/* Opens `dos` to update it as it is: `*absent` when nothing stands at the
   name (`*fd` -1), which is no failure. An open that failed for another
   reason (a drive not ready) is that failure. */
int file_open_update(const char *dos, int *fd, int *absent);

#endif
