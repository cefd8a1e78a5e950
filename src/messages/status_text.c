/* The text every edition prints after a status (status.h): the one Linux
   gives the number, so that a failure line reads the same on every
   edition. */
#include "messages/messages.h"

#include <string.h>

/* Each status's number as one byte (in octal: the status.h name beside
   it), then its text and a NUL, each group ended by the byte 377: strings,
   not a table of pointers, which DOS pays for in bytes, and each shorter
   than the 509 bytes C89 promises a string may hold. */
#define TEXTS_END 0377

/* The numbers every edition gives. */
static const char EDITION_TEXTS[] =
    "\000" "Success\0"                                     /* none */
    "\002" "No such file or directory\0"                   /* ENOENT */
    "\004" "Interrupted system call\0"                     /* EINTR */
    "\005" "Input/output error\0"                          /* EIO */
    "\011" "Bad file descriptor\0"                         /* EBADF */
    "\014" "Cannot allocate memory\0"                      /* ENOMEM */
    "\015" "Permission denied\0"                           /* EACCES */
    "\021" "File exists\0"                                 /* EEXIST */
    "\022" "Invalid cross-device link\0"                   /* EXDEV */
    "\024" "Not a directory\0"                             /* ENOTDIR */
    "\025" "Is a directory\0"                              /* EISDIR */
    "\026" "Invalid argument\0"                            /* EINVAL */
    "\030" "Too many open files\0"                         /* EMFILE */
    "\033" "File too large\0"                              /* EFBIG */
    "\034" "No space left on device\0"                     /* ENOSPC */
    "\046" "Function not implemented\0"                    /* ENOSYS */
    "\377";

#if STATUS_HOST_TEXTS
/* The hosts' alone. */
static const char HOST_TEXTS[] =
    "\001" "Operation not permitted\0"                     /* EPERM */
    "\006" "No such device or address\0"                   /* ENXIO */
    "\013" "Resource temporarily unavailable\0"            /* EAGAIN */
    "\020" "Device or resource busy\0"                     /* EBUSY */
    "\023" "No such device\0"                              /* ENODEV */
    "\027" "Too many open files in system\0"               /* ENFILE */
    "\032" "Text file busy\0"                              /* ETXTBSY */
    "\035" "Illegal seek\0"                                /* ESPIPE */
    "\036" "Read-only file system\0"                       /* EROFS */
    "\037" "Too many links\0"                              /* EMLINK */
    "\040" "Broken pipe\0"                                 /* EPIPE */
    "\043" "Resource deadlock avoided\0"                   /* EDEADLK */
    "\044" "File name too long\0"                          /* ENAMETOOLONG */
    "\377";

static const char MORE_HOST_TEXTS[] =
    "\045" "No locks available\0"                          /* ENOLCK */
    "\047" "Directory not empty\0"                         /* ENOTEMPTY */
    "\050" "Too many levels of symbolic links\0"           /* ELOOP */
    "\075" "No data available\0"                           /* ENODATA */
    "\113" "Value too large for defined data type\0"       /* EOVERFLOW */
    "\124" "Invalid or incomplete multibyte or wide character\0" /* EILSEQ */
    "\137" "Operation not supported\0"                     /* EOPNOTSUPP */
    "\153" "Transport endpoint is not connected\0"         /* ENOTCONN */
    "\156" "Connection timed out\0"                        /* ETIMEDOUT */
    "\164" "Stale file handle\0"                           /* ESTALE */
    "\171" "Remote I/O error\0"                            /* EREMOTEIO */
    "\172" "Disk quota exceeded\0"                         /* EDQUOT */
    "\173" "No medium found\0"                             /* ENOMEDIUM */
    "\377";
#endif

static const char *const TEXT_GROUPS[] = {
    EDITION_TEXTS,
#if STATUS_HOST_TEXTS
    HOST_TEXTS,
    MORE_HOST_TEXTS,
#endif
};

const char *status_text(int err) {
  unsigned k;
  const char *p;
  for (k = 0; k < sizeof TEXT_GROUPS / sizeof TEXT_GROUPS[0]; ++k)
    for (p = TEXT_GROUPS[k]; (unsigned char)*p != TEXTS_END;
         p += strlen(p + 1) + 2)
      if ((unsigned char)*p == err) return p + 1;
  return "Unknown error";
}
