// A system interface for in-process tests (failing_system.cc): tables that
// wrap the hosts' own for each drive, which the core then finds through
// sys_drive, each call passed on, but that the N-th call that can fail (a file,
// name, lock or map call) fails with the error a test chooses, or a write
// is cut short. It keeps what the run printed, which handles and locks it
// left, the calls it made in order and the changes it made to files and
// names, and reports the capabilities of the host's drive, of one without
// hard links, or of DOS, whose rules (a rename replaces no file, an open
// file is neither removed nor renamed) it then keeps as DOS would.
#pragma once

#include <string>
#include <vector>

namespace failing {

// The capabilities sys_caps reports.
enum class Caps { HOST, HOST_NO_LINKS, DOS };

// The calls that can fail, each counted when made.
enum class Call {
  OPEN, OPEN_UPDATE, CREATE_NEW, READ, WRITE, SEEK, SEEK_TO_END,
  TRUNCATE, FLUSH, CLOSE, COPY_MODE, UNLINK, RENAME, LINK,
  FLUSH_FOLDER, EXISTS, IS_FOLDER, SAME_FILE, SAME_NAME, LOCK_FOLDER,
  LOCK_FILE, STAT_FD
};
const char* call_name(Call call);
// The capabilities as a test's message names them: "host", ...
const char* caps_name(Caps caps);

// A call made: what, and the DOS name it names (a handle's, for a call on
// a handle); `writes`: the handle it works on was opened to write.
struct Made {
  Call call;
  std::string name;
  bool writes = false;
};

// A change a call made to the files, as it reached the system: only
// calls that did something are kept. `fd` is the handle a call made or
// used; `offset` where a write went, unless `append` (the handle writes
// at the end).
struct Change {
  enum Kind { OPEN, CREATE, WRITE, TRUNCATE, FLUSH, CLOSE, UNLINK, RENAME,
              LINK, FLUSH_FOLDER };
  Kind kind;
  std::string name, to;
  int fd = -1;
  unsigned long offset = 0;
  std::string bytes;
  bool append = false;
};

// The fault of a run: call `at` (from 1; 0 for none) fails with `err`, or,
// for a write with `short_write`, writes part of its bytes and then fails
// with ENOSPC.
struct Fault {
  long at = 0;
  int err = 0;
  bool short_write = false;
};

// What a run did.
struct Report {
  std::vector<Made> calls;
  bool hit = false;       // the fault was injected
  Made failed{};          // ... into this call
  std::string out;        // standard output, "\n" line ends
  int handles_open = 0;   // handles the run left open
  int locks_held = 0;     // folder locks it left
  std::vector<std::string> refused;  // what DOS refused the run
  std::vector<Change> changes;
  bool stopped = false;   // sys_end was told the run stopped
};

// Readies the layer for the next run: `caps`, `fault`, and nothing made
// yet.
void start_run(Caps caps, const Fault& fault);
const Report& report();

// The real layer holds the folders a run named until the next run starts;
// Windows removes no folder held open. This lets go of them, so that the
// run's tree can go.
void let_go_of_folders();

}  // namespace failing
