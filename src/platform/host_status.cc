// The host's error numbers (errno.h's, and the Win32 errors errno_of
// turns into them) as the project's statuses (status.h), where they
// leave the host layer for the core: the same failure is the same number
// and text on Linux and Windows. The numbers are Linux's, so on Linux
// each listed code is itself (checked below); MinGW's runtime numbers
// some of them otherwise (ENAMETOOLONG 38, ENOSYS 40, ELOOP 114) and
// lacks others.
#include <cerrno>

#include "platform/host_fs.h"
#include "system/compiler.h"
#include "system/status.h"

#if defined(__linux__)
KIVRO_CHECK(eperm, EPERM == KIVRO_EPERM);
KIVRO_CHECK(enoent, ENOENT == KIVRO_ENOENT);
KIVRO_CHECK(eintr, EINTR == KIVRO_EINTR);
KIVRO_CHECK(eio, EIO == KIVRO_EIO);
KIVRO_CHECK(enxio, ENXIO == KIVRO_ENXIO);
KIVRO_CHECK(ebadf, EBADF == KIVRO_EBADF);
KIVRO_CHECK(eagain, EAGAIN == KIVRO_EAGAIN);
KIVRO_CHECK(enomem, ENOMEM == KIVRO_ENOMEM);
KIVRO_CHECK(eacces, EACCES == KIVRO_EACCES);
KIVRO_CHECK(ebusy, EBUSY == KIVRO_EBUSY);
KIVRO_CHECK(eexist, EEXIST == KIVRO_EEXIST);
KIVRO_CHECK(exdev, EXDEV == KIVRO_EXDEV);
KIVRO_CHECK(enodev, ENODEV == KIVRO_ENODEV);
KIVRO_CHECK(enotdir, ENOTDIR == KIVRO_ENOTDIR);
KIVRO_CHECK(eisdir, EISDIR == KIVRO_EISDIR);
KIVRO_CHECK(einval, EINVAL == KIVRO_EINVAL);
KIVRO_CHECK(enfile, ENFILE == KIVRO_ENFILE);
KIVRO_CHECK(emfile, EMFILE == KIVRO_EMFILE);
KIVRO_CHECK(etxtbsy, ETXTBSY == KIVRO_ETXTBSY);
KIVRO_CHECK(efbig, EFBIG == KIVRO_EFBIG);
KIVRO_CHECK(enospc, ENOSPC == KIVRO_ENOSPC);
KIVRO_CHECK(espipe, ESPIPE == KIVRO_ESPIPE);
KIVRO_CHECK(erofs, EROFS == KIVRO_EROFS);
KIVRO_CHECK(emlink, EMLINK == KIVRO_EMLINK);
KIVRO_CHECK(epipe, EPIPE == KIVRO_EPIPE);
KIVRO_CHECK(edeadlk, EDEADLK == KIVRO_EDEADLK);
KIVRO_CHECK(enametoolong, ENAMETOOLONG == KIVRO_ENAMETOOLONG);
KIVRO_CHECK(enolck, ENOLCK == KIVRO_ENOLCK);
KIVRO_CHECK(enosys, ENOSYS == KIVRO_ENOSYS);
KIVRO_CHECK(enotempty, ENOTEMPTY == KIVRO_ENOTEMPTY);
KIVRO_CHECK(eloop, ELOOP == KIVRO_ELOOP);
KIVRO_CHECK(enodata, ENODATA == KIVRO_ENODATA);
KIVRO_CHECK(eoverflow, EOVERFLOW == KIVRO_EOVERFLOW);
KIVRO_CHECK(eilseq, EILSEQ == KIVRO_EILSEQ);
KIVRO_CHECK(eopnotsupp, EOPNOTSUPP == KIVRO_EOPNOTSUPP);
KIVRO_CHECK(enotconn, ENOTCONN == KIVRO_ENOTCONN);
KIVRO_CHECK(etimedout, ETIMEDOUT == KIVRO_ETIMEDOUT);
KIVRO_CHECK(estale, ESTALE == KIVRO_ESTALE);
KIVRO_CHECK(eremoteio, EREMOTEIO == KIVRO_EREMOTEIO);
KIVRO_CHECK(edquot, EDQUOT == KIVRO_EDQUOT);
KIVRO_CHECK(enomedium, ENOMEDIUM == KIVRO_ENOMEDIUM);
#endif
// A lock another run holds is SYS_LOCK_HELD, the number each host prints
// for it: the host's codes for it are the same number in both lists.
KIVRO_CHECK(busy, EBUSY == KIVRO_EBUSY && EAGAIN == KIVRO_EAGAIN);

int host_status(int err) {
  switch (err) {
    case 0: return 0;
    case EPERM: return KIVRO_EPERM;
    case ENOENT: return KIVRO_ENOENT;
    case EINTR: return KIVRO_EINTR;
    case EIO: return KIVRO_EIO;
    case ENXIO: return KIVRO_ENXIO;
    case EBADF: return KIVRO_EBADF;
    case EAGAIN: return KIVRO_EAGAIN;
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK: return KIVRO_EAGAIN;
#endif
    case ENOMEM: return KIVRO_ENOMEM;
    case EACCES: return KIVRO_EACCES;
    case EBUSY: return KIVRO_EBUSY;
    case EEXIST: return KIVRO_EEXIST;
    case EXDEV: return KIVRO_EXDEV;
    case ENODEV: return KIVRO_ENODEV;
    case ENOTDIR: return KIVRO_ENOTDIR;
    case EISDIR: return KIVRO_EISDIR;
    case EINVAL: return KIVRO_EINVAL;
    case ENFILE: return KIVRO_ENFILE;
    case EMFILE: return KIVRO_EMFILE;
    case ETXTBSY: return KIVRO_ETXTBSY;
    case EFBIG: return KIVRO_EFBIG;
    case ENOSPC: return KIVRO_ENOSPC;
    case ESPIPE: return KIVRO_ESPIPE;
    case EROFS: return KIVRO_EROFS;
    case EMLINK: return KIVRO_EMLINK;
    case EPIPE: return KIVRO_EPIPE;
    case EDEADLK: return KIVRO_EDEADLK;
    case ENAMETOOLONG: return KIVRO_ENAMETOOLONG;
    case ENOLCK: return KIVRO_ENOLCK;
    case ENOSYS: return KIVRO_ENOSYS;
    case ENOTEMPTY: return KIVRO_ENOTEMPTY;
    case ELOOP: return KIVRO_ELOOP;
    case ENODATA: return KIVRO_ENODATA;
    case EOVERFLOW: return KIVRO_EOVERFLOW;
    case EILSEQ: return KIVRO_EILSEQ;
    case EOPNOTSUPP: return KIVRO_EOPNOTSUPP;
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP: return KIVRO_EOPNOTSUPP;
#endif
    case ENOTCONN: return KIVRO_ENOTCONN;
    case ETIMEDOUT: return KIVRO_ETIMEDOUT;
#ifdef ESTALE
    case ESTALE: return KIVRO_ESTALE;
#endif
#ifdef EREMOTEIO
    case EREMOTEIO: return KIVRO_EREMOTEIO;
#endif
#ifdef EDQUOT
    case EDQUOT: return KIVRO_EDQUOT;
#endif
#ifdef ENOMEDIUM
    case ENOMEDIUM: return KIVRO_ENOMEDIUM;
#endif
    // A number on no list would mean another failure on another edition,
    // or none: the failure is an input/output error.
    default: return KIVRO_EIO;
  }
}
