// The hosts' own system interface under the names it has in the failing
// layer's build (real_system_names.h): each call as system/system.h
// declares it, real_ before its name.
#pragma once

void real_sys_start(void);
int real_sys_interrupted(void);
const char* real_sys_break_name(void);
void real_sys_end(int stopped);
int real_sys_console_write(const char* s, unsigned n);
int real_sys_open(const char* dos, int* fd);
int real_sys_open_update(const char* dos, int* fd);
int real_sys_create(const char* dos, int* fd);
int real_sys_create_new(const char* dos, int* fd);
int real_sys_read(int fd, void* buf, unsigned n, unsigned* got);
int real_sys_write(int fd, const void* buf, unsigned n);
int real_sys_seek(int fd, unsigned long offset);
int real_sys_seek_end(int fd, unsigned long* size);
int real_sys_truncate(int fd, unsigned long length);
int real_sys_flush(int fd);
int real_sys_close(int fd);
int real_sys_copy_mode(int from, int fd);
int real_sys_stat_fd(int fd, int* file, unsigned long* names);
int real_sys_unlink(const char* dos);
int real_sys_rename(const char* from, const char* to);
int real_sys_rename_new(const char* from, const char* to);
int real_sys_link(const char* from, const char* to);
int real_sys_flush_folder(const char* dos);
int real_sys_exists(const char* dos, int* there);
int real_sys_is_folder(const char* dos, int* folder);
int real_sys_same_file(const char* a, const char* b, int* same);
int real_sys_same_name(int fd, const char* dos, int* same);
const char* real_sys_missing_folder(const char* dos, int* drive);
const char* real_sys_current_folder(void);
int real_sys_lock_folder(const char* dos, int* lock);
void real_sys_unlock_folder(int lock);
int real_sys_busy(int err);
int real_sys_lock_file(int fd, int exclusive);
unsigned real_sys_caps(void);
