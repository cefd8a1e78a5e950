// set_ebuff: reading, building and telling one entry.
#include "set/set_ebuff.h"

#include <cstring>

#include "platform/console.h"
#include "platform/failure.h"
#include "rules/entry_builder.h"
#include "set/config_reader.h"

namespace {

// Writes the name-list line of the EXM entry in `run.ebuff` to the list of
// `drive`. Returns 0 or the error number (after its message). With drive
// A: absent its list was never opened: each line for it is reported, and
// SET goes on.
int list_exm(SetRun& run, const char* drive) {
  const bool to_c = strcmp(drive, "C:") == 0;
  TextOut& list = to_c ? run.list_c_out : run.list_a_out;
  int err = text_printf(list, "%s,%04X,%s\n", run.ebuff.path, run.ebuff.code,
                        run.ebuff.name);
  if (err == 0) return 0;
  (void)report_failure(err, "set_ebuff: could not write APNAME.LST on %s-drive,",
                       drive);
  return !to_c && !run.with_list_a ? 0 : err;
}

// Reads up to the next entry line, telling what the lines before it hold
// that the user may not have meant. Returns false when the file ends first.
bool next_entry_line(SetRun& run, EntryFields& fields) {
  for (;;) {
    LineKind kind;
    if (!read_entry_line(run.cfg_in, &run.line_no, fields, &kind)) return false;
    switch (kind) {
      case LineKind::ENTRY:
        run.entry_seen = true;
        return true;
      case LineKind::MISTYPED_CODE: {
        char code[CODE_DIGITS + 1] = {};
        // A NUL would end the text early: it shows as the console shows
        // every control byte.
        for (size_t i = 0; i < CODE_DIGITS; ++i)
          code[i] = fields.code_text[i] == '\0' ? '?' : fields.code_text[i];
        out_printf("CFG/line#%02llu: '%s' is not a code of four hex digits: "
                   "line ignored\n",
                   run.line_no, code);
        break;
      }
      case LineKind::HEADING:
        if (run.entry_seen && !run.second_block_said) {
          run.second_block_said = true;
          out_printf("CFG/line#%02llu: a second block begins here: its "
                     "entries follow those above\n",
                     run.line_no);
        }
        break;
      case LineKind::NOTE:
        break;
    }
  }
}

}  // namespace

bool set_ebuff(SetRun& run, int* list_err) {
  *list_err = 0;
  EntryFields fields;
  if (!next_entry_line(run, fields)) return false;
  BuildNotes notes;
  build_entry(fields, run.rules, run.ebuff, notes);
  const unsigned long long line_no = run.line_no;
  if (fields.misplaced_column != 0)
    out_printf("CFG/line#%02llu: column %d holds '%c'(%02Xh), not a space: "
               "fields out of place\n",
               line_no, static_cast<int>(fields.misplaced_column),
               fields.misplaced, static_cast<unsigned char>(fields.misplaced));
  if (notes.bad_option)
    out_printf("CFG/line#%02llu ERROR: value '%c'(%02Xh) for option column "
               "is not 'P'/'S'/' '\n",
               line_no, fields.option,
               static_cast<unsigned char>(fields.option));
  if (notes.no_icon_room)
    out_printf("CFG/line#%02llu: ICON room exhausted: reset to VAZAZA ICON\n",
               line_no);
  if (notes.exm_numbers_used_up)
    out_printf("CFG/line#%02llu, MAX number of EXM entries already used: "
               "ignored\n",
               line_no);
  if (notes.listed) *list_err = list_exm(run, notes.list_drive);
  return true;
}
