// Numbered units 0 to 99.  At start unit 0 is standard error, unit 5
// standard input and unit 6 standard output (buffered: flushed when full and
// when the run ends, in any way).  Each operation that can fail returns how
// it failed (try_...), for a program that goes on after a failure; the
// plain ones, which the analysis programs call and which end the run
// through the failure report instead, are in failure.hpp.
#pragma once

#include <sys/uio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "recio/failure_text.hpp"
#include "recio/instream.hpp"

namespace recio {

inline constexpr int kMinUnit = 0;
inline constexpr int kMaxUnit = 99;
inline constexpr int kStderrUnit = 0;
inline constexpr int kStdinUnit = 5;
inline constexpr int kStdoutUnit = 6;

// Bytes of standard output held before they are written.
inline constexpr std::size_t kStdoutBuffer = 64 * 1024;

enum class Direction : unsigned char { none, reading, writing };

namespace detail {
// What a write in place reads and moves, kept by unit.cpp: standard
// output's buffer and the end of the bytes in it (see unit.cpp for how a
// signal handler's flush and a write share them), whether unit 6 is still
// standard output, and the last data transfer.
using OutputOffset = std::uint32_t;
static_assert(kStdoutBuffer <= UINT32_MAX);
extern char out_buf[kStdoutBuffer];
extern std::atomic<OutputOffset> out_end;
extern bool stdout_in_place;
struct Transfer {
  Direction dir = Direction::none;
  bool list_directed = false;
};
extern Transfer last_transfer;
}  // namespace detail

namespace detail {
// The name an open takes: without its trailing blanks.
constexpr std::string_view open_name(std::string_view name) noexcept {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}
}  // namespace detail

// Connects `unit` to an existing file for reading ("status old"): trailing
// blanks of `name` are removed and the name is taken relative to the
// current folder.  A unit connected to another file is closed first.  The
// file is opened read-only; a directory fails with "open: Is a directory".
// A FIFO is read like a file (the open waits for a writer).  After a
// failure the unit is unconnected and keeps nothing of `name`.
Failure try_open_old(int unit, std::string_view name) noexcept;

// Disconnects `unit`, leaving its file unchanged; nothing happens if it is
// not connected.  Closing unit 6 flushes standard output.
Failure try_close_unit(int unit) noexcept;

// The input stream of a unit connected for reading; null, with `failure`
// set, for a unit that is not.
InStream* try_input_of(int unit, Failure& failure) noexcept;

// Appends bytes to an output unit: 6 (buffered) or 0 (written at once).
// A failed write returns the tag "write" with the system's reason.
Failure try_write_bytes(int unit, std::string_view bytes) noexcept;

// Writing in place.  Starts a write statement on `unit`, free-form or
// formatted, which it records as the last data transfer, and returns the
// free room of the unit's buffer, where the write may put its bytes and
// then hand them to the unit with commit_output(); until then they are not
// part of the output (a flush does not see them).  Empty for a unit without
// a buffer (standard error, a unit not connected for writing or out of
// range) and for a full buffer: a write that does not fit goes through
// write_bytes().  In line, as every write statement starts here.
inline std::span<char> start_write(int unit, bool list_directed) noexcept {
  detail::last_transfer = {Direction::writing, list_directed};
  if (unit != kStdoutUnit || !detail::stdout_in_place) return {};
  const detail::OutputOffset e = detail::out_end.load(std::memory_order_relaxed);
  return {detail::out_buf + e, kStdoutBuffer - e};
}

// Adds the first `size` bytes of the room that start_write(unit) gave to
// the unit's output.  Only standard output has a buffer to give room in:
// any other unit was given none, and nothing of its is committed.
inline void commit_output(int unit, std::size_t size) noexcept {
  if (unit != kStdoutUnit) [[unlikely]]
    return;
  // The bytes are in place: a handler that flushes from now on writes them.
  const detail::OutputOffset e = detail::out_end.load(std::memory_order_relaxed);
  detail::out_end.store(e + static_cast<detail::OutputOffset>(size), std::memory_order_release);
}

// The state the failure report prints.
struct UnitState {
  int unit;
  std::string_view name;  // empty for an unnamed unit
  Direction last_dir;     // of the last data transfer, on any unit
  bool last_list_directed;
};
UnitState unit_state(int unit) noexcept;

// Closes every unit and flushes standard output.  Returns 0, or the errno
// of a failed write of standard output (its unwritten bytes are dropped, so
// a second call does not try them again).  The run is expected to end
// right after.  Async-signal-safe.
int close_all_units() noexcept;

// Writes all of the pieces [v, v + count) to `fd` (with one writev(2)
// normally), resuming after partial writes and EINTR, and waiting for room
// on a non-blocking descriptor.  Returns 0 or the errno of the failure.
// Async-signal-safe for one piece (then only write(2) and poll(2)).
int write_fully(int fd, iovec* v, int count) noexcept;
int write_fully(int fd, const char* data, std::size_t size) noexcept;

// Writes the failure report's pieces on standard error as write_fully
// does.  A signal that comes meanwhile does not cut it short: it waits, as
// one during a flush of standard output does, until the report is written,
// and then ends the run (its message follows the report).
void write_report(iovec* v, int count) noexcept;

// Cooperation with the start-up's signal handlers.
//
// The first signal ends the run.  A handler that arrives while standard
// output is being flushed outside a handler, or while the failure report is
// written, must not end it itself: the bytes of the write(2) in progress
// would be written twice, or the report lost.  It calls
// defer_signal_if_writing(), which returns true when it took the signal;
// the flush (at once, having accounted for the write in progress) or the
// report (once written) then calls the action registered here, which does
// not return.
using SignalAction = void (*)(int sig) noexcept;
void set_deferred_signal_action(SignalAction action) noexcept;
bool defer_signal_if_writing(int sig) noexcept;

// Any later signal finds the run ending and calls give_up_waiting(): from
// then on no write waits on standard output or standard error.  Each of
// them that is not a regular file (a pipe, a terminal, a socket: whatever
// a write can wait on) is replaced by a descriptor that cannot be written,
// so the write that a signal interrupted, and any write after it, fails at
// once; bytes not yet written there are lost.  Async-signal-safe.
void give_up_waiting() noexcept;

}  // namespace recio
