// Files in the making: create, finish, commit, rollback.
#include "platform/temp_file.h"

#include "platform/dos_file.h"

// Takes a file from two located names to its final place, with `state` and `fd` recording what a
// rollback still has to undo. Creating it, or adopting a hard link, sets MADE; finish then flushes
// and closes it before commit renames it.
int temp_file_name(TempFile& file, const char* tmp, const char* final) {
  int err = dos_locate(tmp, LinkAtEnd::REPLACED, &file.tmp);
  if (err == 0) err = dos_locate(final, LinkAtEnd::REPLACED, &file.final);
  return err;
}

int temp_file_create(TempFile& file) {
  int err = dos_open_at(file.tmp, OPEN_CREATE_NEW, &file.fd);
  if (err == 0) file.state = TempFile::State::MADE;
  return err;
}

void temp_file_made(TempFile& file) { file.state = TempFile::State::MADE; }

int temp_file_finish(TempFile& file, const char** what_failed) {
  const int fd = file.fd;
  // Cleared before the flush, so that a rollback after either failure does not close the handle a
  // second time.
  file.fd = -1;
  *what_failed = "write";
  int err = host_fsync(fd);
  if (err != 0) {
    (void)host_close(fd);  // the failed flush is what counts
    return err;
  }
  *what_failed = "close";
  return host_close(fd);
}

int temp_file_commit(TempFile& file) {
  int err = host_rename_at(file.tmp.dir, file.tmp.name, file.final.dir,
                           file.final.name);
  if (err == 0) file.state = TempFile::State::COMMITTED;
  return err;
}

void temp_file_keep(TempFile& file) {
  if (file.state == TempFile::State::MADE) file.state = TempFile::State::KEPT;
}

void temp_file_rollback(TempFile& file) {
  if (file.fd >= 0) (void)host_close(file.fd);  // its data goes with it
  file.fd = -1;
  if (file.state == TempFile::State::MADE)
    (void)host_unlink_at(file.tmp.dir, file.tmp.name);
  // A KEPT file has escaped the unlink above; COMMITTED stays, so a repeated rollback still leaves
  // the file alone.
  if (file.state != TempFile::State::COMMITTED) file.state = TempFile::State::NONE;
}
