// Running programs from the tests, Windows side: CreateProcess with pipes.
// Standard output comes back with its CR LF line ends turned into "\n", so
// that expectations are the same as on POSIX hosts; raw_out keeps them.
#include <windows.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <thread>

#include "harness.h"

namespace kt {

const bool ON_WINDOWS = true;

const bool DOS_EDITION = false;  // DOSBox runs on the POSIX hosts

void set_env(const std::string& name, const std::string& value) {
  _putenv_s(name.c_str(), value.c_str());
}

void unset_env(const std::string& name) { _putenv_s(name.c_str(), ""); }

static std::string exe_dir() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string p(path, n);
  return p.substr(0, p.find_last_of("\\/"));
}

// The tests live in tests\ below the folder that holds kivro.exe, and the
// build copies the examples beside them.
std::string kivro_binary() { return exe_dir() + "\\..\\kivro.exe"; }

std::string examples_dir() { return exe_dir() + "\\examples"; }

// One argument quoted the way the C runtime splits a command line.
static std::string quote(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
    return arg;
  std::string q = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') q.append(slashes * 2 + 1, '\\');
    else q.append(slashes, '\\');
    slashes = 0;
    q += c;
  }
  q.append(slashes * 2, '\\');
  return q + "\"";
}

static void drain(HANDLE h, std::string* into) {
  char buf[65536];
  DWORD n;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) into->append(buf, n);
  CloseHandle(h);
}

namespace {

Run run_with(const Tree& tree, const std::vector<std::string>& argv,
             const Env& env, const std::string& subdir, unsigned closed) {
  Run run;
  std::string cmd;
  for (const auto& a : argv) cmd += (cmd.empty() ? "" : " ") + quote(a);

  std::string block;
  char* strings = GetEnvironmentStringsA();
  for (char* e = strings; *e; e += strlen(e) + 1)
    if (strncmp(e, "KIVRO_", 6) != 0) block.append(e, strlen(e) + 1);
  FreeEnvironmentStringsA(strings);
  for (const auto& kv : drive_env(tree, env)) {
    block.append(kv.first + "=" + kv.second);
    block.push_back('\0');
  }
  for (const auto& kv : env) {
    block.append(kv.first + "=" + kv.second);
    block.push_back('\0');
  }
  block.push_back('\0');

  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE out_r, out_w, err_r, err_w;
  if (!CreatePipe(&out_r, &out_w, &sa, 0) || !CreatePipe(&err_r, &err_w, &sa, 0)) {
    ADD_FAILURE() << "CreatePipe failed";
    return run;
  }
  SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &sa, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = (closed & STDIN) ? nullptr : nul;
  si.hStdOutput = (closed & STDOUT) ? nullptr : out_w;
  si.hStdError = (closed & STDERR) ? nullptr : err_w;
  PROCESS_INFORMATION pi = {};
  std::string dir = subdir.empty() ? tree.root() : tree.path(subdir);
  std::vector<char> cmdline(cmd.begin(), cmd.end());
  cmdline.push_back('\0');
  // Wine, under load, now and then fails to start a process; a second try
  // starts it.
  BOOL ok = FALSE;
  DWORD why = 0;
  for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
    if (attempt > 0) Sleep(200);
    ok = CreateProcessA(nullptr, cmdline.data(), nullptr, nullptr, TRUE, 0,
                        block.data(), dir.c_str(), &si, &pi);
    if (!ok) why = GetLastError();
  }
  CloseHandle(out_w);
  CloseHandle(err_w);
  CloseHandle(nul);
  if (!ok) {
    ADD_FAILURE() << "CreateProcess failed (" << why << ") for " << cmd;
    CloseHandle(out_r);
    CloseHandle(err_r);
    return run;
  }
  std::thread out_thread(drain, out_r, &run.raw_out);
  std::thread err_thread(drain, err_r, &run.err);
  if (WaitForSingleObject(pi.hProcess, RUN_TIME_LIMIT_MS) == WAIT_TIMEOUT) {
    TerminateProcess(pi.hProcess, 137);
    run.timed_out = true;
    WaitForSingleObject(pi.hProcess, INFINITE);
  }
  out_thread.join();
  err_thread.join();
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  run.status = static_cast<int>(code & 0xFF);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  for (size_t i = 0; i < run.raw_out.size(); ++i) {
    if (run.raw_out[i] == '\r' && i + 1 < run.raw_out.size() &&
        run.raw_out[i + 1] == '\n')
      continue;
    run.out += run.raw_out[i];
  }
  return run;
}

}  // namespace

Run run_program(const Tree& tree, const std::vector<std::string>& argv,
                const Env& env, const std::string& subdir) {
  return run_with(tree, argv, env, subdir, 0);
}

Run run_kivro_without(const Tree& tree, const std::vector<std::string>& args,
                      unsigned closed) {
  std::vector<std::string> argv = {kivro_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_with(tree, argv, {}, "", closed);
}

Run run_kivro_on_full_folder(const Tree&, const std::string&,
                             const std::vector<std::string>&,
                             const std::string&, bool* skipped) {
  *skipped = true;  // no mount namespaces
  return Run();
}

}  // namespace kt
