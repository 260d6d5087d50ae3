// Numeric ground rules shared by the run-time and both programs.
#pragma once

#include <limits>

namespace recio {

// Every value of the analysis is a 32-bit float; the reader goes through
// double.  Expressions are evaluated in recio::Extended, which does not
// depend on the host's extended types.
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "float and double must be IEEE 754 binary32 and binary64");

}  // namespace recio
