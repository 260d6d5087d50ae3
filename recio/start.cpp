// The process entry: signal handlers, the program body, the normal stop.
//
// The handlers only use write(2), close(2), poll(2), sigaction(2),
// sigprocmask(2), raise and _exit: no stdio, no allocation, no locks.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string_view>

#include "recio/io.hpp"
#include "recio/start.hpp"
#include "recio/unit.hpp"

namespace {

constinit std::atomic<bool> ending{false};
// Set by a signal that arrives while the run is ending: it cuts short the
// write of the signal message, which a full standard error can block.
constinit std::atomic<bool> cut_short{false};

std::string_view message_of(int sig) noexcept {
  switch (sig) {
    case SIGINT: return "Interrupt\n";
    case SIGTERM: return "Killed\n";
    case SIGFPE: return "Floating Exception\n";
    case SIGABRT: return "IOT Trap\n";
    case SIGTRAP: return "Trace trap\n";
    case SIGQUIT: return "Quit signal\n";
    default: return {};
  }
}

// Ends the run for a signal: its message on standard error, every unit
// closed and standard output flushed; then exit status 1 for an interrupt
// or a termination request, the default action of SIGABRT for the others.
// Returns when the run is already ending: a second signal only cuts short
// the write that blocks the first one's ending, of its message (which is
// then lost) or of standard output (whose unwritten bytes are dropped), and
// the ending goes on from there.
void end_by_signal(int sig) noexcept {
  if (ending.exchange(true)) {
    cut_short.store(true);
    return;
  }
  const std::string_view msg = message_of(sig);
  recio::write_fully(STDERR_FILENO, msg.data(), msg.size(), &cut_short);
  recio::close_all_units();
  if (sig == SIGINT || sig == SIGTERM) _exit(1);

  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGABRT, &dfl, nullptr);
  sigset_t abrt;
  sigemptyset(&abrt);
  sigaddset(&abrt, SIGABRT);
  sigprocmask(SIG_UNBLOCK, &abrt, nullptr);
  raise(SIGABRT);
  _exit(1);  // not reached
}

void on_signal(int sig, siginfo_t* info, void* /*context*/) {
  // A floating-point or trap signal raised by an instruction cannot wait:
  // returning would run the instruction again.
  const bool synchronous = (sig == SIGFPE || sig == SIGTRAP) && info != nullptr && info->si_code > 0;
  if (!synchronous && recio::defer_signal_if_flushing(sig)) return;
  end_by_signal(sig);
  if (synchronous) _exit(1);
}

// `keep_ignored`: a signal ignored when the run starts stays ignored.
void install(int sig, bool keep_ignored) noexcept {
  struct sigaction old {};
  if (keep_ignored && sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_sigaction = on_signal;
  sigemptyset(&sa.sa_mask);
  // SA_NODEFER: a second signal may cut short a flush that blocks.
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

int main() {
  recio::set_deferred_signal_action(end_by_signal);
  install(SIGINT, true);
  install(SIGQUIT, true);
  install(SIGTERM, false);
  install(SIGFPE, false);
  install(SIGABRT, false);
  install(SIGTRAP, false);
  program_body();
  recio::stop();
}
