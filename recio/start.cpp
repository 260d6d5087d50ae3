// The process entry of the programs of the record I/O run-time
// (recio_start): signal handlers, the program body, the normal stop.  A
// program that only takes the same entry has start_plain.cpp
// (program_start).
//
// The handlers only use write(2), open(2), fstat(2), fcntl(2), dup2(2),
// close(2), poll(2), sigaction(2), sigprocmask(2), raise and _exit: no
// stdio, no allocation, no locks.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <string_view>

#include "recio/io.hpp"
#include "recio/start.hpp"
#include "recio/unit.hpp"

namespace {

// The signals caught so far.  The first ends the run; any later one finds
// the run ending and gives up every wait on the standard streams.
static_assert(std::atomic<int>::is_always_lock_free);
constinit std::atomic<int> signals_caught{0};

// The signal whose handler is being installed in place of a disposition
// not yet known, which may be "ignore" (0: none), and whether it arrived
// meanwhile: see install_unless_ignored.
constinit std::atomic<int> installing{0};
constinit std::atomic<int> arrived_while_installing{0};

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

// Ends the run for the first signal: its message on standard error, every
// unit closed and standard output flushed; then exit status 1 for an
// interrupt or a termination request, the default action of SIGABRT for
// the others.  Both writes wait for a full stream until a second signal
// gives up waiting.
void end_by_signal(int sig) noexcept {
  const std::string_view msg = message_of(sig);
  recio::write_fully(STDERR_FILENO, msg.data(), msg.size());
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
  const int saved_errno = errno;
  if (sig == installing.load()) {  // handled, or ignored, once its old disposition is known
    arrived_while_installing.store(1);
    errno = saved_errno;
    return;
  }
  // A floating-point or trap signal raised by an instruction cannot wait:
  // returning would run the instruction again.
  const bool synchronous = (sig == SIGFPE || sig == SIGTRAP) && info != nullptr && info->si_code > 0;
  if (signals_caught.fetch_add(1) > 0) {
    recio::give_up_waiting();
    if (synchronous) _exit(1);
  } else if (synchronous || !recio::defer_signal_if_writing(sig)) {
    end_by_signal(sig);
  }
  errno = saved_errno;
}

// The handler every caught signal gets.  SA_NODEFER: a second signal must
// reach the handler that is ending the run, to cut short a write that
// waits.  No SA_RESTART: a signal ends a wait in write(2) or poll(2) with
// EINTR or a partial write.
struct sigaction handler_action() noexcept {
  struct sigaction sa {};
  sa.sa_sigaction = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  return sa;
}

void install(int sig, const struct sigaction& sa) noexcept { sigaction(sig, &sa, nullptr); }

// The same, but a signal ignored when the run starts stays ignored.  One
// call both installs the handler and tells the old disposition, which is
// put back if it was "ignore"; a signal that arrives in between waits in
// the handler's flag until the old disposition is known, then is dropped
// or handled.
void install_unless_ignored(int sig, const struct sigaction& sa) noexcept {
  installing.store(sig);
  struct sigaction old;  // filled by sigaction(2), read only when it succeeds
  const bool ignored = sigaction(sig, &sa, &old) == 0 && old.sa_handler == SIG_IGN;
  if (ignored) sigaction(sig, &old, nullptr);
  installing.store(0);
  if (arrived_while_installing.exchange(0) != 0 && !ignored) raise(sig);
}

}  // namespace

int main(int argc, char** argv) {
  recio::set_deferred_signal_action(end_by_signal);
  const struct sigaction sa = handler_action();
  install_unless_ignored(SIGINT, sa);
  install_unless_ignored(SIGQUIT, sa);
  install(SIGTERM, sa);
  install(SIGFPE, sa);
  install(SIGABRT, sa);
  install(SIGTRAP, sa);
  // The body's status ends the run: 0 as recio::stop() does (every unit
  // closed, standard output flushed, a failure there reported), another as
  // it is (the status already says the run failed, so a failed close adds
  // nothing).
  const int status = program_body(program_arguments(argc, argv));
  if (status == 0) recio::stop();
  static_cast<void>(recio::close_all_units());
  return status;
}
