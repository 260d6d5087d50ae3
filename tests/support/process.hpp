// Runs a program as a child process and captures what it leaves behind.
#pragma once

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
  // Called in the parent with the child's pid once it runs (to send signals).
  std::function<void(int pid)> while_running;
};

RunResult run_program(const std::string& path, const RunOptions& opts = {});

// Waits until process `pid` sleeps in the system call `nr` (a SYS_ number),
// at most `limit`; false if it never does.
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
