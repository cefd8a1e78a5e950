// The configuration reader: whole lines, their numbers and their fields.
#include "set/config_reader.h"

bool skip_byte_order_mark(TextIn& in) {
  if (text_skip_prefix(in, BYTE_ORDER_MARK, sizeof BYTE_ORDER_MARK - 1))
    return true;
  return !text_begins_with(in, UTF16_LE_MARK, sizeof UTF16_LE_MARK - 1) &&
         !text_begins_with(in, UTF16_BE_MARK, sizeof UTF16_BE_MARK - 1);
}

bool read_entry_line(TextIn& in, unsigned long long* line_no,
                     EntryFields& fields, LineKind* kind) {
  for (;;) {
    // Lines that cannot be entry lines are passed over in bulk.
    *line_no += text_pass_lines(in);
    // Only the columns up to the comment's end and the one after it count;
    // the rest of a long line is passed over.
    unsigned char kept[ENTRY_LINE_LENGTH];
    const unsigned char* line;
    size_t length;
    bool line_end;
    if (!text_read_line(in, kept, sizeof kept, &line, &length, &line_end))
      return false;
    ++*line_no;
    *kind = parse_entry_line(line, length, line_end, fields);
    if (*kind != LineKind::NOTE) return true;
  }
}

bool cfg_has_more(TextIn& in) { return text_getc(in) != EOF; }
