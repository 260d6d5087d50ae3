// Free-form (list-directed) input of 32-bit floats.
#pragma once

#include <cstdint>
#include <span>

#include "recio/instream.hpp"

namespace recio {

enum class ReadStatus : std::uint8_t {
  ok,
  end_of_file,        // "list in: end of file"
  bad_repetition,     // "bad repetition count: incomprehensible list input"
  invalid_number,     // "invalid number: incomprehensible list input"
  exponent_field,     // "exponent field: incomprehensible list input"
  read_error,         // read(2) failed: "list in: <system text>"
};

struct ListReadResult {
  ReadStatus status = ReadStatus::ok;
  int sys_errno = 0;  // for read_error
  // Bit i is set when items[i] received a value; null values, r* nulls and
  // a slash leave items unchanged and their bits clear.
  std::uint64_t assigned = 0;
};

// At most this many items in one read (one bit each in `assigned`).
inline constexpr std::size_t kMaxListItems = 64;

// Reads the next items.size() values from `in` by the free-form rules:
//  - separators: blanks, tabs, line ends, and one comma that follows a value;
//    any other comma is a null value; a slash ends the read;
//  - r*value is r copies of value, r* alone r null values;
//  - a value: optional sign, digits with an optional point, an optional
//    exponent of E, e, D or d with an optional sign and at least one digit,
//    or a sign alone right after the digits; at most 40 significant digits
//    are used; the decimal is rounded to the nearest double, then to float;
//  - a carriage return is no separator;
//  - after the read ends, the rest of the current line, line feed included,
//    is skipped.
// On failure the items read so far keep their new values.
ListReadResult list_read(InStream& in, std::span<float> items);

// The tag and reason of the failure report for a failed read.
struct FailureText {
  const char* tag;
  const char* reason;
};
FailureText describe(ReadStatus status);

}  // namespace recio
