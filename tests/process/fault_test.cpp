// The real programs under faults from outside: signals while blocked on
// input or on full output streams, a full disk on standard output, a
// standard error that is full, a directory where a file belongs, an
// enormous line or number in a fit-result file, and the input left as it
// was.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.hpp"

namespace {

using testing_support::kPollSyscall;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::wait_blocked_in;
using testing_support::wait_ended;
namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

const std::string kExamples = std::string(SOURCE_DIR) + "/examples";

// Copies the example fit-result set into `dir`.
void copy_examples(const TempDir& dir) {
  int copied = 0;
  for (const auto& entry : fs::directory_iterator(kExamples)) {
    if (entry.path().extension() != ".dat") continue;
    fs::copy_file(entry.path(), dir.file(entry.path().filename()));
    ++copied;
  }
  ASSERT_EQ(copied, 18) << "the example set in " << kExamples;
}

// The header xprates writes before it opens any file: the first 13 lines
// of the expected output of the example set.
std::string header() {
  const std::string all = read_file(kExamples + "/expected-output.txt");
  std::size_t end = 0;
  for (int line = 0; line < 13; ++line) {
    end = all.find('\n', end);
    if (end == std::string::npos) return all;
    ++end;
  }
  return all.substr(0, end);
}

// The command name and the state letter of process `pid` from /proc, or
// empty strings when it cannot be read.
struct ProcState {
  std::string comm, state;
};
ProcState proc_state(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_field;
  ProcState s;
  in >> pid_field >> s.comm >> s.state;
  return s;
}

// Whether process `pid` ignores `sig` (its SigIgn mask in /proc).
bool ignores(int pid, int sig) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("SigIgn:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1u;
  }
  return false;
}

// Waits until the child `pid` runs `program` (its exec is done) and sleeps
// in the kernel, where the only wait of these runs is the open of a FIFO.
// Gives up after a few seconds.
bool wait_until_blocked(int pid, const std::string& program) {
  // Under the emulator the kernel shows the emulator's name from the fork on.
  if (testing_support::under_emulator()) return wait_blocked_in(pid, SYS_openat);
  const std::string comm = "(" + fs::path(program).filename().string().substr(0, 15) + ")";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const ProcState s = proc_state(pid);
    if (s.comm == comm) {
      if (s.state == "S") return true;
      if (s.state == "Z") return false;  // ended without blocking
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Gives a signal time to act: waits until `pid` has ended (a zombie not
// yet reaped), at most `limit`.  A signal sent before the previous one was
// handled could be handled first, hiding the effect of the previous one.
void settle(int pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline && proc_state(pid).state != "Z") {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// ---------------------------------------------------------------------------
// Signals while xprates is blocked opening a FIFO in place of mcfit0.dat:
// the message, exit status 1 and the header already written.

struct SignalCase {
  const char* name;
  bool ignore_sigint_at_start;
  // Sent in this order once the child blocks; after each but the last the
  // test waits a while for the child to end.
  std::vector<int> signals;
  const char* err;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class SignalWhileBlocked : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalWhileBlocked, EndsWithMessageAndHeader) {
  const SignalCase& c = GetParam();
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("mcfit0.dat").c_str(), 0600), 0);

  bool blocked = false, sigint_ignored = false;
  RunOptions opts;
  opts.cwd = dir.path();
  opts.ignore_sigint = c.ignore_sigint_at_start;
  opts.while_running = [&](int pid) {
    blocked = wait_until_blocked(pid, XPRATES_BIN);
    if (!blocked) {
      kill(pid, SIGKILL);  // never leave the test waiting on a FIFO
      return;
    }
    sigint_ignored = ignores(pid, SIGINT);
    for (std::size_t i = 0; i < c.signals.size(); ++i) {
      kill(pid, c.signals[i]);
      if (i + 1 < c.signals.size()) settle(pid, std::chrono::milliseconds(300));
    }
  };
  const RunResult r = run_program(XPRATES_BIN, opts);

  ASSERT_TRUE(blocked) << "xprates never blocked on the FIFO";
  // The emulator catches every signal itself: /proc does not show the
  // program's dispositions, only its behaviour does.
  if (!testing_support::under_emulator()) {
    EXPECT_EQ(sigint_ignored, c.ignore_sigint_at_start);
  }
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, header());
}

INSTANTIATE_TEST_SUITE_P(
    Fifo, SignalWhileBlocked,
    ::testing::Values(SignalCase{"Interrupt", false, {SIGINT}, "Interrupt\n"},
                      SignalCase{"Termination", false, {SIGTERM}, "Killed\n"},
                      SignalCase{"InterruptIgnoredAtStartStaysIgnored", true, {SIGINT, SIGTERM}, "Killed\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Full pipes.  FullPipe is a pipe of one page that nobody reads while the
// run goes on: filled up to `room` free bytes, blocking or not for the
// writer (the flag belongs to the open pipe, so a child given write_end()
// shares it; one that opens writer_path() gets a blocking pipe of its own).

class FullPipe {
 public:
  FullPipe(std::size_t room, bool nonblocking) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    read_end_ = fds[0];
    write_end_ = fds[1];
    const int size = fcntl(write_end_, F_SETPIPE_SZ, 4096);
    if (size <= 0 || static_cast<std::size_t>(size) < room) return;
    filler_.assign(static_cast<std::size_t>(size) - room, 'f');
    fcntl(write_end_, F_SETFL, O_NONBLOCK);
    if (write(write_end_, filler_.data(), filler_.size()) != static_cast<ssize_t>(filler_.size())) return;
    if (!nonblocking) fcntl(write_end_, F_SETFL, 0);
    fcntl(read_end_, F_SETFL, O_NONBLOCK);
    ready_ = true;
  }
  ~FullPipe() {
    close_write_end();
    if (read_end_ >= 0) close(read_end_);
  }
  FullPipe(const FullPipe&) = delete;
  FullPipe& operator=(const FullPipe&) = delete;

  bool ready() const { return ready_; }
  int write_end() const { return write_end_; }
  // A path that opens the pipe for writing, as RunOptions::stdout_path.
  std::string writer_path() const { return "/proc/self/fd/" + std::to_string(write_end_); }
  // Once the child has its copy: then the pipe ends when the child does.
  void close_write_end() {
    if (write_end_ >= 0) close(write_end_);
    write_end_ = -1;
  }
  // What the pipe holds past the filler, read until the pipe ends (every
  // writer gone) or until `limit`; false at the limit or when the filler
  // does not come first.
  bool drain_past_filler(std::string& got, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string all;
    bool ended = false;
    char buf[4096];
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      const ssize_t n = read(read_end_, buf, sizeof buf);
      if (n > 0) {
        all.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0) {
        ended = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    if (!all.starts_with(filler_)) return false;
    got = all.substr(filler_.size());
    return ended;
  }

 private:
  int read_end_ = -1;
  int write_end_ = -1;
  std::string filler_;
  bool ready_ = false;
};

// Sends `sig` to `pid` and waits (at most ten seconds) until the child has
// taken it and sleeps again, in the system call `nr`.  Waiting for the
// signal to be taken first matters: until then the child still shows the
// wait it had, and a second signal of the same kind sent now would merge
// with the first.
bool signal_and_wait_blocked_in(int pid, int sig, long nr) {
  kill(pid, sig);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const std::string status_path = "/proc/" + std::to_string(pid) + "/status";
  for (;;) {
    bool pending = false;
    std::istringstream status(read_file(status_path));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
        pending = pending || ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1u) != 0;
      }
    }
    if (!pending) break;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return wait_blocked_in(pid, nr);
}

// The failure report of xprates in an empty folder.
const std::string kMissingReport =
    "open: No such file or directory\n"
    "apparent state: unit 90 named mcfit0.dat\n"
    "last format: list io\n"
    "lately writing sequential formatted external IO\n";

// A failure report on a non-blocking standard error with 30 bytes of room
// waits for the reader, as standard output does, and arrives whole.
TEST(FullStandardError, NonBlockingReportWaitsForRoom) {
  TempDir dir;  // no fit-result file: the open of mcfit0.dat fails
  FullPipe err(30, true);
  ASSERT_TRUE(err.ready());
  std::string got;
  bool blocked = false, drained = false;
  RunOptions opts;
  opts.cwd = dir.path();
  opts.stderr_fd = err.write_end();
  opts.while_running = [&](int pid) {
    err.close_write_end();
    // Nobody reads until the report has met the full pipe.
    blocked = wait_blocked_in(pid, kPollSyscall);
    drained = err.drain_past_filler(got, std::chrono::seconds(10));
    if (!drained) kill(pid, SIGKILL);
  };
  const RunResult r = run_program(XPRATES_BIN, opts);

  EXPECT_TRUE(blocked) << "xprates did not wait for room";
  EXPECT_TRUE(drained);
  EXPECT_EQ(got, kMissingReport);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, header());
}

// A signal while the failure report waits on a full standard error does
// not cut it short: the report waits on, as a blocked flush of standard
// output does, and once the pipe is read it arrives whole, followed by the
// signal's message.  Exit status 1.

struct SignalDuringReportCase {
  const char* name;
  bool nonblocking;  // standard error: the report waits in poll, else in writev
  int sig;
  const char* message;
};

void PrintTo(const SignalDuringReportCase& c, std::ostream* os) { *os << c.name; }

class SignalDuringReport : public ::testing::TestWithParam<SignalDuringReportCase> {};

TEST_P(SignalDuringReport, ReportArrivesWholeThenTheMessage) {
  const SignalDuringReportCase& c = GetParam();
  const long waits_in = c.nonblocking ? kPollSyscall : SYS_writev;
  TempDir dir;  // no fit-result file: the open of mcfit0.dat fails
  FullPipe err(0, c.nonblocking);
  ASSERT_TRUE(err.ready());
  std::string got;
  bool blocked = false, still_blocked = false, drained = false;
  RunOptions opts;
  opts.cwd = dir.path();
  opts.stderr_fd = err.write_end();
  opts.while_running = [&](int pid) {
    err.close_write_end();
    blocked = wait_blocked_in(pid, waits_in);
    if (blocked) still_blocked = signal_and_wait_blocked_in(pid, c.sig, waits_in);
    if (still_blocked) drained = err.drain_past_filler(got, std::chrono::seconds(10));
    if (!drained) kill(pid, SIGKILL);
  };
  const RunResult r = run_program(XPRATES_BIN, opts);

  ASSERT_TRUE(blocked) << "the report did not wait on standard error";
  EXPECT_TRUE(still_blocked) << "the signal ended the wait of the report";
  EXPECT_TRUE(drained);
  EXPECT_EQ(got, kMissingReport + c.message);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, header());
}

INSTANTIATE_TEST_SUITE_P(
    FullStandardError, SignalDuringReport,
    ::testing::Values(SignalDuringReportCase{"BlockingTermination", false, SIGTERM, "Killed\n"},
                      SignalDuringReportCase{"BlockingInterrupt", false, SIGINT, "Interrupt\n"},
                      SignalDuringReportCase{"NonBlockingTermination", true, SIGTERM, "Killed\n"},
                      SignalDuringReportCase{"NonBlockingInterrupt", true, SIGINT, "Interrupt\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A second signal gives up every wait on the standard streams: whatever
// the run was waiting on when the first came (the message of a signal that
// came during the open of a FIFO, the final flush of standard output, the
// failure report) and whatever it would wait on next, it writes nothing
// more to a full pipe and ends at once, as the first signal says (status
// 1).  A standard output that is a file still gets its lines.

enum class FirstWait {
  fifo_open,  // xprates opens a FIFO in place of mcfit0.dat
  flush,      // the example set: the final flush of standard output
  report,     // an empty folder: the failure report
};

enum class Streams {
  stderr_full,  // standard output a file, standard error a full pipe
  one_pipe,     // both one full pipe, as 2>&1 | a reader that stalls
  two_pipes,    // each a full pipe of its own
};

struct SecondSignalCase {
  const char* name;
  FirstWait first_wait;
  Streams streams;
  int first, second;
};

void PrintTo(const SecondSignalCase& c, std::ostream* os) { *os << c.name; }

class SecondSignal : public ::testing::TestWithParam<SecondSignalCase> {};

TEST_P(SecondSignal, EndsTheRunAtOnce) {
  const SecondSignalCase& c = GetParam();
  // The system call the run waits in before and after the first signal.
  const long waits_in = c.first_wait == FirstWait::fifo_open ? SYS_openat
                        : c.first_wait == FirstWait::report  ? SYS_writev
                                                             : SYS_write;
  const long then_waits_in = c.first_wait == FirstWait::report ? SYS_writev : SYS_write;

  TempDir dir;
  if (c.first_wait == FirstWait::fifo_open) {
    ASSERT_EQ(mkfifo(dir.file("mcfit0.dat").c_str(), 0600), 0);
  }
  if (c.first_wait == FirstWait::flush) {
    ASSERT_NO_FATAL_FAILURE(copy_examples(dir));
  }
  FullPipe err(0, false);
  FullPipe out(0, false);
  ASSERT_TRUE(err.ready() && out.ready());
  RunOptions opts;
  opts.cwd = dir.path();
  switch (c.streams) {
    case Streams::stderr_full:
      opts.stderr_fd = err.write_end();
      break;
    case Streams::one_pipe:
      opts.stdout_path = out.writer_path();
      opts.merge_stderr_into_stdout = true;
      break;
    case Streams::two_pipes:
      opts.stdout_path = out.writer_path();
      opts.stderr_fd = err.write_end();
      break;
  }
  bool waiting = false, then_waiting = false, ended = false;
  opts.while_running = [&](int pid) {
    err.close_write_end();
    out.close_write_end();
    waiting = wait_blocked_in(pid, waits_in);
    if (waiting) then_waiting = signal_and_wait_blocked_in(pid, c.first, then_waits_in);
    if (then_waiting) {
      kill(pid, c.second);
      ended = wait_ended(pid, std::chrono::seconds(5));
    }
    if (!ended) kill(pid, SIGKILL);
  };
  const RunResult r = run_program(XPRATES_BIN, opts);

  ASSERT_TRUE(waiting) << "xprates did not wait where the case expects";
  EXPECT_TRUE(then_waiting) << "after the first signal xprates did not wait on a full stream";
  EXPECT_TRUE(ended) << "the second signal did not end the run";
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 1);
  std::string got_err, got_out;
  if (c.streams != Streams::one_pipe) {
    EXPECT_TRUE(err.drain_past_filler(got_err, std::chrono::seconds(1)));
    EXPECT_EQ(got_err, "");
  }
  if (c.streams == Streams::stderr_full) {
    EXPECT_EQ(r.out, header());
  } else {
    EXPECT_TRUE(out.drain_past_filler(got_out, std::chrono::seconds(1)));
    EXPECT_EQ(got_out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    FullPipes, SecondSignal,
    ::testing::Values(
        SecondSignalCase{"FifoOpenInterruptTwice", FirstWait::fifo_open, Streams::stderr_full, SIGINT, SIGINT},
        SecondSignalCase{"FifoOpenTerminationThenInterrupt", FirstWait::fifo_open, Streams::stderr_full, SIGTERM,
                         SIGINT},
        SecondSignalCase{"FifoOpenInterruptThenTermination", FirstWait::fifo_open, Streams::stderr_full, SIGINT,
                         SIGTERM},
        SecondSignalCase{"FlushOnePipeInterrupt", FirstWait::flush, Streams::one_pipe, SIGINT, SIGINT},
        SecondSignalCase{"FlushOnePipeTermination", FirstWait::flush, Streams::one_pipe, SIGTERM, SIGTERM},
        SecondSignalCase{"FlushTwoPipesInterrupt", FirstWait::flush, Streams::two_pipes, SIGINT, SIGINT},
        SecondSignalCase{"FlushTwoPipesTermination", FirstWait::flush, Streams::two_pipes, SIGTERM, SIGTERM},
        SecondSignalCase{"ReportStderrFullInterrupt", FirstWait::report, Streams::stderr_full, SIGINT, SIGINT},
        SecondSignalCase{"ReportOnePipeTermination", FirstWait::report, Streams::one_pipe, SIGTERM, SIGTERM},
        SecondSignalCase{"ReportTwoPipesTermination", FirstWait::report, Streams::two_pipes, SIGTERM, SIGTERM}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Standard output on a full disk: the write failure report, exit status 1,
// never a silent success.  Both outputs fit standard output's buffer, so
// the failure shows at the final flush, after the last statement: a
// formatted write in both programs, hence no "last format" line.

struct FullDiskCase {
  const char* name;
  const char* program;
  bool needs_examples;
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, ReportsTheWriteFailure) {
  const FullDiskCase& c = GetParam();
  TempDir dir;
  if (c.needs_examples) {
    ASSERT_NO_FATAL_FAILURE(copy_examples(dir));
  }
  RunOptions opts;
  opts.cwd = dir.path();
  opts.stdout_path = "/dev/full";
  const RunResult r = run_program(c.program, opts);
  EXPECT_EQ(r.err,
            "write: No space left on device\n"
            "apparent state: unit 6 (unnamed)\n"
            "lately writing sequential formatted external IO\n");
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 1);
}

INSTANTIATE_TEST_SUITE_P(DevFull, FullDisk,
                         ::testing::Values(FullDiskCase{"xprates", XPRATES_BIN, true},
                                           FullDiskCase{"systab", SYSTAB_BIN, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A directory where a fit-result file belongs fails at its open.  An MC
// file fails before any file was read (the last transfer wrote the
// header), a data file after the nine MC files were read.

struct DirectoryCase {
  const char* file;
  const char* err;
};

void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << c.file; }

class DirectoryInPlace : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(DirectoryInPlace, FailsAtItsOpen) {
  const DirectoryCase& c = GetParam();
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(copy_examples(dir));
  fs::remove(dir.file(c.file));
  fs::create_directory(dir.file(c.file));
  RunOptions opts;
  opts.cwd = dir.path();
  const RunResult r = run_program(XPRATES_BIN, opts);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, header());
}

INSTANTIATE_TEST_SUITE_P(
    FitResultFile, DirectoryInPlace,
    ::testing::Values(DirectoryCase{"mcfit4.dat",
                                    "open: Is a directory\n"
                                    "apparent state: unit 94 named mcfit4.dat\n"
                                    "last format: list io\n"
                                    "lately writing sequential formatted external IO\n"},
                      DirectoryCase{"dafit2.dat",
                                    "open: Is a directory\n"
                                    "apparent state: unit 92 named dafit2.dat\n"
                                    "last format: list io\n"
                                    "lately reading sequential formatted external IO\n"}),
    [](const auto& info) {
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

// ---------------------------------------------------------------------------
// A 1 GiB line after the sixth number is skipped, not held: the same output
// as the file without it, in a few MiB.

TEST(HugeLine, SkippedInFixedMemory) {
  // A blank ends the sixth number; the rest of its line is 1 GiB of NUL
  // bytes (a hole: truncate extends the file without writing) and no line
  // feed up to the end of the file.
  const std::string six = "0 0 0 0 4321.5 65.7";
  constexpr off_t kGiB = off_t{1} << 30;

  TempDir plain_dir, huge_dir;
  ASSERT_NO_FATAL_FAILURE(copy_examples(plain_dir));
  ASSERT_NO_FATAL_FAILURE(copy_examples(huge_dir));
  plain_dir.write("dafit3.dat", six + "\n");
  huge_dir.write("dafit3.dat", six + " ");
  const std::string huge = huge_dir.file("dafit3.dat");
  ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(six.size() + 1) + kGiB), 0);

  RunOptions opts;
  opts.cwd = plain_dir.path();
  const RunResult plain = run_program(XPRATES_BIN, opts);
  opts.cwd = huge_dir.path();
  const RunResult r = run_program(XPRATES_BIN, opts);

  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, plain.out);
  // Under AddressSanitizer the shadow memory alone is larger than that;
  // under the emulator its own memory counts in, as in the plain run.
  if (testing_support::under_emulator()) {
    EXPECT_LT(r.max_rss_kib, plain.max_rss_kib + 8 * 1024) << "peak resident memory of the emulated xprates, KiB";
  } else if (!kAddressSanitizer) {
    EXPECT_LT(r.max_rss_kib, 8 * 1024) << "peak resident memory of xprates, KiB";
  }
}

// ---------------------------------------------------------------------------
// A number of 2 MiB of digits, over many read blocks: leading zeros after
// the point or integer digits past the 40th, balanced by an exponent of the
// same size, read as the value the decimal denotes.  (Tokens of ten billion
// digits, past 32-bit counts, are read in the reader's unit tests from a
// source that makes them up.)

TEST(LongNumber, ReadsTheValueItDenotes) {
  const std::string zeros(std::size_t{1} << 21, '0');
  const struct {
    const char* name;
    std::string line;
  } cases[] = {
      {"zeros_after_the_point", "103000 1 2 3 0." + zeros + "485e2097155 10\n"},
      {"integer_digits_past_the_40th", "103000 1 2 3 485" + zeros + "e-2097152 10\n"},
  };
  TempDir plain_dir;
  ASSERT_NO_FATAL_FAILURE(copy_examples(plain_dir));
  plain_dir.write("mcfit3.dat", "103000 1 2 3 485 10\n");
  RunOptions opts;
  opts.cwd = plain_dir.path();
  const RunResult plain = run_program(XPRATES_BIN, opts);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(copy_examples(dir));
    dir.write("mcfit3.dat", c.line);
    opts.cwd = dir.path();
    const RunResult r = run_program(XPRATES_BIN, opts);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, plain.out);
  }
}

// ---------------------------------------------------------------------------
// xprates reads its input and writes none of it: every fit-result file has
// the same content and the same times after a run.

TEST(InputFiles, UnchangedAfterARun) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(copy_examples(dir));
  // An old modification time, so that any write shows whatever the clock's
  // resolution.
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  struct Before {
    std::string name, content;
    struct stat st;
  };
  std::vector<Before> before;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string path = entry.path().string();
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
    Before b{entry.path().filename().string(), read_file(path), {}};
    ASSERT_EQ(stat(path.c_str(), &b.st), 0);
    before.push_back(std::move(b));
  }

  RunOptions opts;
  opts.cwd = dir.path();
  const RunResult r = run_program(XPRATES_BIN, opts);
  ASSERT_EQ(r.exit_code, 0) << r.err;

  std::size_t after = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    (void)entry;
    ++after;
  }
  EXPECT_EQ(after, before.size()) << "files were added or removed";
  for (const Before& b : before) {
    SCOPED_TRACE(b.name);
    const std::string path = dir.file(b.name);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(read_file(path), b.content);
    EXPECT_EQ(st.st_mtim.tv_sec, b.st.st_mtim.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, b.st.st_mtim.tv_nsec);
    EXPECT_EQ(st.st_ctim.tv_sec, b.st.st_ctim.tv_sec);
    EXPECT_EQ(st.st_ctim.tv_nsec, b.st.st_ctim.tv_nsec);
    EXPECT_EQ(st.st_mode, b.st.st_mode);
  }
}

}  // namespace
