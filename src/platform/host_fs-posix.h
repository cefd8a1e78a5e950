// What the POSIX host's own files (host_fs-posix.cc,
// case_listing-posix.cc) share.
#pragma once

// The error of the call that just failed: errno, EIO where it tells none.
int failed();
