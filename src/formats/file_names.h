// The files the commands read and write, by their DOS names.
#pragma once

constexpr char CFG_FILE[] = "KIVRO.CFG";
constexpr char DAT_FOLDER[] = "C:\\_DAT";
constexpr char DAT_FILE[] = "C:\\_DAT\\APPMGR.DAT";
constexpr char TMP_FILE[] = "C:\\_DAT\\APPMGR.TMP";
constexpr char BAK_FILE[] = "C:\\_DAT\\APPMGR.BAK";
// The backup while it is made, before it takes APPMGR.BAK's place.
constexpr char BAK_TMP_FILE[] = "C:\\_DAT\\APPMGR.BKT";
constexpr char DRIVE_A[] = "A:\\";
constexpr char LIST_A_FILE[] = "A:\\APNAME.LST";
constexpr char LIST_C_FILE[] = "C:\\_DAT\\APNAME.LST";
// The name lists while SET writes them.
constexpr char LIST_A_TMP[] = "A:\\APNAME.TMP";
constexpr char LIST_C_TMP[] = "C:\\_DAT\\APNAME.TMP";
