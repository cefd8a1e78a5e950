// The one form of a failure line: what failed, then the error number and
// the host's text for it, "<what>errno=%d (%s)\n". Every message that
// carries an error number is printed here.
#pragma once

// Prints `what_fmt` formatted with the arguments, then "errno=%d (%s)\n"
// with `err` and its text. `what_fmt` carries its own separator before
// "errno" (", " almost always). Returns `err`.
[[nodiscard]] int report_failure(int err, const char* what_fmt, ...)
    __attribute__((format(printf, 2, 3)));

// After a failure on the DOS path `dos`: when the folder that is its drive
// does not exist, says so, naming the host folder tried, so that a
// mistyped KIVRO_ROOT or KIVRO_DRIVE_X shows for what it is.
void report_missing_drive(const char* dos);
