#include "xpmc/output.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace xpmc {

namespace {

// What the handler needs, set before the handlers are installed or while
// the signals are blocked: it uses only write(2), unlink(2) and _exit.
char stopped_line[4096];     // "…: " before the signal's name
std::size_t stopped_length = 0;
char temporary[4096];        // the temporary file's name, while it exists
std::atomic<bool> temporary_exists{false};

// Writes all of [p, p + n): false with errno set where it cannot (ENOSPC
// for a write that writes nothing).  Safe in a signal handler.
bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

void on_signal(int sig) {
  if (temporary_exists.load()) ::unlink(temporary);
  const char* name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
  write_all(STDERR_FILENO, "xpmc: stopped by ", 17);
  write_all(STDERR_FILENO, name, std::strlen(name));
  write_all(STDERR_FILENO, stopped_line, stopped_length);
  _exit(128 + sig);
}

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Blocks the stop signals for its lifetime (in this thread, the only one
// left when the output is written).
struct SignalsHeld {
  sigset_t old;
  SignalsHeld() {
    const sigset_t set = stop_signals();
    pthread_sigmask(SIG_BLOCK, &set, &old);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

std::string failure(const char* what, const std::string& name) {
  return std::string(what) + " " + name + ": " + std::strerror(errno);
}

}  // namespace

void install_signal_handlers(const std::string& out) {
  const std::string text = out.empty() ? ": nothing was written\n" : ": " + out + " is as it was\n";
  stopped_length = std::min(text.size(), sizeof stopped_line);
  std::memcpy(stopped_line, text.data(), stopped_length);
  struct sigaction action {};
  action.sa_handler = on_signal;
  action.sa_mask = stop_signals();
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

bool write_output(const std::string& out, std::string_view text, std::string& error) {
  if (out.empty()) {
    if (write_all(STDOUT_FILENO, text.data(), text.size())) return true;
    error = std::string("cannot write the output: ") + std::strerror(errno);
    return false;
  }
  const std::size_t slash = out.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : out.substr(0, slash);
  const std::string pattern = (slash == std::string::npos ? "" : out.substr(0, slash + 1)) + "." +
                              (slash == std::string::npos ? out : out.substr(slash + 1)) + ".xpmc-XXXXXX";
  if (pattern.size() >= sizeof temporary) {
    error = "cannot write " + out + ": the name is too long";
    return false;
  }
  // The mode of the file it replaces, or what the umask leaves of rw-rw-rw-.
  struct stat st {};
  mode_t mode;
  if (::stat(out.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = "cannot write " + out + ": it is a folder";
      return false;
    }
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  int fd;
  {
    SignalsHeld held;
    std::memcpy(temporary, pattern.c_str(), pattern.size() + 1);
    fd = ::mkstemp(temporary);
    if (fd < 0) {
      error = failure("cannot write", out);
      return false;
    }
    temporary_exists.store(true);
  }
  auto abandon = [&](const char* what) {
    error = failure(what, out);
    SignalsHeld held;
    ::close(fd);
    ::unlink(temporary);
    temporary_exists.store(false);
    return false;
  };
  if (!write_all(fd, text.data(), text.size())) return abandon("cannot write");
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return abandon("cannot write");
  {
    SignalsHeld held;
    if (::close(fd) != 0) {
      error = failure("cannot write", out);
      ::unlink(temporary);
      temporary_exists.store(false);
      return false;
    }
    if (::rename(temporary, out.c_str()) != 0) {
      error = failure("cannot write", out);
      ::unlink(temporary);
      temporary_exists.store(false);
      return false;
    }
    temporary_exists.store(false);
  }
  // The rename is on disk once the folder is.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace xpmc
