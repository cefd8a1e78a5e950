/* Buffered standard output, the failure line and the missing drive. */
#include "messages/messages.h"

#include <stdarg.h>

#include "formats/file_names.h"
#include "formats/text_format.h"

/* Standard output is the process's own: its buffer and its first error
   belong to no run. */
static char out_buf[1024];
static unsigned out_len;
static int out_error;

int out_flush(void) {
  if (out_error == 0 && out_len > 0)
    out_error = sys_console_write(out_buf, out_len);
  out_len = 0;
  return out_error;
}

void out_reset(void) {
  out_len = 0;
  out_error = 0;
}

char shown_byte(char c) {
  const unsigned char u = (unsigned char)c;
  return (u < 0x20 && c != '\n') || u == 0x7F || (u >= 0x80 && u <= 0x9F)
             ? '?'
             : c;
}

/* The messages quote bytes of the user's files and names: none of them
   may reach the terminal as a control code. A failed flush is kept and
   shows at the final one. */
static void put_out(void *ctx, char c) {
  (void)ctx;
  if (out_len == sizeof out_buf) (void)out_flush();
  out_buf[out_len++] = shown_byte(c);
}

static void out_v(const char *fmt, va_list ap) {
  format_each(put_out, 0, fmt, ap);
}

void out_printf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  out_v(fmt, ap);
  va_end(ap);
}

int report_failure(int err, const char *what_fmt, ...) {
  va_list ap;
  va_start(ap, what_fmt);
  out_v(what_fmt, ap);
  va_end(ap);
  out_printf("errno=%d (%s)\n", err, sys_error_text(err));
  return err;
}

void report_missing_drive(const char *dos) {
  const char *folder = sys_missing_drive_folder(dos);
  char letter;
  if (folder == 0) return;
  letter = ascii_upper(dos[0]);
  out_printf("kivro: drive %c: is the folder %s, which does not exist "
             "(KIVRO_ROOT or KIVRO_DRIVE_%c)\n",
             letter, folder, letter);
}

void report_interrupted_set(void) {
  int dat = 1, tmp = 0;
  if (sys_exists(DAT_FILE, &dat) != 0 || dat) return;
  if (sys_exists(TMP_FILE, &tmp) != 0 || !tmp) return;
  out_printf("kivro: APPMGR.DAT is missing, but APPMGR.TMP holds the menu an "
             "interrupted SET built (APPMGR.BAK the one before it): rename "
             "APPMGR.TMP to APPMGR.DAT, or run SET again\n");
}

/* Whether check_break has stopped the run, for the end of the process. */
static int break_told;

int check_break(void) {
  if (!sys_interrupted()) return 0;
  break_told = 1;
  return report_failure(EINTR, "kivro: stopped by %s, ", sys_break_name());
}

int stopped_by_break(void) { return break_told; }
