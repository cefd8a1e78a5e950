/* GET's check that each entry it writes comes back: the line it wrote is
   read and built again with SET's own rules, on a replay state of its own,
   and the result compared with the record it came from. */
#ifndef KIVRO_READ_BACK_H
#define KIVRO_READ_BACK_H

#include "system/compiler.h"

#include "formats/entry_record.h"

/* What became of an entry's own icon when its line was written. */
#define ICON_FATE_NONE 0     /* the entry shows no icon of its own */
#define ICON_FATE_NAMED 1    /* the line names the icon file GET writes */
#define ICON_FATE_NO_ROOM 2  /* a 23rd distinct icon number: no file */
#define ICON_FATE_NO_SPACE 3 /* the path leaves no room for the file's name */

/* Room for the longest reason, its NUL included. */
#define READ_BACK_REASON_SIZE 96

/* Compares `orig`, the record as the data file holds it, with `back`, what
   SET builds from its line. `back_icon` is the icon number (in the data
   file GET read) whose image the file named on the line holds, 0 when the
   line names none of GET's icon files. Returns 1 when the entry comes
   back; otherwise writes a short reason into `why`
   (READ_BACK_REASON_SIZE bytes) and returns 0. */
int reads_back(const struct entry_record *orig,
               const struct entry_record *back, int back_icon, int fate,
               char *why);

#endif
