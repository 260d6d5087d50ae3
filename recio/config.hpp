// Numeric ground rules shared by the run-time and both programs.
#pragma once

#include <limits>

namespace recio {

// Expressions of the analysis are evaluated in x87 extended precision and
// rounded to float once, on store.  That needs the 80-bit long double of
// x86-64 Linux: a 64-bit significand, round to nearest.
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the x87 80-bit extended format");
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "float and double must be IEEE 754 binary32 and binary64");

}  // namespace recio
