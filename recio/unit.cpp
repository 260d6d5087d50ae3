#include "recio/unit.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "recio/failure.hpp"

namespace recio {
namespace {

enum class Kind : unsigned char { none, std_err, std_in, std_out, file_in };

struct Unit {
  Kind kind = Kind::none;
  // One more than the descriptor the unit owns, 0 for none (files opened by
  // open_old only; the standard streams are never closed).  Atomic because
  // close_all_units() takes it from a signal handler.
  std::atomic<int> fd_plus_one{0};
  std::optional<InStream> in{};
  // The name the failure report shows: normally a view of the unit's
  // entry in `names`.
  std::string_view name{};
};

constexpr std::size_t kUnits = kMaxUnit + 1;

constinit Unit units[kUnits] = {
    {Kind::std_err}, {}, {}, {}, {}, {Kind::std_in}, {Kind::std_out},
};
// Zero at start, so it costs nothing until a file is opened.
char names[kUnits][PATH_MAX];

// Takes the descriptor a unit owns; -1 if none.
int take_fd(Unit& u) noexcept { return u.fd_plus_one.exchange(0) - 1; }

struct Transfer {
  Direction dir = Direction::none;
  bool list_directed = false;
};
constinit Transfer last_transfer{};

// Standard output.  The bytes [out_begin, out_end) of out_buf are complete
// and not yet written.  out_end moves only after the bytes are in place and
// out_begin only after write(2) has taken them, so a signal handler that
// flushes at any moment writes each byte once.
using Offset = std::uint32_t;
static_assert(std::atomic<Offset>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);
static_assert(kStdoutBuffer <= UINT32_MAX);
char out_buf[kStdoutBuffer];
constinit std::atomic<Offset> out_begin{0};
constinit std::atomic<Offset> out_end{0};
constinit std::atomic<bool> flushing{false};
constinit std::atomic<int> pending_signal{0};
constinit std::atomic<SignalAction> deferred_action{nullptr};

// Runs the action of a signal that arrived during a flush.  Returns only
// when the run is already ending.
void run_deferred(int sig) noexcept {
  if (const SignalAction action = deferred_action.load(std::memory_order_relaxed)) action(sig);
}

// Writes the pending bytes of standard output.  Returns 0 or the errno of
// a failed write; the bytes not written are dropped either way.
int flush_out() noexcept {
  int err = 0;
  flushing.store(true, std::memory_order_seq_cst);
  for (;;) {
    if (const int sig = pending_signal.exchange(0)) {
      flushing.store(false);
      run_deferred(sig);
      break;  // the run is ending already: drop the rest
    }
    const Offset b = out_begin.load(std::memory_order_acquire);
    const Offset e = out_end.load(std::memory_order_acquire);
    if (b >= e) break;
    const ssize_t n = ::write(STDOUT_FILENO, out_buf + b, e - b);
    if (n > 0) {
      out_begin.store(b + static_cast<Offset>(n), std::memory_order_release);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {  // a non-blocking descriptor
      pollfd p{STDOUT_FILENO, POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    err = n < 0 ? errno : EIO;
    break;
  }
  // Empty: out_end first, so that a handler never sees old bytes again.
  out_end.store(0, std::memory_order_release);
  out_begin.store(0, std::memory_order_release);
  flushing.store(false, std::memory_order_seq_cst);
  if (const int sig = pending_signal.exchange(0)) run_deferred(sig);
  return err;
}

void append_out(std::string_view bytes) {
  while (!bytes.empty()) {
    const Offset e = out_end.load(std::memory_order_relaxed);
    if (e == kStdoutBuffer) {
      if (const int err = flush_out()) fatal_errno(kStdoutUnit, "write", err);
      continue;
    }
    const std::size_t n = std::min(bytes.size(), kStdoutBuffer - e);
    std::memcpy(out_buf + e, bytes.data(), n);
    out_end.store(e + static_cast<Offset>(n), std::memory_order_release);
    bytes.remove_prefix(n);
  }
}

Unit& checked(int unit, std::string_view tag) {
  if (unit < kMinUnit || unit > kMaxUnit) fatal(unit, tag, "unit number out of range");
  return units[unit];
}

void disconnect(Unit& u) noexcept {
  const int fd = take_fd(u);
  u.in.reset();
  if (fd >= 0) ::close(fd);  // read-only: nothing can be lost
  u.kind = Kind::none;
  u.name = {};
}

}  // namespace

int write_fully(int fd, const char* data, std::size_t size, const std::atomic<bool>* give_up) noexcept {
  const auto cut_short = [give_up] { return give_up != nullptr && give_up->load(); };
  while (size > 0) {
    if (cut_short()) return EINTR;
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
    } else {
      return n < 0 ? errno : EIO;
    }
  }
  return 0;
}

void open_old(int unit, std::string_view name) {
  Unit& u = checked(unit, "open");
  close_unit(unit);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  char* const buf = names[unit];
  if (name.size() >= PATH_MAX) {
    u.name = name;  // the caller's text, alive while the report is written
    fatal_errno(unit, "open", ENAMETOOLONG);
  }
  std::memcpy(buf, name.data(), name.size());
  buf[name.size()] = '\0';
  u.name = {buf, name.size()};
  if (name.find('\0') != std::string_view::npos) fatal_errno(unit, "open", ENOENT);

  int fd;
  do {
    fd = ::open(buf, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) fatal_errno(unit, "open", errno);
  struct stat st {};
  int err = ::fstat(fd, &st) != 0 ? errno : 0;
  if (err == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
  if (err != 0) {
    ::close(fd);
    fatal_errno(unit, "open", err);
  }
  u.in.emplace(fd);
  u.kind = Kind::file_in;
  u.fd_plus_one.store(fd + 1);
}

void close_unit(int unit) {
  Unit& u = checked(unit, "close");
  if (u.kind == Kind::std_out) {
    if (const int err = flush_out()) fatal_errno(kStdoutUnit, "write", err);
  }
  disconnect(u);
}

InStream& input_of(int unit) {
  Unit& u = checked(unit, "list in");
  if (u.kind == Kind::std_in && !u.in) u.in.emplace(STDIN_FILENO);
  if (!u.in) fatal(unit, "list in", u.kind == Kind::none ? "unit not connected" : "unit not connected for reading");
  return *u.in;
}

void write_bytes(int unit, std::string_view bytes) {
  Unit& u = checked(unit, "write");
  switch (u.kind) {
    case Kind::std_out:
      append_out(bytes);
      return;
    case Kind::std_err:
      if (const int err = write_fully(STDERR_FILENO, bytes.data(), bytes.size())) fatal_errno(unit, "write", err);
      return;
    case Kind::none:
      fatal(unit, "write", "unit not connected");
    default:
      fatal(unit, "write", "unit not connected for writing");
  }
}

void note_transfer(int /*unit*/, Direction dir, bool list_directed) noexcept {
  last_transfer = {dir, list_directed};
}

UnitState unit_state(int unit) noexcept {
  const std::string_view name = unit >= kMinUnit && unit <= kMaxUnit ? units[unit].name : std::string_view{};
  return {unit, name, last_transfer.dir, last_transfer.list_directed};
}

int close_all_units() noexcept {
  for (Unit& u : units) {
    const int fd = take_fd(u);
    if (fd >= 0) ::close(fd);
  }
  return flush_out();
}

void set_deferred_signal_action(SignalAction action) noexcept { deferred_action.store(action); }

bool defer_signal_if_flushing(int sig) noexcept {
  if (!flushing.load()) return false;
  pending_signal.store(sig);
  return true;
}

}  // namespace recio
