/* The file objects a run's handles name (the files in the making, the
   text streams read and written) lie in slots of a few per kind; one
   table says which are taken, whatever their kind. It is the process's,
   as the objects are: files_reset is its one reset, made at the start of
   every run, so that what an earlier run of the process left taken is
   free again. */
#ifndef KIVRO_FILE_SLOTS_H
#define KIVRO_FILE_SLOTS_H

#include "system/system.h"

/* Files in the making one run names: SET's data file, its backup and its
   two lists. */
#define TEMP_FILES 4
/* Each kind's first slot in the table. */
#define SLOTS_TEMP 0
#define SLOTS_IN (SLOTS_TEMP + TEMP_FILES)
#define SLOTS_OUT (SLOTS_IN + TEXTS_IN)
#define SLOTS (SLOTS_OUT + TEXTS_OUT)

/* Whether each slot is taken; the slot's owner sets it free. */
extern char slot_used[SLOTS];

/* Takes the first free slot of the `n` from `first` on: returns its
   number among them, -1 when all of them are taken. */
int slot_take(int first, int n);

/* Every slot free: the state at the start of a run. kivro_main calls it
   once, before anything of the run. */
void files_reset(void);

#endif
