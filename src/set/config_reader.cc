// The configuration reader: whole lines, their numbers and their fields.
#include "set/config_reader.h"

#include <cstdio>

#include "state/program_state.h"

void skip_byte_order_mark() {
  (void)text_skip_prefix(cfg_in, BYTE_ORDER_MARK, sizeof BYTE_ORDER_MARK - 1);
}

bool read_entry_line(EntryFields& fields) {
  for (;;) {
    // Lines that cannot be entry lines are passed over in bulk.
    line_no = static_cast<uint16_t>(line_no + text_pass_lines(cfg_in));
    const unsigned char* line;
    size_t length;
    bool line_end = true;
    // Only the columns up to the comment's end count; the rest of a long
    // line is passed over.
    unsigned char kept[LAST_FIELD_COLUMN];
    if (text_peek_line(cfg_in, &line, &length)) {
      text_consume(cfg_in, length);
      --length;  // the LF
      if (length > 0 && line[length - 1] == '\r') --length;
    } else {
      length = 0;
      int c;
      while ((c = text_getc(cfg_in)) != '\n' && c != EOF)
        if (length < sizeof kept) kept[length++] = static_cast<unsigned char>(c);
      if (c == EOF) {
        if (length == 0) return false;
        line_end = false;
      }
      line = kept;
    }
    ++line_no;
    if (parse_entry_line(line, length, line_end, fields)) return true;
  }
}

bool cfg_has_more() { return text_getc(cfg_in) != EOF; }
