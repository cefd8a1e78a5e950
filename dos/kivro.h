/* KIVRO for DOS: the declarations every part shares. C89 for bcc (8086,
   tiny model: one 64 KB segment for code, data and stack). The parts
   follow the host edition's rooms: dosio.c (the DOS calls), text.c (DOS
   text, the console, messages), formats.c (the data file's and a line's
   layouts, the built-in table), rules.c (the entry rules), setcmd.c and
   getcmd.c (the two commands), main.c (the command line). */
#ifndef KIVRO_H
#define KIVRO_H

/* Error numbers, as DOS C compilers number them (and the host edition
   prints them). */
#define K_EIO 5
#define K_EBADF 9
#define K_ENOMEM 12
#define K_EACCES 13
#define K_EEXIST 17
#define K_EXDEV 18
#define K_ENOTDIR 20
#define K_EISDIR 21
#define K_EINVAL 22
#define K_EMFILE 24
#define K_ENOSPC 28
#define K_ENOENT 2
#define K_ENOSYS 38

#define ENTRY_MAX 38
#define ENTRY_SIZE 115
#define ICON_MAX 22
#define ICON_SIZE 200
#define EXM_ID_BASE 19
#define EXM_ID_LAST 38
#define HEADER_SIZE 3
#define ZERO_BYTE_OFFSET 4373L
#define ICON_AREA_OFFSET 4374L
#define FLAG_P 0x0001
#define FLAG_EXM_LOW 0x0002
#define FLAG_EXM 0x000A
#define FLAG_S 0x0010
#define OPTION_FLAGS (FLAG_P | FLAG_S)
#define CATEGORY_OWN_ICON 16
#define CATEGORY_STANDARD_ICON 18
#define CODE_NOT_NUMBERED 0xC200
#define APP_ID_NONE (-1)
#define NAME_SIZE 15
#define PATH_SIZE 64
#define COMMENT_SIZE 25
#define NAME_COLUMNS 14
#define PATH_COLUMNS 63
#define COMMENT_COLUMNS 24
#define ENTRY_LINE_LENGTH 111
#define CTRL_Z 0x1A
#define USAGE_STATUS 79

/* One entry in memory (int is 16 bits here). */
struct record {
  unsigned char lead;
  int category;
  unsigned code;
  int app_id;
  unsigned flags;
  int icon_id;
  char name[NAME_SIZE];
  char path[PATH_SIZE];
  char comment[COMMENT_SIZE];
};

/* dosio.c: DOS file calls; each returns 0 or the error number. */
#define OPEN_READ 0      /* an existing file, read only */
#define OPEN_UPDATE 2    /* an existing file, read and write */
void dos_start(void); /* first thing: drives not ready fail, never ask */
int dos_version_at_least(int major, int minor);
int k_open(const char *path, int mode, int *fd);
int k_create_new(const char *path, int *fd); /* replaces a file there */
int k_read(int fd, void *buf, unsigned n, unsigned *got);
int k_write(int fd, const void *buf, unsigned n); /* short: ENOSPC */
int k_seek(int fd, long offset, int whence, long *at);
int k_truncate_here(int fd);
int k_commit(int fd);
int k_close(int fd);
int k_unlink(const char *path);
int k_rename(const char *from, const char *to);
int k_attributes(const char *path, unsigned *attr);
int k_read_exact(int fd, void *buf, unsigned n, int *count);
#define ATTR_READ_ONLY 0x01
#define ATTR_FOLDER 0x10

/* text.c: standard output, messages, and DOS text files. */
void out_printf(const char *fmt, ...);
int out_flush(void);
int report_failure(int err, const char *fmt, ...);
/* Formats into `out` (capacity `cap`): %d %u %ld %lu %c %s %x %X and %%,
   with '-', '0', a width and 'l'; hex digits upper case, as the host's
   printf writes %X. Returns the length. */
int k_format(char *out, unsigned cap, const char *fmt, ...);

#define TEXT_BUF 2048
struct text_in {
  int fd;
  unsigned pos, len;
  int drained, error;
  unsigned char buf[TEXT_BUF];
};
void text_start(struct text_in *in, int fd);
int text_getc(struct text_in *in);
/* True when the file, not yet read from, begins with the `n` bytes
   `prefix`; with `skip` they are passed over. */
int text_begins_with(struct text_in *in, const char *prefix, unsigned n,
                     int skip);
int text_read_line(struct text_in *in, unsigned char *kept, unsigned cap,
                   unsigned *length, int *line_end);
struct text_out {
  int fd;
  unsigned len;
  int error;
  unsigned char buf[512];
};
void text_out_start(struct text_out *out, int fd);
int text_write(struct text_out *out, const char *s, unsigned n);
int text_flush(struct text_out *out);

/* formats.c */
struct rom_row {
  const char *key;
  int category;
  unsigned code;
  int app_id;
  const char *name;
};
extern const struct rom_row rom_table[16];
const struct rom_row *find_rom_by_key(const char *key);
const struct rom_row *find_rom_by_id(int app_id);
void encode_entry(const struct record *e, unsigned char *out);
void decode_entry(const unsigned char *in, struct record *e);

#define LINE_NOTE 0
#define LINE_ENTRY 1
#define LINE_MISTYPED 2
#define LINE_HEADING 3
struct fields {
  char code_text[4];
  unsigned code;
  char option;
  char name[NAME_COLUMNS + 1];
  char path_column[PATH_COLUMNS + 1];
  char comment[COMMENT_COLUMNS + 1];
  int misplaced_column;
  char misplaced;
};
int parse_entry_line(const unsigned char *line, unsigned length, int line_end,
                     struct fields *f);
int format_entry_line(char *out, unsigned code, char option, const char *name,
                      const char *path, const char *comment);
extern const char HEADING_LINE[];

/* rules.c */
struct builder {
  char icon_table[ICON_MAX][64];
  int icon_count;
  int next_icon_id;
  int next_exm_id;
  int rom_count;
  int exm_count;
};
struct notes {
  int bad_option, no_icon_room, exm_used_up, listed;
  char list_drive[3];
};
void builder_start(struct builder *b);
void build_entry(const struct fields *f, struct builder *b, struct record *e,
                 struct notes *n);
#define FATE_NONE 0
#define FATE_NAMED 1
#define FATE_NO_ROOM 2
#define FATE_NO_SPACE 3
int reads_back(const struct record *orig, const struct record *back,
               int back_icon, int fate, char *why, unsigned cap);

/* The commands. */
int kivro(void);
int cvtap(void);

#endif
