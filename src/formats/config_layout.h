// The layout of an entry line in KIVRO.CFG (columns from 1):
//   1-4 code (hex)   6 option   8-21 name   23-85 path column
//   87-110 comment   111 on ignored; 5, 7, 22 and 86 are separators.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t CODE_DIGITS = 4;
constexpr size_t NAME_COLUMNS = 14;
constexpr size_t PATH_COLUMNS = 63;
constexpr size_t COMMENT_COLUMNS = 24;
constexpr size_t ENTRY_LINE_LENGTH = 111;  // as written, line end excluded

constexpr char HEADING_LINE[] = "===== current APPMGR.DAT entries below =====\n";

// 0-9, A-F, a-f; the end-of-file value is no digit.
inline bool is_hex_digit(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ||
         (c >= 'a' && c <= 'f');
}

// Formats one entry line in the written form
// "%04X %c %-14s %-63s %-24s \n" into `out` (at least 128 bytes).
// Returns its length.
int format_entry_line(char* out, size_t cap, uint16_t code, char option,
                      const char* name, const char* path,
                      const char* comment);
