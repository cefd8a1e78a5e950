/* The tool's messages: every line goes to standard output through
   out_printf, buffered and checked when flushed, so that a run whose
   messages were lost (a full disk behind a redirection) does not end with
   success; every line that carries an error number through
   report_failure, in its one form. */
#ifndef KIVRO_MESSAGES_H
#define KIVRO_MESSAGES_H

#include "system/system.h"

/* Prints like printf (text_format.h), each byte as shown_byte shows it. */
void out_printf(const char *fmt, ...) SYS_PRINTF(1, 2);

/* How a message shows a byte: a control byte (below 20h but the line
   end, 7Fh, 80h to 9Fh) as '?', every other byte as it stands. */
char shown_byte(char c);

/* Writes out what is buffered. Returns 0 or the first error number met. */
int out_flush(void);

/* Drops what is buffered and forgets any error and break told: the state
   at the start. kivro_main calls it as each run starts. */
void out_reset(void);

/* The failure line: `what_fmt` formatted with the arguments, then
   "errno=%d (%s)\n" with `err` and its text (status_text). `what_fmt`
   carries its own separator before "errno" (", " almost always). It
   begins a line of its own: a line left open (the first half of a
   summary) is ended first. Returns `err`. */
int report_failure(int err, const char *what_fmt, ...) SYS_PRINTF(2, 3);
/* While set, report_failure prints nothing and only returns `err`: for a
   step the run takes again where it goes on, to tell its failures then. */
extern int report_quiet;

/* The text of the status `err` (status.h), as every edition prints it:
   Linux's text for the number; "Unknown error" for a number on no list. */
const char *status_text(int err);

/* After a failure on the DOS folder `dos` or in it: when the folder that
   is its drive does not exist, or on a drive that is there `dos` itself
   does not, says so, naming the folder the system tried, so that a
   mistyped setting or a missing folder shows for what it is. */
void report_missing_folder(const char *dos);

/* After `file`, a name without a folder, was not found: names the folder
   it was looked for in, the current one, as the system names it. */
void report_looked_in(const char *file);

/* At a safe point: 0, or EINTR after its message when the user asked the
   run to stop ("kivro: stopped by Ctrl-Break, errno=4 (...)", named as
   sys_break_name names it). */
int check_break(void);

/* True once check_break has stopped the run. */
int stopped_by_break(void);

/* When APPMGR.DAT is missing (`dat_absent`: the run's open of it found
   nothing) but APPMGR.TMP is there, a whole data file (a SET cut off between its two renames, where DOS cannot rename over a
   file), says what happened and what to do. A half-written APPMGR.TMP
   gets no word. */
void report_interrupted_set(int dat_absent);

#endif
