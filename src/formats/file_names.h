/* The files the commands read and write, by their DOS names. */
#ifndef KIVRO_FILE_NAMES_H
#define KIVRO_FILE_NAMES_H

#define CFG_FILE "KIVRO.CFG"
#define DAT_FOLDER "C:\\_DAT"
#define DAT_FILE "C:\\_DAT\\APPMGR.DAT"
#define TMP_FILE "C:\\_DAT\\APPMGR.TMP"
#define BAK_FILE "C:\\_DAT\\APPMGR.BAK"
/* The backup while it is made, where the system makes it under a name of
   its own before it takes APPMGR.BAK's place. */
#define BAK_TMP_FILE "C:\\_DAT\\APPMGR.BKT"
#define DRIVE_A "A:\\"
#define LIST_A_FILE "A:\\APNAME.LST"
#define LIST_C_FILE "C:\\_DAT\\APNAME.LST"
/* The name lists while SET writes them. */
#define LIST_A_TMP "A:\\APNAME.TMP"
#define LIST_C_TMP "C:\\_DAT\\APNAME.TMP"

#endif
