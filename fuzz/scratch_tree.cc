// Scratch drive tree for the fuzz targets.
#include "scratch_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Builds a temporary folder tree once, makes it the current directory and silences standard
// output. Each input then clears it and puts its files by relative path, so the later calls depend
// on this one. A failed set-up step mostly aborts.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/kivro-fuzz-XXXXXX";
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  char path[256];
  // tmpl + 5 skips "/tmp/", so the name can follow either base.
  snprintf(path, sizeof path, "%s/%s", base, tmpl + 5);
  if (mkdtemp(path) == nullptr || chdir(path) != 0) abort();
  mkdir("C", 0777);
  mkdir("C/_DAT", 0777);
  mkdir("A", 0777);
  setenv("KIVRO_ROOT", path, 1);
  int null = open("/dev/null", O_WRONLY);
  if (null < 0 || dup2(null, 1) < 0) abort();
  close(null);
  return 0;
}

void put_file(const char* path, const uint8_t* data, size_t n) {
  FILE* f = fopen(path, "wb");
  if (f == nullptr) abort();
  if (n > 0 && fwrite(data, 1, n, f) != n) abort();
  fclose(f);
}

static void clear_dir(const char* dir) {
  DIR* d = opendir(dir);
  if (d == nullptr) return;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char p[512];
    snprintf(p, sizeof p, "%s/%s", dir, e->d_name);
    struct stat st;
    // lstat does not follow a link, so a link to a folder is unlinked, not emptied.
    if (lstat(p, &st) == 0 && S_ISDIR(st.st_mode)) {
      // These folders are emptied but kept, since put_file makes none.
      if (strcmp(p, "./C") == 0 || strcmp(p, "./A") == 0 ||
          strcmp(p, "./C/_DAT") == 0) {
        clear_dir(p);
        continue;
      }
      clear_dir(p);
      rmdir(p);
    } else {
      unlink(p);
    }
  }
  closedir(d);
}

void clear_scratch_tree() { clear_dir("."); }
