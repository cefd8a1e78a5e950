// Standard output: every message of the tool goes here, buffered, and is
// checked when flushed, so that a run whose messages were lost (a full
// disk behind a redirection) does not end with success.
#pragma once

// Prints like printf (format_text), each byte as shown_byte shows it.
void out_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// How a message shows a byte: a control byte (below 20h but the line
// end, 7Fh, 80h to 9Fh) as '?', every other byte as it stands.
char shown_byte(char c);

// Writes out what is buffered. Returns 0 or the first error number met.
[[nodiscard]] int out_flush();

// Drops what is buffered and forgets any error: the state at process start.
void out_reset();
