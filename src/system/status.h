/* The project's own status codes: every number a run prints after
   "errno=" and ends with, the same on every edition. The numbers are
   Linux's errno values, and their texts (status_text, src/messages) the
   texts Linux gives them; each edition turns its system's codes into
   these at the system interface (the hosts in src/platform, DOS in
   dos/dos_calls.c), so that a name too long is 36 on Linux, Windows and
   DOS alike.

   The names are the project's, KIVRO_E..., never errno.h's: a host's
   system interface names both its runtime's code and the project's
   (MinGW's ENAMETOOLONG is 38, the project's 36), so one name cannot
   mean both there. The core includes no errno.h.

   C89, for every edition's compiler (compiler.h). */
#ifndef KIVRO_STATUS_H
#define KIVRO_STATUS_H

/* The codes every edition gives: what DOS's calls come to (dos_calls.c),
   and what the core says itself. */
#define KIVRO_ENOENT 2   /* No such file or directory */
#define KIVRO_EINTR 4    /* Interrupted system call: a run stopped */
#define KIVRO_EIO 5      /* Input/output error; also any code of the
                            system that is on no list here */
#define KIVRO_EBADF 9    /* Bad file descriptor */
#define KIVRO_ENOMEM 12  /* Cannot allocate memory */
#define KIVRO_EACCES 13  /* Permission denied */
#define KIVRO_EEXIST 17  /* File exists */
#define KIVRO_EXDEV 18   /* Invalid cross-device link */
#define KIVRO_ENOTDIR 20 /* Not a directory */
#define KIVRO_EISDIR 21  /* Is a directory */
#define KIVRO_EINVAL 22  /* Invalid argument */
#define KIVRO_EMFILE 24  /* Too many open files */
#define KIVRO_EFBIG 27   /* File too large */
#define KIVRO_ENOSPC 28  /* No space left on device */
#define KIVRO_ENOSYS 38  /* Function not implemented */

/* The codes only the hosts' systems give: what their file calls can fail
   with, on local disks, cards through a reader, FUSE and network file
   systems. A code of the system outside both lists is KIVRO_EIO. */
#define KIVRO_EPERM 1         /* Operation not permitted */
#define KIVRO_ENXIO 6         /* No such device or address */
#define KIVRO_EAGAIN 11       /* Resource temporarily unavailable */
#define KIVRO_EBUSY 16        /* Device or resource busy */
#define KIVRO_ENODEV 19       /* No such device */
#define KIVRO_ENFILE 23       /* Too many open files in system */
#define KIVRO_ETXTBSY 26      /* Text file busy */
#define KIVRO_ESPIPE 29       /* Illegal seek */
#define KIVRO_EROFS 30        /* Read-only file system */
#define KIVRO_EMLINK 31       /* Too many links */
#define KIVRO_EPIPE 32        /* Broken pipe */
#define KIVRO_EDEADLK 35      /* Resource deadlock avoided */
#define KIVRO_ENAMETOOLONG 36 /* File name too long */
#define KIVRO_ENOLCK 37       /* No locks available */
#define KIVRO_ENOTEMPTY 39    /* Directory not empty */
#define KIVRO_ELOOP 40        /* Too many levels of symbolic links */
#define KIVRO_ENODATA 61      /* No data available */
#define KIVRO_EOVERFLOW 75    /* Value too large for defined data type */
#define KIVRO_EILSEQ 84       /* Invalid or incomplete multibyte or wide
                                 character */
#define KIVRO_EOPNOTSUPP 95   /* Operation not supported */
#define KIVRO_ENOTCONN 107    /* Transport endpoint is not connected */
#define KIVRO_ETIMEDOUT 110   /* Connection timed out */
#define KIVRO_ESTALE 116      /* Stale file handle: a file no longer at its
                                 name (the core's, on the hosts) */
#define KIVRO_EREMOTEIO 121   /* Remote I/O error */
#define KIVRO_EDQUOT 122      /* Disk quota exceeded */
#define KIVRO_ENOMEDIUM 123   /* No medium found */

/* Which texts the edition carries (status_text): every code's on the
   hosts; on DOS, whose program must fit its 24,576 bytes, only the codes
   it can give (the first list), since no DOS call comes to the others
   and the core gives none of them there (ESTALE needs other programs,
   which DOS does not run). */
#if defined(__BCC__)
#define STATUS_HOST_TEXTS 0
#else
#define STATUS_HOST_TEXTS 1
#endif

#endif
