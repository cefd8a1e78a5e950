/* What the core asks of the compilers that build it, where they differ:
   C89 for all of them, compiled as C++ on the hosts and by bcc for DOS.
   The rules every core file keeps for them:
   - C89 that is also C++: declarations at the top of a block, no //
     comments, no bool, casts where C++ wants them (from void *, to an
     enum);
   - every function has a prototype before its first call, and bcc checks
     no argument against it: each argument must have its parameter's own
     type already (an unsigned long offset passed as one, never as a
     constant int);
   - bcc takes `const` and `volatile` as words it does not know: they are
     dropped for it (below), so a const object is no promise there, only
     on the hosts. */
#ifndef KIVRO_COMPILER_H
#define KIVRO_COMPILER_H

#if defined(__BCC__)
#define const
#define volatile
#endif

/* A compile-time check: a negative array size where `cond` is false. */
#define KIVRO_CHECK(name, cond) typedef char kivro_check_##name[(cond) ? 1 : -1]

/* The format check of printf-like calls, where the compiler has one. */
#if defined(__GNUC__)
#define SYS_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define SYS_PRINTF(f, a)
#endif

/* A local or parameter the compiler should keep in a register: the DOS
   edition's compiler keeps nothing there unless told (and has two
   registers for it); the hosts' compilers decide for themselves, and C++
   has no such word any more. */
#if defined(__BCC__)
#define REGISTER register
#else
#define REGISTER
#endif

/* The memory a run's buffers take: DOS gives the whole program 64 KB;
   the hosts read a large configuration in large blocks, few reads for
   many megabytes, each block small enough to stay in the processor's
   cache while the scanner passes over it. */
#if defined(__BCC__)
/* A folder's flush writes every folder of every drive out (DOS's disk
   reset). */
#define SYS_FLUSH_ALL 1
#define TEXT_BLOCK 2048U    /* a text read block */
#define TEXT_OUT_BLOCK 512U /* what one text write gathers */
#define COPY_BLOCK 512U     /* a block of the backup's copy */
#else
#define TEXT_BLOCK (256U * 1024U)
#define TEXT_OUT_BLOCK (8U * 1024U) /* more than a GET block, under 5 KB */
#define COPY_BLOCK (8U * 1024U)
#endif
/* How the text reader passes notes in bulk (files/note_scan.h): 0 not
   at all, each line looked at (DOS, where a scanner would cost bytes the
   program has not got, and its blocks are small); 1 with the portable
   scanner; 2 with it and the x86-64 passes beside it, the fastest the
   processor runs taken (the build defines KIVRO_SCAN_X86_64 where it
   compiles note_scan-x86_64.c). */
#if defined(__BCC__)
#define TEXT_SCAN 0
#elif defined(KIVRO_SCAN_X86_64)
#define TEXT_SCAN 2
#else
#define TEXT_SCAN 1
#endif
/* What a GET appends, held whole until its one final write: its heading
   and 38 entry lines, under 5 KB. */
#define APPEND_BLOCK 5120U
/* What SET keeps of the streams' memory, which GET's block takes: its
   header and records, 4,374 bytes. */
#define TEXT_SPARE 4400U
/* Streams one run has open: SET reads the configuration and writes two
   lists; GET appends to the configuration and reads it from its start.
   The lists' buffers and SET's records lie where GET's block does. */
#define TEXTS_IN 1
#define TEXTS_OUT 3

#endif
