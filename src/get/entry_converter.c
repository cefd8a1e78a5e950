/* The entry converter, convert_entry: the records of APPMGR.DAT back into
   KIVRO.CFG entry lines, each read back with SET's rules; and the reads
   of the data file's header and slots, which tell a failed read from a
   file that ends too soon. */
#include <string.h>

#include "files/temp_file.h"
#include "files/text_in.h"
#include "files/text_out.h"
#include "formats/config_layout.h"
#include "formats/rom_table.h"
#include "formats/text_format.h"
#include "get/get_run.h"
#include "messages/messages.h"
#include "system/ascii_case.h"
#include "system/system.h"

int read_header(REGISTER struct get_run *run) {
  unsigned got = 0;
  int err = sys_read(run->data_fd, run->slots, sizeof run->slots, &got);
  run->data_at = err == 0 ? (unsigned long)got : NOT_AT;
  if (err != 0)
    return report_failure(err, "read_header: could not read APPMGR.DAT, ");
  run->held = got;
  if (got < HEADER_SIZE)
    return report_failure(KIVRO_EIO,
                          "read_header: APPMGR.DAT ends inside its "
                          "header, %ldbytes read, ",
                          (long)got);
  memcpy(run->header, run->slots, HEADER_SIZE);
  return 0;
}

static char option_of(unsigned flags) {
  if (flags & FLAG_S) return 'S';
  if (flags & FLAG_P) return 'P';
  return ' ';
}

/* The icon number whose image the file named by SET's icon slot for
   `icon_id` holds: GET writes file k from the block of its slot k's
   number. 0 when the name is none of GET's files. */
static int image_source(REGISTER const struct get_run *run, int icon_id) {
  int k;
  if (icon_id >= 0) return 0;
  k = icon_file_slot(run, run->replay.icon_table[-icon_id - 1]);
  return k < 0 ? 0 : run->icons[k].number;
}

/* Reads `line` back as SET does and keeps the reason when the entry
   `orig` would not come back from it. */
static void check_read_back(REGISTER struct get_run *run, int index,
                            const struct entry_record *orig,
                            const char *line, unsigned n, int fate) {
  struct entry_fields fields;
  struct entry_record back;
  struct build_notes notes;
  struct line_slips slips;
  char *why = run->read_back[index];
  why[0] = '\0';
  if (parse_entry_line((const unsigned char *)line, n - 1, 1, &fields) !=
      LINE_ENTRY) {
    (void)format_text(why, READ_BACK_REASON_SIZE, "its line is no entry line");
    return;
  }
  /* A line SET would build other than written stops the whole SET. */
  if (find_slips(&fields, &slips)) {
    (void)format_text(why, READ_BACK_REASON_SIZE,
                      fields.tab_column != 0
                          ? "its line holds a tab, so SET refuses the file"
                          : slips.path_shift != 0
                                ? "its path begins with a space, so SET "
                                  "refuses the file"
                                : "its line is out of its columns, so SET "
                                  "refuses the file");
    return;
  }
  build_entry(&fields, &run->replay, &back, &notes);
  (void)reads_back(orig, &back, image_source(run, back.icon_id), fate, why);
}

int convert_entry(REGISTER struct get_run *run, int index) {
  const unsigned long start = HEADER_SIZE + (unsigned long)index * ENTRY_SIZE;
  struct entry_record orig;
  REGISTER struct entry_record *e = &run->ebuff;
  char path[PATH_SIZE], line[ENTRY_LINE_MAX];
  int err, fate = ICON_FATE_NONE;
  unsigned n;
  if (run->held < start + ENTRY_SIZE)
    return report_failure(KIVRO_EIO,
                          "convert_entry: APPMGR.DAT ends inside entry "
                          "%d, %ldbytes read, ",
                          index,
                          run->held > start ? (long)(run->held - start) : 0L);
  decode_entry(run->slots + start, &orig);
  *e = orig;
  /* Whatever the file holds, no field is read past its size. */
  e->name[NAME_SIZE - 1] = '\0';
  e->path[PATH_SIZE - 1] = '\0';
  e->comment[COMMENT_SIZE - 1] = '\0';

  memcpy(path, e->path, PATH_SIZE);
  if (e->category < CATEGORY_OWN_ICON) {
    const struct rom_row *row = find_rom_by_id(e->app_id);
    ++run->rom_count;
    if (row != 0) {
      unsigned i;
      for (i = 0; row->key[i]; ++i) path[i] = ascii_upper(row->key[i]);
      path[i] = '\0';
    }
  } else {
    if (e->flags & FLAG_EXM_LOW) ++run->exm_count;
    if (e->icon_id < 0) {
      err = name_icon_file(run, path, &fate);
      if (err != 0) return err;
    }
  }

  n = format_entry_line(line, e->code, option_of(e->flags), e->name, path,
                        e->comment);
  err = text_write(run->cfg_out, line, n);
  if (err != 0)
    return report_failure(err, "convert_entry: could not write KIVRO.CFG, ");
  check_read_back(run, index, &orig, line, n, fate);
  return 0;
}

void print_read_back_report(REGISTER const struct get_run *run) {
  int k;
  for (k = 0; k < entry_count(run); ++k)
    if (run->read_back[k][0] != '\0')
      out_printf("cvtap: entry %d will not read back the same: %s\n", k + 1,
                 run->read_back[k]);
}
