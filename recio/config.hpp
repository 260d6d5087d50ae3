// Numeric ground rules of the run-time.
#pragma once

#include <limits>

namespace recio {

// Every value the run-time reads or writes is a 32-bit float; the reader
// goes through double.  The field editors take floats apart by their bits.
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "float and double must be IEEE 754 binary32 and binary64");

}  // namespace recio
