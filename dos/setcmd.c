/* The SET command, kivro: KIVRO.CFG and its icon files to a new
   C:\_DAT\APPMGR.DAT, the old one kept as APPMGR.BAK, and the EXM name
   lists. */
#include <string.h>

#include "kivro.h"

/* Builds the whole new data file and the EXM lists under temporary names, and renames them into
   place once everything is written, so a failure while building leaves the old files as they were.
   One set_run carries the handles, the rule state and the progress flags through each step. Lines
   are read, built into ebuff and written one at a time; the icon area follows, because the icon
   table is complete after the last entry. On failure, kivro uses the flags to decide which
   temporary files to remove. */
static const char CFG_FILE[] = "KIVRO.CFG";
static const char DAT_FILE[] = "C:\\_DAT\\APPMGR.DAT";
static const char TMP_FILE[] = "C:\\_DAT\\APPMGR.TMP";
static const char BAK_FILE[] = "C:\\_DAT\\APPMGR.BAK";
static const char LIST_A_FILE[] = "A:\\APNAME.LST";
static const char LIST_A_TMP[] = "A:\\APNAME.TMP";
static const char LIST_C_FILE[] = "C:\\_DAT\\APNAME.LST";
static const char LIST_C_TMP[] = "C:\\_DAT\\APNAME.TMP";
/* Opens the messages of put_list, which runs after the data file has been renamed, so that the
   user knows which part did succeed. */
static const char IN_PLACE[] = "kivro: the new APPMGR.DAT is in place, but could not ";

/* What one SET run holds; kivro owns it and hands it down. */
struct set_run {
  struct record ebuff;
  /* Byte 2 takes the number of entries; the other two stay zero. */
  unsigned char header[HEADER_SIZE];
  struct builder rules;
  unsigned long line_no;
  unsigned char icon_buf[ICON_SIZE];
  struct text_in cfg;
  /* -1 means not open. A handle closed along the way goes back to -1, so that the cleanup in kivro
     does not close it twice. */
  int cfg_fd, data_fd, list_a_fd, list_c_fd;
  struct text_out list_a, list_c;
  int with_list_a;
  /* Each is set once the temporary file exists and cleared once it has been renamed, so the
     cleanup removes nothing this run did not create. */
  int made_tmp, made_list_a, made_list_c;
  int installing, data_in_place;
  int entry_seen, second_block_said;
};

/* Drive C: goes to the C list; any other, or a path without a drive, goes to the A list. If the A
   list could not be created, a failed write is reported but does not stop the run. */
static int list_exm(struct set_run *run, const char *drive) {
  char line[128];
  int to_c = strcmp(drive, "C:") == 0, n, err;
  struct text_out *list = to_c ? &run->list_c : &run->list_a;
  /* The path is already in lower case: a:\tool.exm with code 1234 and name Tool gives
     "a:\tool.exm,1234,Tool". At most 63 + 4 + 14 characters, two commas and the newline fit easily
     in line. */
  n = k_format(line, sizeof line, "%s,%04X,%s\n", run->ebuff.path,
               run->ebuff.code, run->ebuff.name);
  err = text_write(list, line, (unsigned)n);
  if (err == 0) return 0;
  (void)report_failure(err, "set_ebuff: could not write APNAME.LST on %s-drive,",
                       drive);
  return !to_c && !run->with_list_a ? 0 : err;
}

/* Reads up to the next entry line, telling the lines on the way that the
   user may not have meant. Returns 0 when the file ends first. */
static int next_entry_line(struct set_run *run, struct fields *f) {
  unsigned char kept[ENTRY_LINE_LENGTH];
  unsigned length;
  int line_end, kind, i;
  char code[5];
  for (;;) {
    /* A read error ends the loop like the end of the file; write_entries tells them apart by
       cfg.error. */
    if (!text_read_line(&run->cfg, kept, sizeof kept, &length, &line_end))
      return 0;
    ++run->line_no;
    kind = parse_entry_line(kept, length, line_end, f);
    if (kind == LINE_ENTRY) {
      run->entry_seen = 1;
      return 1;
    }
    if (kind == LINE_MISTYPED) {
      /* code_text has no closing NUL and may hold NUL bytes; as '?' they keep all four places
         visible in the message. */
      for (i = 0; i < 4; ++i) code[i] = f->code_text[i] == '\0' ? '?' : f->code_text[i];
      code[4] = '\0';
      out_printf("CFG/line#%02lu: '%s' is not a code of four hex digits: "
                 "line ignored\n",
                 run->line_no, code);
    } else if (kind == LINE_HEADING && run->entry_seen &&
               !run->second_block_said) {
      /* Told once per run; headings before the first entry pass in silence. */
      run->second_block_said = 1;
      out_printf("CFG/line#%02lu: a second block begins here: its entries "
                 "follow those above\n",
                 run->line_no);
    }
  }
}

static int set_ebuff(struct set_run *run, int *list_err) {
  struct fields f;
  struct notes n;
  *list_err = 0;
  if (!next_entry_line(run, &f)) return 0;
  build_entry(&f, &run->rules, &run->ebuff, &n);
  /* The messages below do not drop the entry: it is still returned and written with the values
     build_entry settled on. */
  if (f.misplaced_column != 0)
    out_printf("CFG/line#%02lu: column %d holds '%c'(%02Xh), not a space: "
               "fields out of place\n",
               run->line_no, f.misplaced_column, f.misplaced,
               (unsigned)(unsigned char)f.misplaced);
  if (n.bad_option)
    out_printf("CFG/line#%02lu ERROR: value '%c'(%02Xh) for option column is "
               "not 'P'/'S'/' '\n",
               run->line_no, f.option, (unsigned)(unsigned char)f.option);
  if (n.no_icon_room)
    out_printf("CFG/line#%02lu: ICON room exhausted: reset to VAZAZA ICON\n",
               run->line_no);
  if (n.exm_used_up)
    out_printf("CFG/line#%02lu, MAX number of EXM entries already used: "
               "ignored\n",
               run->line_no);
  if (n.listed) *list_err = list_exm(run, n.list_drive);
  return 1;
}

static int write_ebuff(int fd, const struct record *e) {
  unsigned char bytes[ENTRY_SIZE];
  int err;
  encode_entry(e, bytes);
  err = k_write(fd, bytes, ENTRY_SIZE);
  if (err != 0) return report_failure(err, "write_ebuff: could not write APPMGR.TMP, ");
  return 0;
}

static int write_entries(struct set_run *run, int *written) {
  int list_err, err;
  *written = 0;
  for (;;) {
    /* Tested before the next line is parsed, so further lines use up no EXM number or icon slot.
       Any byte left in the file brings the message, even if no entry follows. */
    if (*written == ENTRY_MAX) {
      if (text_getc(&run->cfg) >= 0)
        out_printf("CFG/line#%02lu, MAX number of entries already used: "
                   "ignore further entries\n",
                   run->line_no);
      break;
    }
    if (!set_ebuff(run, &list_err)) break;
    /* Leaves before write_ebuff, so the entry whose list line failed is not written either. */
    if (list_err != 0) return list_err;
    err = write_ebuff(run->data_fd, &run->ebuff);
    if (err != 0) return err;
    ++*written;
  }
  if (run->cfg.error != 0)
    return report_failure(run->cfg.error, "kivro: could not read KIVRO.CFG, ");
  return 0;
}

/* The icon file's first 200 bytes to the data file; a file that cannot be
   read in full is told, and a zero block keeps the later ones in place. */
static int set_icon(struct set_run *run, const char *name) {
  int fd, err, got = 0;
  memset(run->icon_buf, 0, ICON_SIZE);
  err = k_open(name, OPEN_READ, &fd);
  if (err != 0) {
    (void)report_failure(err, "iconfile (%s) open fail, ", name);
  } else {
    err = k_read_exact(fd, run->icon_buf, ICON_SIZE, &got);
    /* A negative got means that the read itself failed and passes its error on; otherwise the
       message carries the count with error 0. Clearing the buffer again drops a partly read icon. */
    if (err != 0) {
      (void)report_failure(got < 0 ? err : 0,
                           "set_icon: could not read ICON, %dbytes read, ", got);
      memset(run->icon_buf, 0, ICON_SIZE);
    }
    err = k_close(fd);
    if (err != 0)
      (void)report_failure(err, "set_icon: could not close iconfile(%s), ", name);
  }
  /* Unlike trouble with the icon file, a failed write here ends the run, since the data file
     itself would be incomplete. */
  err = k_write(run->data_fd, run->icon_buf, ICON_SIZE);
  if (err != 0)
    return report_failure(err, "set_icon: could not write ICON, %dbytes wrote, ", -1);
  return 0;
}

static int write_icon_area(struct set_run *run) {
  static const unsigned char zero = 0;
  /* The offset is where a full table ends: 3 header bytes + 38 * 115 = 4373. Seeking there keeps
     the icon area in one place however few entries were written. */
  int err = k_seek(run->data_fd, ZERO_BYTE_OFFSET, 0, 0), k;
  if (err != 0) return report_failure(err, "kivro: could not lseek APPMGR.TMP, ");
  err = k_write(run->data_fd, &zero, 1);
  if (err != 0) return report_failure(err, "kivro: could not write APPMGR.TMP, ");
  for (k = 0; k < ICON_MAX; ++k) {
    /* Slots fill from the front, so the skipped ones are all at the end and slot k lands at 4374 +
       200 * k. Icon -3, slot 2, is at 4774. */
    if (run->rules.icon_table[k][0] == '\0') continue;
    err = set_icon(run, run->rules.icon_table[k]);
    if (err != 0) return err;
  }
  return 0;
}

/* A temporary list; a folder at the list's own name is refused. With
   `optional`, a drive that is not there (no card) is no error. */
static int create_list(const char *tmp, const char *list, int optional,
                       int *fd, int *made) {
  unsigned attr = 0;
  int err = k_attributes(list, &attr);
  /* Failing to get the attributes is no error here: usually the list does not exist yet. */
  if (err == 0 && (attr & ATTR_FOLDER)) err = K_EISDIR;
  else err = 0;
  if (err == 0) err = k_create_new(tmp, fd);
  /* made stays 0, which build_and_install takes over as with_list_a. */
  if (err == K_ENOENT && optional) return 0;
  if (err != 0) return report_failure(err, "kivro: could not create %s, ", list);
  *made = 1;
  return 0;
}

/* Closes the file even after a failed flush or commit, and returns the first error met. */
static int finish_list(int *fd, struct text_out *out, const char *drive) {
  int err = text_flush(out), more;
  if (err == 0) err = k_commit(*fd);
  more = k_close(*fd);
  *fd = -1;
  if (err == 0) err = more;
  if (err != 0)
    return report_failure(err, "kivro: could not write APNAME.LST on %s-drive,",
                          drive);
  return 0;
}

static int put_list(const char *tmp, const char *list, const char *drive) {
  int err = k_unlink(list);
  if (err == K_ENOENT) err = 0;
  if (err == 0) err = k_rename(tmp, list);
  if (err != 0)
    return report_failure(err, "%srename APNAME.TMP to APNAME.LST on %s-drive, ",
                          IN_PLACE, drive);
  return 0;
}

/* The old data file becomes the backup, the new one takes its name, then
   the lists take theirs. DOS renames over no file, so each old name goes
   just before its new file takes it. */
static int install(struct set_run *run) {
  unsigned attr;
  int err, there = k_attributes(DAT_FILE, &attr) == 0;
  if (there) {
    /* DOS removes no folder as a file: one at the backup's name is a
       backup that cannot be replaced. */
    err = k_attributes(BAK_FILE, &attr) == 0 && (attr & ATTR_FOLDER)
              ? K_EACCES
              : k_unlink(BAK_FILE);
    /* No backup yet is fine; any other failure stops here, with the old data file still under its
       own name. */
    if (err != 0 && err != K_ENOENT)
      return report_failure(err, "kivro: could not replace APPMGR.BAK, ");
    err = k_rename(DAT_FILE, BAK_FILE);
    if (err != 0)
      return report_failure(err, "kivro: could not keep APPMGR.DAT as APPMGR.BAK, ");
  }
  err = k_rename(TMP_FILE, DAT_FILE);
  if (err != 0) {
    /* The data file in place stays the data file. */
    if (there) (void)k_rename(BAK_FILE, DAT_FILE);
    return report_failure(err, "kivro: could not rename APPMGR.TMP to APPMGR.DAT, ");
  }
  /* The temporary name is gone, and from here on kivro must leave unrenamed lists on the disk.
     Both flags therefore have to be set before put_list can fail. */
  run->made_tmp = 0;
  run->data_in_place = 1;
  err = put_list(LIST_C_TMP, LIST_C_FILE, "C:");
  if (err != 0) return err;
  run->made_list_c = 0;
  if (run->with_list_a) {
    err = put_list(LIST_A_TMP, LIST_A_FILE, "A:");
    if (err != 0) return err;
    run->made_list_a = 0;
  }
  return 0;
}

static int build_and_install(struct set_run *run) {
  int err = k_open(CFG_FILE, OPEN_READ, &run->cfg_fd), written, rom, exm;
  if (err != 0)
    return report_failure(err, "kivro: could not open current KIVRO.CFG file, ");
  text_start(&run->cfg, run->cfg_fd);
  /* A UTF-8 mark is skipped and a UTF-16 one refused. This comes before any file is created, so a
     refused file leaves nothing to clean up. */
  if (!text_begins_with(&run->cfg, "\xEF\xBB\xBF", 3, 1) &&
      (text_begins_with(&run->cfg, "\xFF\xFE", 2, 0) ||
       text_begins_with(&run->cfg, "\xFE\xFF", 2, 0)))
    return report_failure(K_EINVAL, "kivro: KIVRO.CFG is UTF-16 text: save it "
                                    "as plain text, ");
  err = k_create_new(TMP_FILE, &run->data_fd);
  if (err != 0) return report_failure(err, "kivro: could not create APPMGR.TMP, ");
  run->made_tmp = 1;
  err = create_list(LIST_A_TMP, LIST_A_FILE, 1, &run->list_a_fd, &run->made_list_a);
  if (err != 0) return err;
  run->with_list_a = run->made_list_a;
  text_out_start(&run->list_a, run->list_a_fd);
  err = create_list(LIST_C_TMP, LIST_C_FILE, 0, &run->list_c_fd, &run->made_list_c);
  if (err != 0) return err;
  text_out_start(&run->list_c, run->list_c_fd);

  /* Holds the place with zeros, as the count is known only after the entries have been read. */
  err = k_write(run->data_fd, run->header, HEADER_SIZE);
  if (err != 0) return report_failure(err, "set_header: could not write APPMGR.TMP, ");
  err = write_entries(run, &written);
  if (err != 0) return err;
  run->header[2] = (unsigned char)written;
  if (written > 0) {
    /* Goes back to fill in the count; with no entries the zero is already right. The file position
       need not be restored, since write_icon_area seeks from the start. */
    err = k_seek(run->data_fd, 2L, 0, 0);
    if (err != 0) return report_failure(err, "kivro: could not lseek APPMGR.TMP, ");
    err = k_write(run->data_fd, &run->header[2], 1);
    if (err != 0) return report_failure(err, "kivro: could not write APPMGR.TMP, ");
  }
  /* exm_count covers numbered EXM entries, so those left without a number fall under DOS. With 10
     written, 3 ROM and 2 EXM, DOS shows 5. */
  rom = run->rules.rom_count;
  exm = run->rules.exm_count;
  out_printf("%d entries (ROM:%d+EXM:%d+DOS:%d) registered, ", written, rom, exm,
             written - rom - exm);
  err = write_icon_area(run);
  if (err != 0) return err;
  out_printf("%d icons registered\n", run->rules.icon_count);

  err = finish_list(&run->list_c_fd, &run->list_c, "C:");
  if (err == 0 && run->with_list_a)
    err = finish_list(&run->list_a_fd, &run->list_a, "A:");
  if (err != 0) return err;
  err = k_commit(run->data_fd);
  if (err != 0) return report_failure(err, "kivro: could not write APPMGR.TMP, ");
  err = k_close(run->data_fd);
  run->data_fd = -1;
  if (err != 0) return report_failure(err, "kivro: could not close APPMGR.TMP, ");
  /* Every message is out before anything changes. */
  err = out_flush();
  if (err != 0) return err;
  /* Set before the first rename, so that a failure inside install leaves APPMGR.TMP on the disk. */
  run->installing = 1;
  return install(run);
}

/* Static because its buffers and icon table take over 4 KB, which would otherwise come off the
   stack in the one shared segment. */
static struct set_run run_of_set;

int kivro(void) {
  struct set_run *run = &run_of_set;
  int err;
  memset(run, 0, sizeof *run);
  /* Zero is a valid handle, standard input, so the cleared fields cannot serve as "not open". */
  run->cfg_fd = run->data_fd = run->list_a_fd = run->list_c_fd = -1;
  builder_start(&run->rules);
  err = build_and_install(run);
  if (err != 0) {
    /* What the run made goes, but what it keeps for the user: the new data
       once the install began, a list once the data file is in place. */
    if (run->list_a_fd >= 0) (void)k_close(run->list_a_fd);
    if (run->list_c_fd >= 0) (void)k_close(run->list_c_fd);
    if (run->data_fd >= 0) (void)k_close(run->data_fd);
    if (run->made_list_a && !run->data_in_place) (void)k_unlink(LIST_A_TMP);
    if (run->made_list_c && !run->data_in_place) (void)k_unlink(LIST_C_TMP);
    if (run->made_tmp && !run->installing) (void)k_unlink(TMP_FILE);
  }
  /* The configuration file is closed here on success and failure alike; build_and_install leaves
     it open. */
  if (run->cfg_fd >= 0) (void)k_close(run->cfg_fd);
  return err;
}
