// What the POSIX host's own files (host_fs-posix.cc,
// case_listing-posix.cc) share.
#pragma once

// The error of the call that just failed: errno, EIO where it tells none.
int failed();

// The name the run removed last (host_unlink_at) and its folder `dir`,
// kept so that a file made at that name next (a name replaced is removed,
// then made new) is spelled as the one it replaces was, whatever the case
// the caller gives it: host_find_case_at finds it first. Forgotten once a
// file is made.
void note_removed(int dir, const char* name);
void forget_removed();
