#include "support/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace testing_support {
namespace {

int temp_file(std::string& path) {
  char name[] = "/tmp/recio-test-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error(std::string("mkstemp: ") + std::strerror(errno));
  path = name;
  return fd;
}

// The emulator's note on a program ended by a signal that it passes on
// (qemu-user writes it to standard error before it ends itself by that
// signal): not the program's output.
void drop_emulator_note(std::string& text) {
  static const std::string note = "qemu: uncaught target signal ";
  for (std::size_t at = text.find(note); at != std::string::npos; at = text.find(note, at)) {
    if (at != 0 && text[at - 1] != '\n') {
      at += note.size();
      continue;
    }
    const std::size_t end = text.find('\n', at);
    text.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
  }
}

}  // namespace

std::vector<std::string> program_command(const std::string& path) {
  std::vector<std::string> command = emulator();
  command.push_back(path);
  return command;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

RunResult run_program(const std::string& path, const RunOptions& opts) {
  std::string out_path, err_path;
  const int out_fd = opts.stdout_path.empty()
                         ? temp_file(out_path)
                         : ::open(opts.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out_fd < 0) throw std::runtime_error("cannot open " + opts.stdout_path);
  const int err_fd = opts.stderr_fd >= 0              ? opts.stderr_fd
                     : opts.merge_stderr_into_stdout ? out_fd
                                                     : temp_file(err_path);

  std::vector<std::string> command = opts.host_program ? std::vector<std::string>{path} : program_command(path);
  command.insert(command.end(), opts.args.begin(), opts.args.end());
  std::vector<char*> argv;
  for (auto& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int null_in = ::open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    signal(SIGINT, opts.ignore_sigint ? SIG_IGN : SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (opts.while_running) opts.while_running(pid);

  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  RunResult r;
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.max_rss_kib = usage.ru_maxrss;
  ::close(out_fd);
  if (err_fd != out_fd && err_fd != opts.stderr_fd) ::close(err_fd);
  if (!out_path.empty()) {
    r.out = read_file(out_path);
    std::remove(out_path.c_str());
  }
  if (!err_path.empty()) {
    r.err = read_file(err_path);
    std::remove(err_path.c_str());
  }
  if (under_emulator()) {
    drop_emulator_note(r.err);
    if (opts.merge_stderr_into_stdout) drop_emulator_note(r.out);
  }
  return r;
}

// The host's numbers of some system calls, by name (written by CMake into
// the generated emulator.cpp; empty in a native build).
const std::vector<std::pair<std::string, long>>& host_syscalls();

namespace {

// The number that /proc shows for a process blocked in the system call
// `nr` of the program: `nr` itself, or under the emulator the host's number
// of the call the emulator makes for it (qemu-user makes ppoll for poll); -1
// when not known.
long shown_syscall(long nr) {
  if (!under_emulator()) return nr;
  const char* name = nr == SYS_openat ? "openat"
                     : nr == SYS_read ? "read"
                     : nr == SYS_write ? "write"
                     : nr == SYS_writev ? "writev"
                     : nr == kPollSyscall || nr == SYS_ppoll ? "ppoll"
                                                              : nullptr;
  if (name == nullptr) return -1;
  for (const auto& [host_name, number] : host_syscalls()) {
    if (host_name == name) return number;
  }
  return -1;
}

// The state letter of process `pid` and the system call it is in (-1 when
// running or unknown), from /proc.
struct Where {
  char state = '?';
  long syscall = -1;
};
Where where(int pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string stat = read_file(proc + "/stat");
  const auto paren = stat.rfind(')');
  Where w;
  if (paren != std::string::npos && paren + 2 < stat.size()) w.state = stat[paren + 2];
  const std::string call = read_file(proc + "/syscall");
  if (!call.empty() && call[0] != '-' && call.rfind("running", 0) != 0) w.syscall = std::atol(call.c_str());
  return w;
}

}  // namespace

bool wait_blocked_in(int pid, long nr, std::chrono::milliseconds limit) {
  const long shown = shown_syscall(nr);
  if (shown < 0) {
    std::fprintf(stderr, "wait_blocked_in: the host's number of system call %ld is not known\n", nr);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    const Where w = where(pid);
    if (w.state == 'S' && w.syscall == shown) return true;
    if (w.state == 'Z') return false;
    usleep(2000);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

bool wait_ended(int pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    if (where(pid).state == 'Z') return true;
    usleep(1000);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

TempDir::TempDir() {
  char name[] = "/tmp/recio-dir-XXXXXX";
  if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
  path_ = name;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& content) const {
  std::ofstream out(file(name), std::ios::binary);
  out << content;
}

}  // namespace testing_support
