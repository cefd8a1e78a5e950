// The project's statuses: each host's error numbers become the same
// number on every edition, and each number's text is the one Linux gives
// it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "messages/messages.h"
#include "platform/host_fs.h"

namespace {

// Every status the project names, with its Linux number and text.
struct Status {
  int host;  // the host's own errno value, where it has the name
  int number;
  const char* text;
};

#ifndef ESTALE
#define ESTALE (-1000)  // no such code on this host
#endif
#ifndef EREMOTEIO
#define EREMOTEIO (-1001)
#endif
#ifndef EDQUOT
#define EDQUOT (-1002)
#endif
#ifndef ENOMEDIUM
#define ENOMEDIUM (-1003)
#endif

const Status STATUSES[] = {
    {0, 0, "Success"},
    {EPERM, 1, "Operation not permitted"},
    {ENOENT, 2, "No such file or directory"},
    {EINTR, 4, "Interrupted system call"},
    {EIO, 5, "Input/output error"},
    {ENXIO, 6, "No such device or address"},
    {EBADF, 9, "Bad file descriptor"},
    {EAGAIN, 11, "Resource temporarily unavailable"},
    {ENOMEM, 12, "Cannot allocate memory"},
    {EACCES, 13, "Permission denied"},
    {EBUSY, 16, "Device or resource busy"},
    {EEXIST, 17, "File exists"},
    {EXDEV, 18, "Invalid cross-device link"},
    {ENODEV, 19, "No such device"},
    {ENOTDIR, 20, "Not a directory"},
    {EISDIR, 21, "Is a directory"},
    {EINVAL, 22, "Invalid argument"},
    {ENFILE, 23, "Too many open files in system"},
    {EMFILE, 24, "Too many open files"},
    {ETXTBSY, 26, "Text file busy"},
    {EFBIG, 27, "File too large"},
    {ENOSPC, 28, "No space left on device"},
    {ESPIPE, 29, "Illegal seek"},
    {EROFS, 30, "Read-only file system"},
    {EMLINK, 31, "Too many links"},
    {EPIPE, 32, "Broken pipe"},
    {EDEADLK, 35, "Resource deadlock avoided"},
    {ENAMETOOLONG, 36, "File name too long"},
    {ENOLCK, 37, "No locks available"},
    {ENOSYS, 38, "Function not implemented"},
    {ENOTEMPTY, 39, "Directory not empty"},
    {ELOOP, 40, "Too many levels of symbolic links"},
    {ENODATA, 61, "No data available"},
    {EOVERFLOW, 75, "Value too large for defined data type"},
    {EILSEQ, 84, "Invalid or incomplete multibyte or wide character"},
    {EOPNOTSUPP, 95, "Operation not supported"},
    {ENOTCONN, 107, "Transport endpoint is not connected"},
    {ETIMEDOUT, 110, "Connection timed out"},
    {ESTALE, 116, "Stale file handle"},
    {EREMOTEIO, 121, "Remote I/O error"},
    {EDQUOT, 122, "Disk quota exceeded"},
    {ENOMEDIUM, 123, "No medium found"},
};

TEST(Statuses, EachHostCodeIsTheLinuxNumberWithLinuxText) {
  for (const Status& s : STATUSES) {
    EXPECT_STREQ(status_text(s.number), s.text) << s.number;
    if (s.host >= 0) {
      EXPECT_EQ(host_status(s.host), s.number) << s.text;
    }
#ifdef __linux__
    // The texts are Linux's own.
    EXPECT_STREQ(strerror(s.number), s.text) << s.number;
#endif
  }
  // Codes a host calls otherwise come to the same number.
  EXPECT_EQ(host_status(EWOULDBLOCK), 11);
  EXPECT_EQ(host_status(ENOTSUP), 95);
}

TEST(Statuses, OnNoListAnInputOutputError) {
  // A number of the host that no list names, and one no host gives.
  EXPECT_EQ(host_status(EDOM), 5);
  EXPECT_EQ(host_status(ERANGE), 5);
  EXPECT_EQ(host_status(100000), 5);
  // A number with no text: none of the listed ones is taken for it.
  for (int n : {3, 7, 14, 25, 33, 41, 96, 124, 255, 256 + 2, -2})
    EXPECT_STREQ(status_text(n), "Unknown error") << n;
}

}  // namespace
