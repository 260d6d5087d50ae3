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

namespace testing_support {
namespace {

int temp_file(std::string& path) {
  char name[] = "/tmp/recio-test-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error(std::string("mkstemp: ") + std::strerror(errno));
  path = name;
  return fd;
}

}  // namespace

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

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : opts.args) argv.push_back(const_cast<char*>(a.c_str()));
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
    execv(path.c_str(), argv.data());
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
  return r;
}

namespace {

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
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    const Where w = where(pid);
    if (w.state == 'S' && w.syscall == nr) return true;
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
