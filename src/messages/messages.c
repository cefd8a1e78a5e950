/* Buffered standard output, the failure line and the missing drive. */
#include "messages/messages.h"

#include <stdarg.h>

#include "formats/entry_record.h"
#include "formats/file_names.h"
#include "formats/text_format.h"
#include "system/ascii_case.h"

/* Standard output is the process's own; its buffer, its first error and
   what is known of a break start anew with each run: out_reset, which
   kivro_main calls as the run starts. */
static char out_buf[1024];
static unsigned out_len;
static int out_error;
/* Whether the last byte put out ended a line: a failure line must begin
   one of its own, and the summary's first half leaves one open. */
static int out_line_ended = 1;
/* Whether check_break has stopped the run, for the end of the process. */
static int break_told;
int report_quiet;

int out_flush(void) {
  if (out_error == 0 && out_len > 0)
    out_error = sys_console_write(out_buf, out_len);
  out_len = 0;
  return out_error;
}

void out_reset(void) {
  out_len = 0;
  out_error = 0;
  out_line_ended = 1;
  report_quiet = 0;
  break_told = 0;
}

char shown_byte(char c) {
  const unsigned char u = (unsigned char)c;
  return (u < 0x20 && c != '\n') || u == 0x7F || (u >= 0x80 && u <= 0x9F)
             ? '?'
             : c;
}

/* The messages quote bytes of the user's files and names: none of them
   may reach the terminal as a control code. A line end is the console's
   (SYS_CONSOLE_CR). A failed flush is kept and shows at the final one. */
static void put_out(void *ctx, char c) {
  (void)ctx;
#if SYS_CONSOLE_CR
  if (out_len + 2 > sizeof out_buf) (void)out_flush();
  if (c == '\n') out_buf[out_len++] = '\r';
#else
  if (out_len == sizeof out_buf) (void)out_flush();
#endif
  out_buf[out_len++] = shown_byte(c);
  out_line_ended = c == '\n';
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
  if (report_quiet) return err;
  /* A line left open (the first half of a summary) is ended first, the
     blank after its comma dropped while it is still buffered (only a
     byte put in flushes the buffer). */
  if (!out_line_ended) {
    if (out_len > 0 && out_buf[out_len - 1] == ' ') --out_len;
    put_out(0, '\n');
  }
  va_start(ap, what_fmt);
  out_v(what_fmt, ap);
  va_end(ap);
  out_printf("errno=%d (%s)\n", err, status_text(err));
  return err;
}

/* Where the drives are folders, a missing one is named: the drive's own
   folder where that is absent (a mistyped setting), else the folder
   `dos` on a drive that is there. DOS's drives are its own, and its
   paths the user's. */
void report_missing_folder(const char *dos) {
#if SYS_DRIVE_SETTINGS
  const char letter = ascii_upper(dos[0]);
  char root[4];
  const char *folder;
  root[0] = dos[0];
  root[1] = ':';
  root[2] = '\\';
  root[3] = '\0';
  folder = sys_absent_path(root);
  if (folder != 0)
    out_printf("kivro: drive %c: is the folder %s, which does not exist "
               "(KIVRO_ROOT or KIVRO_DRIVE_%c)\n",
               letter, folder, letter);
  else if ((folder = sys_absent_path(dos)) != 0)
    out_printf("kivro: %s is the folder %s, which does not exist\n", dos,
               folder);
#else
  (void)dos;
#endif
}

void report_looked_in(const char *file) {
  const char *folder = sys_current_folder();
  if (folder != 0)
    out_printf("kivro: %s was looked for in %s\n", file, folder);
}

/* The largest data file SET writes: every icon slot used. */
#define DATA_FILE_MAX (ICON_AREA_OFFSET + (unsigned long)ICON_MAX * ICON_SIZE)

/* Whether `fd`, at its start, holds a whole data file as SET writes it:
   the header, the slots and the zero byte, then n icon blocks (at most
   22), at most 38 entries, and each entry's icon number the standard
   icon or one of the n blocks'. What a SET cut off while writing leaves,
   or any other file, is none. */
static int whole_data_file(int fd) {
  unsigned char block[ENTRY_SIZE];
  unsigned long size = 0;
  unsigned got = 0, count, k;
  int icon, blocks;
  do {
    if (sys_read(fd, block, sizeof block, &got) != 0) return 0;
    size += got;
  } while (got > 0 && size <= DATA_FILE_MAX);
  if (size < ICON_AREA_OFFSET || size > DATA_FILE_MAX ||
      (size - ICON_AREA_OFFSET) % ICON_SIZE != 0)
    return 0;
  blocks = (int)((size - ICON_AREA_OFFSET) / ICON_SIZE);
  if (sys_seek(fd, 0UL) != 0 ||
      sys_read(fd, block, HEADER_SIZE, &got) != 0 || got != HEADER_SIZE)
    return 0;
  count = block[HEADER_COUNT_OFFSET];
  if (count > ENTRY_MAX) return 0;
  for (k = 0; k < count; ++k) {
    if (sys_read(fd, block, ENTRY_SIZE, &got) != 0 || got != ENTRY_SIZE)
      return 0;
    icon = signed_word(get_word(block + OFF_ICON_ID));
    if (icon > 0 || icon < -blocks) return 0;
  }
  return 1;
}

void report_interrupted_set(int dat_absent) {
  int tmp = 0, fd = -1, whole;
  if (!dat_absent) return;
  if (sys_exists(TMP_FILE, &tmp) != 0 || !tmp) return;
  /* Only a whole menu may be renamed into place. */
  if (sys_open(TMP_FILE, &fd) != 0) return;
  whole = whole_data_file(fd);
  (void)sys_close(fd); /* only read */
  if (!whole) return;
  out_printf("kivro: APPMGR.DAT is missing, but APPMGR.TMP holds the menu an "
             "interrupted SET built (APPMGR.BAK the one before it): rename "
             "APPMGR.TMP to APPMGR.DAT, or run SET again\n");
}

int check_break(void) {
  if (!sys_interrupted()) return 0;
  break_told = 1;
  return report_failure(KIVRO_EINTR, "kivro: stopped by %s, ",
                        sys_break_name());
}

int stopped_by_break(void) { return break_told; }
