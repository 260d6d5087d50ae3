// The run-time's failure report, write errors, start-up and signals, on
// real processes of the probe program (tests/probe/probe.cpp), comparing
// standard output, standard error and the way the process ended exactly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/process.hpp"

namespace {

namespace ts = testing_support;

const std::string kHeader = " header line 1\n header line 2\n";

// The failure report: its first two lines given, then the format line
// (after a free-form transfer only) and the direction line.
std::string report(const std::string& what, const std::string& unit, bool list, const std::string& dir) {
  return what + "\napparent state: unit " + unit + "\n" + (list ? "last format: list io\n" : "") + "lately " +
         dir + " sequential formatted external IO\n";
}

// Sets a variable of the environment that a child inherits, for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

// Sets the disposition of a signal that a child inherits, for one scope.
class ScopedDisposition {
 public:
  ScopedDisposition(int sig, void (*handler)(int)) : sig_(sig) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, &old_);
  }
  ~ScopedDisposition() { sigaction(sig_, &old_, nullptr); }
  ScopedDisposition(const ScopedDisposition&) = delete;
  ScopedDisposition& operator=(const ScopedDisposition&) = delete;

 private:
  int sig_;
  struct sigaction old_ {};
};

ts::RunResult run_probe(const std::string& mode, ts::RunOptions opts = {}, const std::string& signal = "") {
  ScopedEnv env("RECIO_PROBE", mode);
  ScopedEnv sig("RECIO_PROBE_SIGNAL", signal);
  // Whatever the caller's shell ignores, the probe starts with the default
  // quit action unless a test says otherwise.
  ScopedDisposition quit(SIGQUIT, SIG_DFL);
  return ts::run_program(PROBE_BIN, opts);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits (at most ten seconds) until `pid` sleeps in the system call `nr`;
// ends the process when it never gets there, so that a failing test does
// not wait for it forever.
bool blocked_or_killed(int pid, long nr) {
  if (ts::wait_blocked_in(pid, nr)) return true;
  kill(pid, SIGKILL);
  return false;
}

// The signals a process ignores or catches, as /proc shows them.
bool signal_in_mask(int pid, const std::string& field, int sig) {
  std::istringstream status(slurp("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) {
      const unsigned long long mask = std::strtoull(line.c_str() + field.size() + 1, nullptr, 16);
      return ((mask >> (sig - 1)) & 1U) != 0;
    }
  }
  return false;
}

class Runtime : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The abort paths must not leave core files behind.
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
  }
  ts::TempDir dir;
  ts::RunOptions in_dir() const {
    ts::RunOptions o;
    o.cwd = dir.path();
    return o;
  }
};

// ---------------------------------------------------------------------------
// Normal stop and the failure report.

struct ReportCase {
  const char* name;
  const char* mode;
  std::vector<std::pair<std::string, std::string>> files;
  std::string out;
  std::string err;
  int exit_code;
};

TEST_F(Runtime, ReportsEachFailureExactly) {
  const std::string six = "1 2 3\n4 5 6\n";
  const std::vector<ReportCase> cases = {
      {"normal stop prints nothing", "stop", {}, kHeader, "", 0},
      {"missing file, trailing blanks of the name dropped",
       "open-missing",
       {},
       kHeader,
       report("open: No such file or directory", "93 named mcfit3.dat", true, "writing"),
       1},
      {"unit number out of range",
       "open-range",
       {{"in.dat", six}},
       kHeader,
       report("open: unit number out of range", "100 (unnamed)", true, "writing"),
       1},
      {"a good read", "read", {{"in.dat", six}}, kHeader + " 1 2 3 4 5 6\n", "", 0},
      {"end of file before the sixth value",
       "read",
       {{"in.dat", "1 2\n3"}},
       kHeader,
       report("list in: end of file", "90 named in.dat", true, "reading"),
       1},
      {"text where a number is expected",
       "read",
       {{"in.dat", "1 2 x 4 5 6\n"}},
       kHeader,
       report("invalid number: incomprehensible list input", "90 named in.dat", true, "reading"),
       1},
      {"an open failing after a free-form read",
       "read-then-missing",
       {{"in.dat", six}},
       kHeader,
       report("open: No such file or directory", "91 named missing.dat", true, "reading"),
       1},
      {"an open failing after a formatted write: no format line",
       "formatted-then-missing",
       {},
       kHeader + "formatted line\n",
       report("open: No such file or directory", "91 named missing.dat", false, "writing"),
       1},
      {"read of a unit never connected",
       "read-unconnected",
       {},
       "",
       report("list in: unit not connected", "42 (unnamed)", true, "reading"),
       1},
      {"close frees the unit and forgets its name",
       "read-closed",
       {{"in.dat", six}},
       "",
       report("list in: unit not connected", "90 (unnamed)", true, "reading"),
       1},
      {"unit 0 writes on standard error", "stderr-unit", {}, kHeader, " on unit 0\n", 0},
      {"floating-point exceptions are masked", "float-divide", {}, kHeader + " infinity\n", "", 0},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    ts::TempDir d;
    for (const auto& [name, content] : c.files) d.write(name, content);
    ts::RunOptions o;
    o.cwd = d.path();
    const ts::RunResult r = run_probe(c.mode, o);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_code, c.exit_code);
  }
}

TEST_F(Runtime, DirectoryFailsAtItsOpen) {
  ASSERT_EQ(mkdir(dir.file("adir").c_str(), 0755), 0);
  const ts::RunResult r = run_probe("open-dir", in_dir());
  EXPECT_EQ(r.out, kHeader);
  EXPECT_EQ(r.err, report("open: Is a directory", "93 named adir", true, "writing"));
  EXPECT_EQ(r.exit_code, 1);
}

// A read(2) that fails: reading a process's own memory at offset 0 does.
TEST_F(Runtime, ReadErrorIsReportedWithTheSystemText) {
  ASSERT_EQ(symlink("/proc/self/mem", dir.file("in.dat").c_str()), 0);
  const ts::RunResult r = run_probe("read", in_dir());
  EXPECT_EQ(r.out, kHeader);
  EXPECT_EQ(r.err, report("list in: Input/output error", "90 named in.dat", true, "reading"));
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(Runtime, ReportPrecedesBufferedLinesInOneStream) {
  ts::RunOptions o = in_dir();
  o.merge_stderr_into_stdout = true;
  const ts::RunResult r = run_probe("open-missing", o);
  EXPECT_EQ(r.out, report("open: No such file or directory", "93 named mcfit3.dat", true, "writing") + kHeader);
  EXPECT_EQ(r.exit_code, 1);
}

// ---------------------------------------------------------------------------
// Files are opened for reading only.

TEST_F(Runtime, OpensReadOnlyAndCloseOnExec) {
  dir.write("in.dat", "1 2 3 4 5 6\n");
  const ts::RunResult r = run_probe("open-flags", in_dir());
  EXPECT_EQ(r.out, " read-only close-on-exec\n");
  EXPECT_EQ(r.exit_code, 0);
}

TEST_F(Runtime, ReadsAReadOnlyFileAndLeavesItUnchanged) {
  const std::string content = "1 2 3\n4 5 6 trailing text\nmore\n";
  dir.write("in.dat", content);
  const std::string path = dir.file("in.dat");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  const ts::RunResult r = run_probe("read", in_dir());
  EXPECT_EQ(r.out, kHeader + " 1 2 3 4 5 6\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);

  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(ts::read_file(path), content);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(Runtime, OpeningAConnectedUnitClosesItsFileFirst) {
  dir.write("a.dat", "9 9 9 9 9 9\n");
  dir.write("in.dat", "1 2 3 4 5 6\n");
  const ts::RunResult r = run_probe("reopen", in_dir());
  EXPECT_EQ(r.out, " a.dat descriptors 0\n 1 2 3 4 5 6\n");
  EXPECT_EQ(r.exit_code, 0);
}

// ---------------------------------------------------------------------------
// Write errors on standard output.

TEST_F(Runtime, WriteFailureOfStandardOutputIsReported) {
  const std::string full_report = report("write: No space left on device", "6 (unnamed)", true, "writing");
  // "stop": the lines wait in the buffer and fail at the final flush;
  // "write-many": the buffer fills and fails long before the failing open
  // that ends that mode.
  for (const char* mode : {"stop", "write-many"}) {
    SCOPED_TRACE(mode);
    ts::RunOptions o = in_dir();
    o.stdout_path = "/dev/full";
    const ts::RunResult r = run_probe(mode, o);
    EXPECT_EQ(r.err, full_report);
    EXPECT_EQ(r.exit_code, 1);
  }
}

std::string many_lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += " line " + std::to_string(i) + "\n";
  return s;
}

TEST_F(Runtime, OutputLargerThanTheBufferArrivesWhole) {
  const ts::RunResult r = run_probe("write-many", in_dir());
  EXPECT_EQ(r.out, many_lines(20000));
  EXPECT_EQ(r.err, report("open: No such file or directory", "91 named missing.dat", true, "writing"));
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(Runtime, BrokenPipeEndsByTheDefaultActionOfSigpipe) {
  const std::string fifo = dir.file("out");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ts::RunOptions o = in_dir();
  o.stdout_path = fifo;
  o.while_running = [&](int) { ::close(reader); };  // no reader is left
  const ts::RunResult r = run_probe("write-many", o);
  EXPECT_EQ(r.signal, SIGPIPE);
  EXPECT_EQ(r.err, "");
}

// A signal while a flush is blocked must not write the bytes in flight a
// second time: the probe blocks in a write to a full pipe after a partial
// write, and is interrupted there.
TEST_F(Runtime, InterruptDuringABlockedFlushWritesEachByteOnce) {
  const std::string fifo = dir.file("out");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string got;
  auto drain = [&](std::size_t limit) {
    char buf[4096];
    while (got.size() < limit) {
      const ssize_t n = ::read(reader, buf, std::min(sizeof buf, limit - got.size()));
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
  };
  auto buffered = [&] {
    int n = 0;
    ioctl(reader, FIONREAD, &n);
    return n;
  };
  ts::RunOptions o = in_dir();
  o.stdout_path = fifo;
  o.while_running = [&](int pid) {
    ASSERT_TRUE(blocked_or_killed(pid, SYS_write));
    // Free a few pages: the blocked write takes them and blocks again,
    // having written part of its bytes.
    const int full = buffered();
    drain(10000);
    for (int i = 0; i < 2000 && buffered() < full - 10000 + 4096; ++i) usleep(5000);
    ASSERT_TRUE(blocked_or_killed(pid, SYS_write));
    kill(pid, SIGINT);
    // Read everything until the probe has ended.
    for (;;) {
      siginfo_t info{};
      const bool ended = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                         info.si_pid == pid;
      drain(SIZE_MAX);
      if (ended) break;
      pollfd p{reader, POLLIN, 0};
      poll(&p, 1, 10);
    }
  };
  const ts::RunResult r = run_probe("write-many", o);
  ::close(reader);
  EXPECT_EQ(r.err, "Interrupt\n");
  EXPECT_EQ(r.exit_code, 1);
  const std::string all = many_lines(20000);
  EXPECT_GT(got.size(), 65536U);
  EXPECT_LT(got.size(), all.size());
  EXPECT_TRUE(all.compare(0, got.size(), got) == 0) << "output is not a prefix of the lines written";
}

// ---------------------------------------------------------------------------
// Signals.

struct SignalCase {
  int sig;
  std::string message;
  int exit_code;  // -1: ended by the signal below
  int end_signal;
};

const std::vector<SignalCase> kSignalCases = {
    {SIGINT, "Interrupt\n", 1, 0},
    {SIGTERM, "Killed\n", 1, 0},
    {SIGQUIT, "Quit signal\n", -1, SIGABRT},
    {SIGFPE, "Floating Exception\n", -1, SIGABRT},
    {SIGTRAP, "Trace trap\n", -1, SIGABRT},
    {SIGABRT, "IOT Trap\n", -1, SIGABRT},
};

// The probe blocks opening a FIFO that has no writer; the message comes
// first, then the lines it had written, in one stream.
TEST_F(Runtime, SignalWhileBlockedInAnOpen) {
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  for (const SignalCase& c : kSignalCases) {
    SCOPED_TRACE(c.message);
    ts::RunOptions o = in_dir();
    o.merge_stderr_into_stdout = true;
    o.while_running = [&](int pid) {
      ASSERT_TRUE(blocked_or_killed(pid, SYS_openat));
      kill(pid, c.sig);
    };
    const ts::RunResult r = run_probe("fifo", o);
    EXPECT_EQ(r.out, c.message + kHeader);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.signal, c.end_signal);
  }
}

// A FIFO with a writer is read like a file.
TEST_F(Runtime, ReadsAFifo) {
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ts::RunOptions o = in_dir();
  o.while_running = [&](int pid) {
    ASSERT_TRUE(blocked_or_killed(pid, SYS_openat));
    const int w = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(w, 0);
    const std::string data = "1 2 3\n4 5 6\n";
    EXPECT_EQ(write(w, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(w);
  };
  const ts::RunResult r = run_probe("fifo", o);
  EXPECT_EQ(r.out, kHeader + " 1 2 3 4 5 6\n");
  EXPECT_EQ(r.exit_code, 0);
}

// An interrupt or quit signal ignored at start stays ignored; a
// termination request still ends the run.
TEST_F(Runtime, SignalsIgnoredAtStartStayIgnored) {
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  for (const int sig : {SIGINT, SIGQUIT}) {
    SCOPED_TRACE(sig);
    ts::RunOptions o = in_dir();
    o.ignore_sigint = sig == SIGINT;
    o.while_running = [&](int pid) {
      ASSERT_TRUE(blocked_or_killed(pid, SYS_openat));
      // The emulator catches every signal itself and keeps the program's
      // dispositions apart: only the behaviour below shows them.
      if (!ts::under_emulator()) {
        EXPECT_TRUE(signal_in_mask(pid, "SigIgn", sig));
        EXPECT_TRUE(signal_in_mask(pid, "SigCgt", SIGTERM));
      }
      kill(pid, sig);  // discarded at once: the probe stays where it is
      EXPECT_TRUE(blocked_or_killed(pid, SYS_openat));
      kill(pid, SIGTERM);
    };
    ts::RunResult r;
    {
      ScopedEnv env("RECIO_PROBE", "fifo");
      ScopedDisposition quit(SIGQUIT, sig == SIGQUIT ? SIG_IGN : SIG_DFL);
      r = ts::run_program(PROBE_BIN, o);
    }
    EXPECT_EQ(r.out, kHeader);
    EXPECT_EQ(r.err, "Killed\n");
    EXPECT_EQ(r.exit_code, 1);
  }
}

// Signals raised by the program itself: by raise(), by abort() and by an
// integer division by zero.
TEST_F(Runtime, SignalsFromTheProgramEndByAbort) {
  struct Case {
    const char* mode;
    std::string signal;
    std::string message;
  };
  std::vector<Case> cases = {
      {"raise", std::to_string(SIGFPE), "Floating Exception\n"},
      {"raise", std::to_string(SIGTRAP), "Trace trap\n"},
      {"raise", std::to_string(SIGQUIT), "Quit signal\n"},
      {"abort", "", "IOT Trap\n"},
  };
#if defined(__x86_64__) || defined(__i386__) || defined(__s390x__)
  // Only where an integer division by zero traps: arm64, ppc64el and
  // riscv64 give a quotient and no signal.
  cases.push_back({"int-divide", "", "Floating Exception\n"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const ts::RunResult r = run_probe(c.mode, in_dir(), c.signal);
    EXPECT_EQ(r.out, kHeader);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.signal, SIGABRT);
  }
}

}  // namespace
