/* The files the commands read and write, by their DOS names: each name is
   one array, written once in file_names.c, so that every use shares its
   bytes (bcc keeps a copy of a string literal per use). */
#ifndef KIVRO_FILE_NAMES_H
#define KIVRO_FILE_NAMES_H

#include "system/compiler.h"

extern const char CFG_FILE[10];      /* KIVRO.CFG */
/* Where a KIVRO.CFG that GET made goes before it is removed. */
extern const char CFG_ASIDE[10];     /* KIVRO.TMP */
extern const char DAT_FOLDER[8];     /* C:\_DAT */
extern const char DAT_FILE[19];      /* C:\_DAT\APPMGR.DAT */
extern const char TMP_FILE[19];      /* C:\_DAT\APPMGR.TMP */
extern const char BAK_FILE[19];      /* C:\_DAT\APPMGR.BAK */
/* The backup while it is made, where the system makes it under a name of
   its own before it takes APPMGR.BAK's place. */
extern const char BAK_TMP_FILE[19];  /* C:\_DAT\APPMGR.BKT */
extern const char DRIVE_A[4];        /* A:\ */
/* What a system that cannot lock a folder itself holds in it instead,
   for a SET (sys_lock_folder). */
extern const char LOCK_FILE[11];     /* APPMGR.LCK */
extern const char LIST_A_FILE[14];   /* A:\APNAME.LST */
extern const char LIST_C_FILE[19];   /* C:\_DAT\APNAME.LST */
/* The name lists while SET writes them. */
extern const char LIST_A_TMP[14];    /* A:\APNAME.TMP */
extern const char LIST_C_TMP[19];    /* C:\_DAT\APNAME.TMP */

#endif
