/* ASCII case, as DOS has it: A-Z and a-z, nothing else. One definition
   (ascii_case.c) for the core, which compares and writes DOS names, and
   for the hosts, which find them whatever their case.

   C89, for every edition's compiler (compiler.h). */
#ifndef KIVRO_ASCII_CASE_H
#define KIVRO_ASCII_CASE_H

char ascii_upper(char c);
char ascii_lower(char c);

#endif
