// The failing system layer: a table per drive (system.h) that wraps the
// table the hosts give for that drive (system-host.cc), as the core finds
// it through sys_drive: each call counted where it can fail, failed at the
// count the test chose, else passed on to the wrapped table. Standard
// output is kept in memory; the handles, locks and mappings a run holds
// are followed, so that a test sees what it left.
#include "failing_system.h"

#include <cctype>
#include <map>
#include <set>

#include "platform/held_folders.h"
#include "system/system.h"

namespace failing {

const char* caps_name(Caps caps) {
  switch (caps) {
    case Caps::HOST: return "host";
    case Caps::HOST_NO_LINKS: return "host without hard links";
    case Caps::DOS: return "DOS";
  }
  return "?";
}

const char* call_name(Call call) {
  static const char* const NAMES[] = {
      "open",   "open_update", "create_new", "read",
      "write",  "seek",        "seek_end",     "truncate",   "flush",
      "close",  "copy_mode",   "unlink",     "rename",
      "link",   "flush_folder", "exists",      "is_folder",  "same_file",
      "same_name", "lock_folder", "lock_file", "stat_fd"};
  return NAMES[static_cast<int>(call)];
}

namespace {

struct Held {
  std::string name;
  unsigned long offset = 0;
  bool append = false;  // writes go to the end
  bool writes = false;  // opened to write
};

struct State {
  Caps caps = Caps::HOST;
  Fault fault;
  long count = 0;
  Report report;
  std::map<int, Held> fds;
  std::set<int> locks;
};

State state;

// The tables this layer wraps: the hosts' own, found as the core found
// them before this layer took their place (install, below).
const sys_table* (*real_drive)(const char* dos) = nullptr;
const sys_table& real(const char* dos) { return *real_drive(dos); }

// Counts a call that can fail; true when it is the one that fails.
bool fails(Call call, const std::string& name, bool writes = false) {
  state.report.calls.push_back({call, name, writes});
  if (++state.count != state.fault.at) return false;
  state.report.hit = true;
  state.report.failed = state.report.calls.back();
  return true;
}

std::string name_of(int fd) {
  auto it = state.fds.find(fd);
  return it == state.fds.end() ? std::string() : it->second.name;
}

bool writes(int fd) {
  auto it = state.fds.find(fd);
  return it != state.fds.end() && it->second.writes;
}

// A call on the handle `fd`: counted, under its file's name; true when it
// is the one that fails.
bool fails_on(Call call, int fd) {
  return fails(call, name_of(fd), writes(fd));
}

void change(Change::Kind kind, const std::string& name, const std::string& to,
            int fd) {
  Change c;
  c.kind = kind;
  c.name = name;
  c.to = to;
  c.fd = fd;
  state.report.changes.push_back(c);
}

void opened(const char* dos, int fd, bool append, Change::Kind kind) {
  Held h;
  h.name = dos;
  h.append = append;
  h.writes = kind == Change::CREATE || append;
  state.fds[fd] = h;
  change(kind, dos, "", fd);
  state.report.changes.back().append = append;
}

// DOS (with file sharing, as a card reader's driver or SHARE gives it)
// refuses to remove or rename a file that a handle holds open.
bool held_open(const char* dos) {
  for (const auto& f : state.fds) {
    int same = 0;
    if (real(dos).same_name(f.first, dos, &same) == 0 && same) return true;
  }
  return false;
}

bool dos_refuses(const std::string& what, bool refused) {
  if (refused) state.report.refused.push_back(what);
  return refused;
}

}  // namespace

void start_run(Caps caps, const Fault& fault) {
  // What an earlier run left goes, so that each run starts as a process
  // would; the test of that run has said so already.
  for (const auto& f : state.fds) (void)failing::real(nullptr).close(f.first);
  for (int lock : state.locks) failing::real(nullptr).unlock_folder(lock);
  state = State();
  state.caps = caps;
  state.fault = fault;
}

void let_go_of_folders() { dos_paths_fixed(); }

const Report& report() {
  state.report.handles_open = static_cast<int>(state.fds.size());
  state.report.locks_held = static_cast<int>(state.locks.size());
  return state.report;
}

}  // namespace failing

using failing::Call;
using failing::Change;
using failing::fails;
using failing::state;

// Each run's start lets go of the folders the run before held: a test
// process runs many, each in a tree of its own.
static void (sys_start)(void) { failing::real(nullptr).start(); }

static int (sys_interrupted)(void) {
  return failing::real(nullptr).interrupted();
}

static const char* (sys_break_name)(void) {
  return failing::real(nullptr).break_name();
}

// A stopped run would end the process: the test is told instead.
static void (sys_end)(int stopped) { state.report.stopped = stopped != 0; }

static int (sys_console_write)(const char* s, unsigned n) {
  state.report.out.append(s, n);
  return 0;
}

namespace {

int open_as(Call call, const char* dos, int* fd, bool append,
            int (*sys_table::*open)(const char*, int*)) {
  *fd = -1;
  if (fails(call, dos)) return state.fault.err;
  int err = (failing::real(dos).*open)(dos, fd);
  if (err == 0)
    failing::opened(dos, *fd, append,
                    call == Call::CREATE_NEW ? Change::CREATE : Change::OPEN);
  return err;
}

}  // namespace

static int (sys_open)(const char* dos, int* fd) {
  return open_as(Call::OPEN, dos, fd, false, &sys_table::open);
}

static int (sys_open_update)(const char* dos, int* fd) {
  return open_as(Call::OPEN_UPDATE, dos, fd, true, &sys_table::open_update);
}


static int (sys_create_new)(const char* dos, int* fd) {
  return open_as(Call::CREATE_NEW, dos, fd, true, &sys_table::create_new);
}

static int (sys_read)(int fd, void* buf, unsigned n, unsigned* got) {
  *got = 0;
  if (failing::fails_on(Call::READ, fd)) return state.fault.err;
  int err = failing::real(nullptr).read(fd, buf, n, got);
  state.fds[fd].offset += *got;
  return err;
}

static int (sys_write)(int fd, const void* buf, unsigned n) {
  failing::Held& h = state.fds[fd];
  unsigned part = n;
  int err = 0;
  if (fails(Call::WRITE, h.name, true)) {
    if (!state.fault.short_write) return state.fault.err;
    // Part of the bytes reach the file, then the disk is full.
    part = n / 2;
    err = KIVRO_ENOSPC;
  }
  if (part > 0) {
    int real_err = failing::real(nullptr).write(fd, buf, part);
    if (real_err != 0) return real_err;
    Change c;
    c.kind = Change::WRITE;
    c.fd = fd;
    c.name = h.name;
    c.offset = h.offset;
    c.append = h.append;
    c.bytes.assign(static_cast<const char*>(buf), part);
    state.report.changes.push_back(c);
    h.offset += part;
  }
  return err;
}

static int (sys_seek)(int fd, unsigned long offset) {
  if (failing::fails_on(Call::SEEK, fd)) return state.fault.err;
  int err = failing::real(nullptr).seek(fd, offset);
  if (err == 0) state.fds[fd].offset = offset;
  return err;
}

static int (sys_seek_end)(int fd, unsigned long* size) {
  *size = 0;
  if (failing::fails_on(Call::SEEK_TO_END, fd)) return state.fault.err;
  int err = failing::real(nullptr).seek_end(fd, size);
  if (err == 0) state.fds[fd].offset = *size;
  return err;
}

static int (sys_truncate)(int fd, unsigned long length) {
  if (failing::fails_on(Call::TRUNCATE, fd)) return state.fault.err;
  int err = failing::real(nullptr).truncate(fd, length);
  if (err == 0) {
    failing::change(Change::TRUNCATE, failing::name_of(fd), "", fd);
    state.report.changes.back().offset = length;
  }
  return err;
}

static int (sys_flush)(int fd) {
  if (failing::fails_on(Call::FLUSH, fd)) return state.fault.err;
  int err = failing::real(nullptr).flush(fd);
  if (err == 0) failing::change(Change::FLUSH, failing::name_of(fd), "", fd);
  return err;
}

// The handle goes whatever the result, a failed close too.
static int (sys_close)(int fd) {
  const std::string name = failing::name_of(fd);
  const bool fail = failing::fails_on(Call::CLOSE, fd);
  int err = failing::real(nullptr).close(fd);
  state.fds.erase(fd);
  failing::change(Change::CLOSE, name, "", fd);
  return fail ? state.fault.err : err;
}

static int (sys_copy_mode)(int from, int fd) {
  if (failing::fails_on(Call::COPY_MODE, fd)) return state.fault.err;
  return failing::real(nullptr).copy_mode(from, fd);
}

static int (sys_stat_fd)(int fd, int* file, unsigned long* names) {
  *file = 0;
  *names = 0;
  if (failing::fails_on(Call::STAT_FD, fd)) return state.fault.err;
  return failing::real(nullptr).stat_fd(fd, file, names);
}

static int (sys_unlink)(const char* dos) {
  if (fails(Call::UNLINK, dos)) return state.fault.err;
  if (state.caps == failing::Caps::DOS &&
      failing::dos_refuses(std::string("unlink of the open ") + dos,
                           failing::held_open(dos)))
    return KIVRO_EACCES;
  int err = failing::real(dos).unlink(dos);
  if (err == 0) failing::change(Change::UNLINK, dos, "", -1);
  return err;
}

static int (sys_rename)(const char* from, const char* to) {
  if (fails(Call::RENAME, from)) return state.fault.err;
  if (state.caps == failing::Caps::DOS) {
    // DOS renames onto no file: a name taken is access denied.
    int there = 0;
    const bool taken = failing::real(to).exists(to, &there) == 0 && there;
    if (failing::dos_refuses(std::string("rename over ") + to, taken) ||
        failing::dos_refuses(std::string("rename of the open ") + from,
                             failing::held_open(from)))
      return KIVRO_EACCES;
  }
  int err = failing::real(from).rename(from, to);
  if (err == 0) failing::change(Change::RENAME, from, to, -1);
  return err;
}

static int (sys_rename_new)(const char* from, const char* to) {
  if (fails(Call::RENAME, from)) return state.fault.err;
  // DOS renames over no file, and refuses to rename an open one.
  if (state.caps == failing::Caps::DOS &&
      failing::dos_refuses(std::string("rename of the open ") + from,
                           failing::held_open(from)))
    return KIVRO_EACCES;
  int err = failing::real(from).rename_new(from, to);
  if (err == 0) failing::change(Change::RENAME, from, to, -1);
  return err;
}

static int (sys_link)(const char* from, const char* to) {
  if (fails(Call::LINK, from)) return state.fault.err;
  if (state.caps != failing::Caps::HOST) return ENOSYS;  // no second names
  int err = failing::real(from).link(from, to);
  if (err == 0) failing::change(Change::LINK, from, to, -1);
  return err;
}

static int (sys_flush_folder)(const char* dos) {
  if (fails(Call::FLUSH_FOLDER, dos)) return state.fault.err;
  int err = failing::real(dos).flush_folder(dos);
  if (err == 0) failing::change(Change::FLUSH_FOLDER, dos, "", -1);
  return err;
}

static int (sys_exists)(const char* dos, int* there) {
  *there = 0;
  if (fails(Call::EXISTS, dos)) return state.fault.err;
  return failing::real(dos).exists(dos, there);
}

static int (sys_is_folder)(const char* dos, int* folder) {
  *folder = 0;
  if (fails(Call::IS_FOLDER, dos)) return state.fault.err;
  return failing::real(dos).is_folder(dos, folder);
}

static int (sys_same_file)(const char* a, const char* b, int* same) {
  *same = 0;
  if (fails(Call::SAME_FILE, a)) return state.fault.err;
  return failing::real(a).same_file(a, b, same);
}

static int (sys_same_name)(int fd, const char* dos, int* same) {
  *same = 0;
  if (fails(Call::SAME_NAME, dos)) return state.fault.err;
  return failing::real(dos).same_name(fd, dos, same);
}

static const char* (sys_absent_path)(const char* dos) {
  return failing::real(dos).absent_path(dos);
}

static const char* (sys_current_folder)(void) {
  return failing::real(nullptr).current_folder();
}

static int (sys_lock_folder)(const char* dos, const char* lock_file,
                             int* lock) {
  *lock = -1;
  if (fails(Call::LOCK_FOLDER, dos)) return state.fault.err;
  int err = failing::real(dos).lock_folder(dos, lock_file, lock);
  if (err == 0 && *lock >= 0) state.locks.insert(*lock);
  return err;
}

static void (sys_unlock_folder)(int lock) {
  state.locks.erase(lock);
  failing::real(nullptr).unlock_folder(lock);
}


static int (sys_lock_file)(int fd, int exclusive) {
  if (failing::fails_on(Call::LOCK_FILE, fd)) return state.fault.err;
  return failing::real(nullptr).lock_file(fd, exclusive);
}

namespace {

// What the drive of `dos` can do, as the test chose: the host's drive as
// it is, or without hard links, or DOS.
unsigned caps_of(const char* dos) {
  switch (state.caps) {
    case failing::Caps::HOST: return failing::real(dos).caps;
    case failing::Caps::HOST_NO_LINKS:
      return failing::real(dos).caps & ~SYS_HARD_LINKS;
    case failing::Caps::DOS: break;
  }
  return SYS_DOS_CAPS;
}

const sys_table FAILING = {
    sys_start,        sys_interrupted,   sys_break_name, sys_end,
    sys_console_write, sys_open,         sys_open_update,
    sys_create_new,   sys_read,          sys_write,
    sys_seek,         sys_seek_end,      sys_truncate,   sys_flush,
    sys_close,        sys_copy_mode,     sys_stat_fd,
    sys_unlink,       sys_rename,        sys_rename_new, sys_link,
    sys_flush_folder, sys_exists,        sys_is_folder,  sys_same_file,
    sys_same_name,    sys_absent_path,  sys_current_folder,
    sys_lock_folder,  sys_unlock_folder, sys_lock_file,
    0};

// The table the core gets for `dos`: this layer's calls, with the
// capabilities of the drive it wraps: one per drive letter, one for names
// without one, and the run's for calls on handles.
const sys_table* failing_drive(const char* dos) {
  static sys_table tables[28];
  size_t k = 27;
  if (dos != nullptr) {
    const char letter =
        static_cast<char>(toupper(static_cast<unsigned char>(dos[0])));
    k = dos[0] != '\0' && dos[1] == ':' && letter >= 'A' && letter <= 'Z'
            ? static_cast<size_t>(letter - 'A')
            : 26;
  }
  tables[k] = FAILING;
  tables[k].caps = caps_of(dos);
  return &tables[k];
}

// The layer takes the place of the hosts' tables before any test runs:
// every call the core makes in this program comes here.
bool install() {
  failing::real_drive = sys_drive;
  sys_drive = failing_drive;
  return true;
}
const bool installed = install();

}  // namespace
