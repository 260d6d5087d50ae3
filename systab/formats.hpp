// The formats of systab's table, written once: the program, its tests and
// the benchmarks include them.  Each is a constexpr object of its own in
// every file that includes it (internal linkage, as const objects at
// namespace scope have): the compiler then folds the walk over the format
// into each write, as it does for a format local to one file; an inline
// (shared) object costs some 40 instructions a run.
#pragma once

#include "recio/format.hpp"

namespace systab {

// The cross-sections and the rates of the six bins.
constexpr auto kValueRow = recio::Format::compile("(6(2X,F9.6))");
// A source's row: its label, its error over the bins, its error in each
// bin, and the text that ends the row.
constexpr auto kSourceRow = recio::Format::compile("(2X,A3,' & ',F4.1,'(Q)',6(' &',F4.1),A10)");
// The combined systematic errors: over the bins, then in each bin.
constexpr auto kSysRow = recio::Format::compile("(2X,'sys ','& ',F4.1,'(V)',6(' &',F4.1))");

}  // namespace systab
