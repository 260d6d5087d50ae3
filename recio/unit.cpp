#include "recio/unit.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "recio/failure_text.hpp"

namespace recio {

namespace detail {
char out_buf[kStdoutBuffer];
constinit std::atomic<OutputOffset> out_end{0};
constinit bool stdout_in_place = true;
constinit Transfer last_transfer{};
}  // namespace detail

namespace {

using detail::last_transfer;

enum class Kind : unsigned char { none, std_err, std_in, std_out, file_in };

// The input stream a unit may hold: made in place by emplace(), ended by
// reset() alone.  Unlike std::optional it has nothing to do when it is
// destroyed, so that the table of units needs no exit handler.
class StreamSlot {
 public:
  explicit operator bool() const noexcept { return live_; }
  InStream& operator*() noexcept { return *std::launder(reinterpret_cast<InStream*>(bytes_)); }
  InStream& emplace(int fd) noexcept {
    InStream* const in = ::new (static_cast<void*>(bytes_)) InStream(fd);
    live_ = true;
    return *in;
  }
  void reset() noexcept {
    if (!live_) return;
    live_ = false;
    (**this).~InStream();
  }

 private:
  alignas(InStream) unsigned char bytes_[sizeof(InStream)]{};
  bool live_ = false;
};

struct Unit {
  Kind kind = Kind::none;
  // One more than the descriptor the unit owns, 0 for none (files opened by
  // open_old only; the standard streams are never closed).  Atomic because
  // close_all_units() takes it from a signal handler.
  std::atomic<int> fd_plus_one{0};
  StreamSlot in{};
  // The name the failure report shows: normally a view of the unit's
  // entry in `names`.
  std::string_view name{};
};

constexpr std::size_t kUnits = kMaxUnit + 1;

// The units live as long as the process: the run ends through
// close_all_units(), and a signal handler may still reach a unit while the
// exit handlers run, so the table is never destroyed: a unit has nothing
// to do when it is, and the start-up registers no exit handler for it.
static_assert(std::is_trivially_destructible_v<Unit>);
constinit Unit units[kUnits] = {{Kind::std_err}, {}, {}, {}, {}, {Kind::std_in}, {Kind::std_out}};

// One bit per unit that may own a descriptor, so that closing every unit
// looks at those alone.  Set after the descriptor is stored; a handler that
// comes between the two leaves that read-only file to the kernel.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
constinit std::atomic<std::uint64_t> owning[(kUnits + 63) / 64] = {};
void note_owning(int unit) noexcept {
  owning[unit / 64].fetch_or(std::uint64_t{1} << (unit % 64));
}
// Zero at start, so it costs nothing until a file is opened.
char names[kUnits][PATH_MAX];

// Takes the descriptor a unit owns; -1 if none.
int take_fd(Unit& u) noexcept { return u.fd_plus_one.exchange(0) - 1; }

// Standard output.  The bytes [out_begin, out_end) of out_buf are complete
// and not yet written.  out_end moves only after the bytes are in place (a
// write in place renders past it, then commits) and out_begin only after
// write(2) has taken them, so a signal handler that flushes at any moment
// writes each byte once, and nothing of a write not yet committed.
// (out_buf and out_end are in detail, for the writes in place.)
using Offset = detail::OutputOffset;
using detail::out_buf;
using detail::out_end;
constinit std::atomic<Offset> out_begin{0};

// The signal path: everything a handler reads or writes is a lock-free
// atomic int (or the 32-bit offsets above), on every target.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<Offset>::is_always_lock_free);
// Standard output is being flushed outside a handler.
constinit std::atomic<int> flushing{0};
// The failure report is being written.
constinit std::atomic<int> reporting{0};
// A signal put off by a flush or by the report, 0 for none.
constinit std::atomic<int> pending_signal{0};
// One more than a copy of the standard output descriptor, kept while a
// put-off signal has diverted standard output; 0 otherwise.
constinit std::atomic<int> stdout_copy{0};
// Set by give_up_waiting().
constinit std::atomic<int> given_up{0};
// Set once at start, before any handler is installed.
SignalAction deferred_action = nullptr;

// Makes `fd` a descriptor that cannot be written: write(2) fails at once
// with EBADF, poll(2) returns at once.  Async-signal-safe.
void divert(int fd) noexcept {
  const int sink = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (sink < 0) {
    ::close(fd);  // fails the write just as well
    return;
  }
  ::dup2(sink, fd);
  ::close(sink);
}

// Diverts `fd` unless it is a regular file, where a write does not wait.
void stop_waiting_on(int fd) noexcept {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return;
  divert(fd);
}

// Puts back the standard output that defer_signal_if_writing() diverted;
// diverts it again when waiting has been given up meanwhile.
void restore_stdout() noexcept {
  const int copy = stdout_copy.exchange(0) - 1;
  if (copy < 0) return;
  ::dup2(copy, STDOUT_FILENO);
  ::close(copy);
  if (given_up.load() != 0) stop_waiting_on(STDOUT_FILENO);
}

// Acts on a signal put off by a flush or the report; the action does not
// return.
void act_on_pending_signal() noexcept {
  restore_stdout();
  const int sig = pending_signal.exchange(0);
  if (sig != 0 && deferred_action != nullptr) deferred_action(sig);
}

// Writes the pieces [v, v + count) to fd, advancing v and count past what
// has been written.  Returns 0 once all is written, or the errno of the
// failure; with `stop_for_signal`, EINTR as soon as a signal is pending.
// The one loop of every write to a standard stream: a write blocks on a
// full blocking descriptor, a full non-blocking one waits in poll(2); a
// signal ends either wait, and give_up_waiting() makes the next attempt
// fail at once.
int write_pieces(int fd, iovec*& v, int& count, bool stop_for_signal) noexcept {
  for (;;) {
    while (count > 0 && v->iov_len == 0) {
      ++v;
      --count;
    }
    if (count == 0) return 0;
    if (stop_for_signal && pending_signal.load() != 0) return EINTR;
    const ssize_t n = count == 1 ? ::write(fd, v->iov_base, v->iov_len) : ::writev(fd, v, count);
    if (n > 0) {
      auto done = static_cast<std::size_t>(n);
      while (done >= v->iov_len) {  // n never exceeds the pieces' total
        done -= v->iov_len;
        ++v;
        --count;
        if (count == 0) return 0;
      }
      v->iov_base = static_cast<char*>(v->iov_base) + done;
      v->iov_len -= done;
      continue;
    }
    if (n == 0) return EIO;
    const int err = errno;
    // A diverted standard output fails with EBADF: the signal comes first.
    if (err == EINTR || (stop_for_signal && pending_signal.load() != 0)) continue;
    if (err == EAGAIN || err == EWOULDBLOCK) {  // a non-blocking descriptor
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    return err;
  }
}

// Writes the pending bytes of standard output.  Returns 0 or the errno of
// a failed write; the bytes not written are dropped either way.  A signal
// that comes meanwhile is acted on as soon as the write in progress has
// returned, and has been accounted for.
int flush_out() noexcept {
  int err = 0;
  flushing.store(1);
  for (;;) {
    const Offset b = out_begin.load(std::memory_order_acquire);
    const Offset e = out_end.load(std::memory_order_acquire);
    if (b >= e) break;
    iovec piece{out_buf + b, e - b};
    iovec* v = &piece;
    int count = 1;
    err = write_pieces(STDOUT_FILENO, v, count, true);
    const Offset done = count == 0 ? e : static_cast<Offset>(static_cast<char*>(piece.iov_base) - out_buf);
    out_begin.store(done, std::memory_order_release);
    if (err != EINTR) break;
    err = 0;
    flushing.store(0);
    act_on_pending_signal();
    flushing.store(1);
  }
  // Empty: out_end first, so that a handler never sees old bytes again.
  out_end.store(0, std::memory_order_release);
  out_begin.store(0, std::memory_order_release);
  flushing.store(0);
  // A signal that came after the last write.
  if (pending_signal.load() != 0) act_on_pending_signal();
  return err;
}

// A failed write of standard output.
Failure write_failure(int err) noexcept { return {FailureTag::write, FailureReason::system, err}; }

Failure append_out(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const Offset e = out_end.load(std::memory_order_relaxed);
    if (e == kStdoutBuffer) {
      if (const int err = flush_out()) return write_failure(err);
      continue;
    }
    const std::size_t n = std::min(bytes.size(), kStdoutBuffer - e);
    std::memcpy(out_buf + e, bytes.data(), n);
    out_end.store(e + static_cast<Offset>(n), std::memory_order_release);
    bytes.remove_prefix(n);
  }
  return {};
}

// The unit, or null with `failure` set for a number out of range.
Unit* checked(int unit, FailureTag tag, Failure& failure) noexcept {
  if (unit < kMinUnit || unit > kMaxUnit) [[unlikely]] {
    failure = {tag, FailureReason::unit_out_of_range};
    return nullptr;
  }
  return &units[unit];
}

void disconnect(Unit& u) noexcept {
  if (u.kind == Kind::std_out) detail::stdout_in_place = false;
  const int fd = take_fd(u);
  u.in.reset();
  if (fd >= 0) ::close(fd);  // read-only: nothing can be lost
  u.kind = Kind::none;
  u.name = {};
}

}  // namespace

int write_fully(int fd, iovec* v, int count) noexcept { return write_pieces(fd, v, count, false); }

int write_fully(int fd, const char* data, std::size_t size) noexcept {
  iovec piece{const_cast<char*>(data), size};
  return write_fully(fd, &piece, 1);
}

void write_report(iovec* v, int count) noexcept {
  reporting.store(1);
  write_fully(STDERR_FILENO, v, count);  // nowhere left to tell of a failure
  reporting.store(0);
  if (pending_signal.load() != 0) act_on_pending_signal();
}

Failure try_open_old(int unit, std::string_view name) noexcept {
  Failure failure;
  Unit* const u = checked(unit, FailureTag::open, failure);
  if (u == nullptr) return failure;
  if (u->kind != Kind::none) {  // a unit of no kind holds nothing
    if (const Failure f = try_close_unit(unit)) return f;
  }
  // A failed open leaves the unit unconnected and unnamed, as an
  // unconnected unit is (disconnect() drops the name): the name of the
  // failure report is the caller's (open_old gives it to the report).
  const auto failed = [](int err) { return Failure{FailureTag::open, FailureReason::system, err}; };
  name = detail::open_name(name);
  if (name.size() >= PATH_MAX) return failed(ENAMETOOLONG);
  char* const buf = names[unit];
  std::memcpy(buf, name.data(), name.size());
  buf[name.size()] = '\0';
  if (std::strlen(buf) != name.size()) return failed(ENOENT);  // a NUL inside the name

  int fd;
  do {
    fd = ::open(buf, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return failed(errno);
  struct stat st;  // filled by fstat(2), read only when it succeeds
  int err = ::fstat(fd, &st) != 0 ? errno : 0;
  if (err == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
  if (err != 0) {
    ::close(fd);
    return failed(err);
  }
  u->in.emplace(fd);
  u->kind = Kind::file_in;
  u->name = {buf, name.size()};
  u->fd_plus_one.store(fd + 1);
  note_owning(unit);
  return {};
}

Failure try_close_unit(int unit) noexcept {
  Failure failure;
  Unit* const u = checked(unit, FailureTag::close, failure);
  if (u == nullptr) return failure;
  if (u->kind == Kind::std_out) {
    if (const int err = flush_out()) return write_failure(err);  // still connected
  }
  disconnect(*u);
  return {};
}

InStream* try_input_of(int unit, Failure& failure) noexcept {
  Unit* const u = checked(unit, FailureTag::list_in, failure);
  if (u == nullptr) return nullptr;
  if (u->in) [[likely]]
    return &*u->in;
  if (u->kind == Kind::std_in) return &u->in.emplace(STDIN_FILENO);
  failure = {FailureTag::list_in, u->kind == Kind::none ? FailureReason::not_connected : FailureReason::not_for_reading};
  return nullptr;
}

Failure try_write_bytes(int unit, std::string_view bytes) noexcept {
  Failure failure;
  Unit* const u = checked(unit, FailureTag::write, failure);
  if (u == nullptr) return failure;
  switch (u->kind) {
    case Kind::std_out:
      return append_out(bytes);
    case Kind::std_err:
      if (const int err = write_fully(STDERR_FILENO, bytes.data(), bytes.size())) return write_failure(err);
      return {};
    case Kind::none:
      return {FailureTag::write, FailureReason::not_connected};
    default:
      return {FailureTag::write, FailureReason::not_for_writing};
  }
}

UnitState unit_state(int unit) noexcept {
  const std::string_view name = unit >= kMinUnit && unit <= kMaxUnit ? units[unit].name : std::string_view{};
  return {unit, name, last_transfer.dir, last_transfer.list_directed};
}

int close_all_units() noexcept {
  for (std::size_t word = 0; word < std::size(owning); ++word) {
    for (std::uint64_t bits = owning[word].exchange(0); bits != 0; bits &= bits - 1) {
      const int fd = take_fd(units[word * 64 + static_cast<std::size_t>(std::countr_zero(bits))]);
      if (fd >= 0) ::close(fd);
    }
  }
  return flush_out();
}

void set_deferred_signal_action(SignalAction action) noexcept { deferred_action = action; }

bool defer_signal_if_writing(int sig) noexcept {
  const bool flush = flushing.load() != 0;
  if (!flush && reporting.load() == 0) return false;
  pending_signal.store(sig);
  // The flush may be past its check for a pending signal and about to
  // call write(2), which could then wait on a full stream however long:
  // divert standard output, so that such a write fails at once.  The flush
  // puts it back before it acts on the signal.  (The report goes on
  // waiting anyway.)
  if (flush) {
    const int copy = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (copy >= 0) {
      stdout_copy.store(copy + 1);
      divert(STDOUT_FILENO);
    }
  }
  return true;
}

void give_up_waiting() noexcept {
  given_up.store(1);
  stop_waiting_on(STDOUT_FILENO);
  stop_waiting_on(STDERR_FILENO);
}

}  // namespace recio
