// A run of xpmc: the files read (in parallel, a file a thread), their sums
// added in the files' order; or the outputs of earlier runs merged.
#pragma once

#include <string>
#include <vector>

#include "xpmc/events.hpp"
#include "xpmc/histogram.hpp"

namespace xpmc {

// What a run or a merge gives: its sums, or the one error that ends it;
// warnings, in the files' order, either way.
struct RunResult {
  Tally tally;
  std::vector<std::string> warnings;
  std::string error;  // empty: no error
};

// Reads FILES with `jobs` threads (at most one a file).  The sums are those
// of one thread reading the files in order, and so is the error: the first
// in the files' order.
RunResult read_events(const std::vector<std::string>& files, const Selection& selection, unsigned jobs);

// Adds the sums of xpmc's outputs FILES, in their order; they must be of
// the particle `pid` (0: of the first file's), which is set to it.
RunResult merge_outputs(const std::vector<std::string>& files, std::int64_t& pid);

}  // namespace xpmc
