// The failure report: the one way a failed unit operation ends the run,
// and the unit operations that end the run through it when they fail (the
// ones the analysis programs call).  The report depends on the units, and
// not the other way round: unit.hpp and unit.cpp know nothing of it.
#pragma once

#include <string_view>

#include "recio/unit.hpp"

namespace recio {

// Writes on standard error
//   <tag>: <reason>
//   apparent state: unit <n> named <name>     (or "(unnamed)")
//   last format: list io                      (only after a free-form transfer)
//   lately <reading|writing> sequential formatted external IO
// then closes all units, flushes standard output and exits with status 1.
// A signal while the report waits on a full standard error lets it finish
// and then ends the run (its message after the report); a second signal
// gives up the wait.
// <tag> and <reason> are those of `failure` (failure_text.hpp).
[[noreturn]] void fatal(int unit, Failure failure) noexcept;

namespace detail {
// Ends the run through the failure report of a failed open of `name`: the
// report names the unit by the file it failed to open, as the open had
// named it before failing.
[[noreturn]] void fail_open(int unit, Failure failure, std::string_view name) noexcept;
}  // namespace detail

// The unit operations of unit.hpp, each ending the run through the report
// when it fails.

// try_open_old; the report of a failed open names the file.
inline void open_old(int unit, std::string_view name) {
  if (const Failure f = try_open_old(unit, name)) [[unlikely]]
    detail::fail_open(unit, f, name);
}

// try_close_unit.
inline void close_unit(int unit) {
  if (const Failure f = try_close_unit(unit)) [[unlikely]]
    fatal(unit, f);
}

// The input stream of a unit connected for reading (try_input_of).
inline InStream& input_of(int unit) {
  Failure f;
  InStream* const in = try_input_of(unit, f);
  if (in == nullptr) [[unlikely]]
    fatal(unit, f);
  return *in;
}
// The same for a free-form read statement, which it records as the last
// data transfer first.
inline InStream& start_list_read(int unit) {
  detail::last_transfer = {Direction::reading, true};
  return input_of(unit);
}

// try_write_bytes; a failed write ends the run with "write: <system text>".
inline void write_bytes(int unit, std::string_view bytes) {
  if (const Failure f = try_write_bytes(unit, bytes)) [[unlikely]]
    fatal(unit, f);
}

}  // namespace recio
