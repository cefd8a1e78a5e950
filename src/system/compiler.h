/* What the core asks of the compilers that build it, where they differ:
   C89 for all of them, compiled as C++ on the hosts and by bcc for DOS. */
#ifndef KIVRO_COMPILER_H
#define KIVRO_COMPILER_H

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

#endif
