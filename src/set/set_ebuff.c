/* set_ebuff: reading KIVRO.CFG up to the next entry line, building the
   entry and telling what its line holds that the user may not have
   meant; and the name-list lines of the entries built. */
#include <string.h>

#include "files/temp_file.h"
#include "files/text_in.h"
#include "files/text_out.h"
#include "formats/config_layout.h"
#include "formats/file_names.h"
#include "formats/text_format.h"
#include "messages/messages.h"
#include "set/set_run.h"
#include "system/system.h"

unsigned list_line(REGISTER struct set_run *run, int slot, char *line,
                   unsigned size) {
  read_kept_ebuff(run, slot);
  return format_text(line, size, "%s,%04X,%s\n", run->ebuff.path,
                     run->ebuff.code, run->ebuff.name);
}

int write_list_line(REGISTER struct set_run *run, int slot) {
  char line[LIST_LINE_SIZE];
  char drive[3];
  const char letter = run->list_drive_of[slot];
  const int out = run->lists[LIST_OF(run, slot)].out;
  int err;
  if (out < 0) return 0; /* the list in place stays */
  err = text_write(out, line,
                   list_line(run, slot, line, sizeof line));
  if (err == 0) return 0;
  /* Named by the entry's own drive, any but C: written to A:'s list. */
  drive[0] = letter == ' ' ? '\0' : letter;
  drive[1] = ':';
  drive[2] = '\0';
  return report_failure(err, "set_ebuff: could not write APNAME.LST on "
                             "%s-drive,",
                        drive);
}

/* Notes the name-list line the EXM entry in `slot` is due, for `drive`
   (upper case, "" for none), to be written with its record. With drive
   A: absent its list is never made: each line for it is reported at
   once, and SET goes on. */
static void note_list_line(REGISTER struct set_run *run, int slot,
                           const char *drive) {
  if (strcmp(drive, "C:") == 0 || run->list_count == LISTS) {
    run->list_drive_of[slot] = drive[0] != '\0' ? drive[0] : ' ';
    return;
  }
  /* The entry is installed all the same; the run's status says the
     card's list was not updated. */
  note_shortfall(run, report_failure(KIVRO_EBADF,
                                     "set_ebuff: could not write "
                                     "APNAME.LST on %s-drive,",
                                     drive));
  /* No drive A: (no card, or a mistyped folder): said once, where the
     system can tell. */
  if (!run->drive_a_said) report_missing_folder(DRIVE_A);
  run->drive_a_said = 1;
}

/* Reads lines up to and including the next one SET has to do with: an
   entry line, a line laid out as one whose code is no code, GET's
   heading line. Note lines are passed over in bulk where the system can
   see them. Returns 0 when the file ends (or a read fails) first. */
static int read_entry_line(REGISTER struct set_run *run, struct entry_fields *fields,
                           int *kind) {
  /* Only the columns up to the comment's end and the one after it count;
     the rest of a long line is passed over. */
  unsigned char kept[ENTRY_LINE_LENGTH];
  const unsigned char *line;
  unsigned length;
  int line_end;
  for (;;) {
    run->line_no += text_pass_lines(run->cfg_in);
    if (!text_line(run->cfg_in, kept, sizeof kept, &line, &length,
                       &line_end)) {
      run->read_to_end = 1;
      return 0;
    }
    ++run->line_no;
    run->line_open = !line_end;
    *kind = parse_entry_line(line, length, line_end, fields);
    if (*kind != LINE_NOTE) return 1;
  }
}

/* Notes that the line just told is one SET must not build as it stands:
   counted once a line, with whether a tab was among its slips. */
static void refuse_line(REGISTER struct set_run *run, int tab) {
  if (run->refused_line_no != run->line_no) ++run->refused_lines;
  run->refused_line_no = run->line_no;
  if (tab) run->refused_tabs = 1;
}

/* Reads up to the next entry line, telling what the lines before it hold
   that the user may not have meant. Returns 0 when the file ends first. */
static int next_entry_line(REGISTER struct set_run *run, struct entry_fields *fields) {
  char code[CODE_DIGITS + 1];
  int kind, i;
  for (;;) {
    if (!read_entry_line(run, fields, &kind)) return 0;
    if (kind == LINE_ENTRY) {
      run->entry_seen = 1;
      return 1;
    }
    if (kind == LINE_MISTYPED_CODE || kind == LINE_NOTE_LIKE_ENTRY) {
      /* A NUL would end the text early: it shows as the console shows
         every control byte. */
      for (i = 0; i < CODE_DIGITS; ++i)
        code[i] = fields->code_text[i] == '\0' ? '?' : fields->code_text[i];
      code[CODE_DIGITS] = '\0';
      out_printf("CFG/line#%02lu: '%s' is not a code of four hex digits: "
                 "line ignored\n",
                 run->line_no, code);
      /* Laid out as an entry, it was meant as one: the menu would lack
         it. A note that merely begins with a number, or is laid out so
         after a mark no code begins with, is only said. */
      if (kind == LINE_MISTYPED_CODE)
        refuse_line(run, fields->tab_column != 0);
    } else if (kind == LINE_HEADING && run->entry_seen &&
               !run->second_block_said) {
      run->second_block_said = 1;
      out_printf("CFG/line#%02lu: a second block begins here: its entries "
                 "follow those above\n",
                 run->line_no);
    }
  }
}

/* The path column's first word, `word` on, names neither a built-in
   application nor a program file. */
static void tell_no_such_key(unsigned long line_no, const char *word) {
  char shown[PATH_COLUMNS + 1];
  unsigned n = 0;
  for (; word[n] != '\0' && word[n] != ' '; ++n) shown[n] = word[n];
  shown[n] = '\0';
  out_printf("CFG/line#%02lu: '%s' is neither a built-in application nor a "
             "program file: installed as a DOS program\n",
             line_no, shown);
}

int set_ebuff(REGISTER struct set_run *run, int slot) {
  struct entry_fields fields;
  struct build_notes notes;
  unsigned long line_no;
  struct line_slips slips;
  int at;
  if (!next_entry_line(run, &fields)) return 0;
  build_entry(&fields, &run->rules, &run->ebuff, &notes);
  line_no = run->line_no;
  if (find_slips(&fields, &slips)) refuse_line(run, fields.tab_column != 0);
  /* A tab moves every field after it: said first, as it explains the
     rest. */
  if (fields.tab_column != 0)
    out_printf("CFG/line#%02lu: a tab in column %d: the fields are counted "
               "in characters, so those after it are out of place\n",
               line_no, fields.tab_column);
  if (slips.long_name)
    out_printf("CFG/line#%02lu: the name is longer than 14 characters: "
               "'%.14s' is kept\n",
               line_no, fields.name);
  if (slips.long_comment)
    out_printf("CFG/line#%02lu: the comment is longer than 24 characters: "
               "'%.24s' is kept\n",
               line_no, fields.comment);
  for (at = 0; at < SEPARATOR_COUNT; ++at)
    if (slips.misplaced & (1U << at))
      out_printf("CFG/line#%02lu: column %d holds '%c'(%02Xh), not a space: "
                 "fields out of place\n",
                 line_no, separator_columns[at], fields.separators[at],
                 (unsigned)(unsigned char)fields.separators[at]);
  if (slips.path_shift > 0)
    out_printf("CFG/line#%02lu: the path begins at column %u, not %d: "
               "fields out of place\n",
               line_no, PATH_COLUMN + slips.path_shift, PATH_COLUMN);
  if (notes.no_such_key)
    tell_no_such_key(line_no, fields.path_column + slips.path_shift);
  if (notes.bad_option)
    out_printf("CFG/line#%02lu ERROR: value '%c'(%02Xh) for option column "
               "is not 'P'/'S'/' '\n",
               line_no, fields.option,
               (unsigned)(unsigned char)fields.option);
  if (notes.no_icon_room)
    out_printf("CFG/line#%02lu: ICON room exhausted: reset to VAZAZA ICON\n",
               line_no);
  if (notes.exm_numbers_used_up)
    out_printf("CFG/line#%02lu, MAX number of EXM entries already used: "
               "ignored\n",
               line_no);
  if (notes.listed) note_list_line(run, slot, notes.list_drive);
  return 1;
}
