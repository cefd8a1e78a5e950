// Running programs from the tests, POSIX side: fork and exec with pipes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "harness.h"

extern char** environ;

namespace kt {

const bool ON_WINDOWS = false;

void set_env(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

void unset_env(const std::string& name) { unsetenv(name.c_str()); }

std::string kivro_binary() { return KIVRO_BINARY; }

std::string examples_dir() { return KIVRO_EXAMPLES; }

namespace {

const char* dos_edition() {
  const char* com = getenv("KIVRO_TEST_DOS");
  return com != nullptr && *com != '\0' ? com : nullptr;
}

}  // namespace

const bool DOS_EDITION = dos_edition() != nullptr;

namespace {

Run run_and_meanwhile(const Tree& tree,
                      const std::vector<std::string>& given_argv,
                      const Env& env, const std::string& subdir,
                      const std::function<void(int)>& meanwhile,
                      unsigned closed = 0) {
  std::vector<std::string> argv = given_argv;
  std::vector<std::string> envs;
  const bool to_dos = DOS_EDITION && !argv.empty() && argv[0] == kivro_binary();
  if (to_dos) {
    // KIVRO.COM under DOSBox instead, on the same tree.
    argv.erase(argv.begin());
    argv.insert(argv.begin(), {"/bin/sh", KIVRO_DOS_RUNNER, dos_edition()});
    // The drive folders whatever their case, as the host edition finds
    // them.
    if (tree.exists("C")) envs.push_back("C=" + tree.path(tree.stored("C")));
    if (tree.exists("A")) envs.push_back("A=" + tree.path(tree.stored("A")));
    // A folder in drive C:'s is the current folder there, as DOS names it.
    if (subdir == "C" || subdir.compare(0, 2, "C/") == 0) {
      std::string dir = "C:\\" + subdir.substr(subdir.size() > 1 ? 2 : 1);
      for (char& c : dir)
        if (c == '/') c = '\\';
      envs.push_back("DIR=" + dir);
      envs.push_back("WORK=" + tree.root());
    } else {
      envs.push_back("WORK=" + (subdir.empty() ? tree.root() : tree.path(subdir)));
    }
  }
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "KIVRO_", 6) != 0) envs.push_back(*e);
  for (const auto& kv : drive_env(tree, env)) envs.push_back(kv.first + "=" + kv.second);
  for (const auto& kv : env) envs.push_back(kv.first + "=" + kv.second);
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  Run run;
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return run;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    for (int fd = 0; fd <= 2; ++fd)
      if (closed & (1u << fd)) close(fd);
    std::string dir = subdir.empty() ? tree.root() : tree.path(subdir);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (meanwhile) meanwhile(pid);
  // Read both pipes without letting either fill up.
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (open_fds > 0) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long spent = (now.tv_sec - start.tv_sec) * 1000 +
                 (now.tv_nsec - start.tv_nsec) / 1000000;
    if (spent >= RUN_TIME_LIMIT_MS) {
      kill(pid, SIGKILL);
      run.timed_out = true;
      break;
    }
    int ready = poll(fds, 2, static_cast<int>(RUN_TIME_LIMIT_MS - spent));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    for (auto& p : fds) {
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      long n = read(p.fd, buf, sizeof buf);
      if (n > 0) {
        (p.fd == out_pipe[0] ? run.out : run.err).append(buf, n);
      } else {
        close(p.fd);
        p.fd = -1;
        --open_fds;
      }
    }
  }
  for (auto& p : fds)
    if (p.fd >= 0) close(p.fd);
  int st = 0;
  waitpid(pid, &st, 0);
  run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  run.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
  run.raw_out = run.out;
  if (to_dos) {  // DOS ends its lines in CR LF
    std::string lf;
    for (size_t i = 0; i < run.out.size(); ++i)
      if (!(run.out[i] == '\r' && i + 1 < run.out.size() && run.out[i + 1] == '\n'))
        lf += run.out[i];
    run.out = lf;
  }
  return run;
}

}  // namespace

Run run_program(const Tree& tree, const std::vector<std::string>& argv,
                const Env& env, const std::string& subdir) {
  return run_and_meanwhile(tree, argv, env, subdir, {});
}

Run run_kivro_without(const Tree& tree, const std::vector<std::string>& args,
                      unsigned closed) {
  std::vector<std::string> argv = {kivro_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_and_meanwhile(tree, argv, {}, "", {}, closed);
}

Run run_program_meanwhile(const Tree& tree, const std::vector<std::string>& argv,
                          const std::function<void(int)>& meanwhile) {
  return run_and_meanwhile(tree, argv, {}, "", meanwhile);
}

Run run_kivro_on_full_folder(const Tree& tree, const std::string& full,
                             const std::vector<std::string>& args,
                             const std::string& subdir, bool* skipped) {
  static const bool can_mount =
      access("/usr/bin/unshare", X_OK) == 0 && geteuid() == 0 &&
      system("/usr/bin/unshare -m sh -c 'mount -t tmpfs -o size=4k tmpfs "
             "/mnt' >/dev/null 2>&1") == 0;
  *skipped = !can_mount;
  if (!can_mount) return Run();
  // The folder's files move onto the tmpfs, a file takes what room is
  // left, and after the run the folder's files come back out.
  const char* script =
      "d=$1; here=$2; shift 2\n"
      "mv \"$d\" \"$d.before\" && mkdir \"$d\" &&\n"
      "mount -t tmpfs -o size=64k tmpfs \"$d\" &&\n"
      "cp -a \"$d.before/.\" \"$d/\" && rm -rf \"$d.before\" || exit 125\n"
      "head -c 1048576 /dev/zero >\"$d/.fill\" 2>/dev/null\n"
      "(cd \"$here\" && exec \"$@\"); rc=$?\n"
      "rm -f \"$d/.fill\"\n"
      "cp -a \"$d/.\" \"$d.after\" || exit 125\n"
      "umount \"$d\" && rmdir \"$d\" && mv \"$d.after\" \"$d\" || exit 125\n"
      "exit $rc\n";
  std::vector<std::string> argv = {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                                   script, "sh", tree.path(full),
                                   subdir.empty() ? tree.root() : tree.path(subdir),
                                   kivro_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(tree, argv);
}

}  // namespace kt
