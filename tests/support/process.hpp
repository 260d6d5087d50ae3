// Runs a program as a child process and captures what it leaves behind.
#pragma once

#include <sys/syscall.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
  std::string out;     // standard output
  std::string err;     // standard error
  int exit_code = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;      // the signal that ended it, or 0
  long max_rss_kib = 0;  // peak resident memory of the child (getrusage)
};

struct RunOptions {
  std::string cwd;                    // working folder ("" = inherit)
  std::vector<std::string> args;      // arguments after the program name
  std::string stdout_path;            // redirect standard output to this file instead of capturing
  bool merge_stderr_into_stdout = false;  // one stream, in the order written
  int stderr_fd = -1;                 // give the child this descriptor as standard error, not captured
  bool ignore_sigint = false;         // start the child with SIGINT ignored
  // The program is one of the host's (/bin/sh, say), started as it is; the
  // build's programs are started through emulator().
  bool host_program = false;
  // Called in the parent with the child's pid once it runs (to send signals).
  std::function<void(int pid)> while_running;
};

// Starts `path` (through emulator() unless opts.host_program) and waits for
// it to end.  Under the emulator, the emulator's own note on a program ended
// by a signal ("qemu: uncaught target signal ...") is left out of `err`.
RunResult run_program(const std::string& path, const RunOptions& opts = {});

// The command that runs the build's programs: empty in a native build; in a
// cross build the emulator and its arguments (qemu-user), from the build.
const std::vector<std::string>& emulator();
inline bool under_emulator() { return !emulator().empty(); }

// `path` as a command line that starts it: the emulator's, then the path.
std::vector<std::string> program_command(const std::string& path);

// Skips the rest of a test under the emulator, for a test that depends on
// how the kernel sees the process, not on what the program does: the
// emulator's own threads and system calls stand between.  `why` names it.
#define SKIP_UNDER_EMULATOR(why)                 \
  if (!::testing_support::under_emulator()) {    \
  } else                                         \
    GTEST_SKIP() << "under the emulator (" << ::testing_support::emulator().front() << "): " << why

// The system call of poll(2): SYS_poll, or SYS_ppoll where the kernel has
// no poll (arm64, riscv64) and the C library makes ppoll instead.
#ifdef SYS_poll
inline constexpr long kPollSyscall = SYS_poll;
#else
inline constexpr long kPollSyscall = SYS_ppoll;
#endif

// Waits until process `pid` sleeps in the system call `nr` (a SYS_ number:
// openat, read, write, writev, kPollSyscall), at most `limit`; false if it never
// does.  Under the emulator it looks for the host's call that the emulator
// makes for it.
bool wait_blocked_in(int pid, long nr, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Waits until process `pid` has ended (a zombie not yet reaped), at most
// `limit`; false if it is still running.
bool wait_ended(int pid, std::chrono::milliseconds limit);

// A fresh empty folder under the system's temporary folder, removed with
// its content by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

std::string read_file(const std::string& path);

}  // namespace testing_support
