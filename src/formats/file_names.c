/* The DOS names of the files the commands read and write. */
#include "formats/file_names.h"

const char CFG_FILE[10] = "KIVRO.CFG";
const char CFG_ASIDE[10] = "KIVRO.TMP";
const char DAT_FOLDER[8] = "C:\\_DAT";
const char DAT_FILE[19] = "C:\\_DAT\\APPMGR.DAT";
const char TMP_FILE[19] = "C:\\_DAT\\APPMGR.TMP";
const char BAK_FILE[19] = "C:\\_DAT\\APPMGR.BAK";
const char BAK_TMP_FILE[19] = "C:\\_DAT\\APPMGR.BKT";
const char DRIVE_A[4] = "A:\\";
const char LOCK_FILE[11] = "APPMGR.LCK";
const char LIST_A_FILE[14] = "A:\\APNAME.LST";
const char LIST_C_FILE[19] = "C:\\_DAT\\APNAME.LST";
const char LIST_A_TMP[14] = "A:\\APNAME.TMP";
const char LIST_C_TMP[19] = "C:\\_DAT\\APNAME.TMP";
