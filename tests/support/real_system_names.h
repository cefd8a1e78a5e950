// Included before everything else when system-host.cc is compiled a second
// time for the failing system layer (failing_system.cc): the hosts' system
// interface then defines real_sys_open and the rest, and the failing layer
// defines the sys_ calls the core makes, passing each on to its real one.
#pragma once

#define sys_start real_sys_start
#define sys_interrupted real_sys_interrupted
#define sys_break_name real_sys_break_name
#define sys_end real_sys_end
#define sys_console_write real_sys_console_write
#define sys_open real_sys_open
#define sys_open_update real_sys_open_update
#define sys_create real_sys_create
#define sys_create_new real_sys_create_new
#define sys_read real_sys_read
#define sys_write real_sys_write
#define sys_seek real_sys_seek
#define sys_seek_end real_sys_seek_end
#define sys_truncate real_sys_truncate
#define sys_flush real_sys_flush
#define sys_close real_sys_close
#define sys_copy_mode real_sys_copy_mode
#define sys_stat_fd real_sys_stat_fd
#define sys_unlink real_sys_unlink
#define sys_rename real_sys_rename
#define sys_rename_new real_sys_rename_new
#define sys_link real_sys_link
#define sys_flush_folder real_sys_flush_folder
#define sys_exists real_sys_exists
#define sys_is_folder real_sys_is_folder
#define sys_same_file real_sys_same_file
#define sys_same_name real_sys_same_name
#define sys_missing_folder real_sys_missing_folder
#define sys_current_folder real_sys_current_folder
#define sys_lock_folder real_sys_lock_folder
#define sys_unlock_folder real_sys_unlock_folder
#define sys_busy real_sys_busy
#define sys_lock_file real_sys_lock_file
#define sys_caps real_sys_caps
