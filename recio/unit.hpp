// Numbered units 0 to 99.  At start unit 0 is standard error, unit 5
// standard input and unit 6 standard output (buffered: flushed when the run
// ends, in any way).  Every operation that fails ends the run through the
// failure report; none returns an error.
#pragma once

#include <string_view>

#include "recio/instream.hpp"

namespace recio {

inline constexpr int kMinUnit = 0;
inline constexpr int kMaxUnit = 99;
inline constexpr int kStderrUnit = 0;
inline constexpr int kStdinUnit = 5;
inline constexpr int kStdoutUnit = 6;

enum class Direction : unsigned char { none, reading, writing };

// Connects `unit` to an existing file for reading ("status old"): trailing
// blanks of `name` are removed and the name is taken relative to the
// current folder.  A unit connected to another file is closed first.  The
// file is opened read-only; a directory fails with "open: Is a directory".
void open_old(int unit, std::string_view name);

// Disconnects `unit`, leaving its file unchanged; nothing happens if it is
// not connected.
void close_unit(int unit);

// The input stream of a connected unit (fails the run if not connected).
InStream& input_of(int unit);

// Appends bytes to an output unit (standard output and standard error).
// A failed write of standard output ends the run with "write: <text>".
void write_bytes(int unit, std::string_view bytes);

// Records the last data transfer, which the failure report describes.
void note_transfer(int unit, Direction dir, bool list_directed) noexcept;

// The state the failure report prints.
struct UnitState {
  int unit;
  std::string_view name;  // empty for an unnamed unit
  Direction last_dir;
  bool last_list_directed;
};
UnitState unit_state(int unit) noexcept;

// Closes every unit and flushes standard output.  Returns 0, or the errno
// of a failed write of standard output (its unwritten bytes are dropped).
// Async-signal-safe: only write(2) and close(2).
int close_all_units() noexcept;

}  // namespace recio
