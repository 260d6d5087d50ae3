// The formats of xprates' report, written once: the program, its tests
// and the benchmarks include them.  Each is a constexpr object of its own in
// every file that includes it (internal linkage, as const objects at
// namespace scope have): the compiler then folds the walk over the format
// into each write, as it does for a format local to one file; an inline
// (shared) object costs some 40 instructions a run.
#pragma once

#include "recio/format.hpp"

namespace xprates {

// Up to nine values, one blank and eight columns each.
constexpr auto kRow = recio::Format::compile("(9(1X,F8.5))");
// A corrected rate and a fragmentation function value, each with its
// statistical and systematic error.
constexpr auto kRateLine = recio::Format::compile("(3(1X,F6.4))");
constexpr auto kFragLine = recio::Format::compile("(3(1X,F5.3))");

}  // namespace xprates
