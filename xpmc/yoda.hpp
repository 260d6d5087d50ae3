// xpmc's output in the YODA text form: the raw sums /RAW/XPMC/xp, the
// counter of the events' weights /_EVTCOUNT, and /XPMC/xp, the raw sums
// scaled by one over the sum of the events' weights.  Every number is
// written in the shortest form that reads back to the same double, so that
// merging outputs adds exactly what one run would have.
#pragma once

#include <cstdint>
#include <string>

#include "xpmc/histogram.hpp"

namespace xpmc {

inline constexpr const char* kRawPath = "/RAW/XPMC/xp";
inline constexpr const char* kScaledPath = "/XPMC/xp";
inline constexpr const char* kCounterPath = "/_EVTCOUNT";

// The whole output for the particle with PDG id `pid` (either sign); the
// sum of the events' weights must not be 0.
std::string yoda_text(const Tally& tally, std::int64_t pid);

// What an output of xpmc holds: its sums and its particle.
struct ReadOutput {
  Tally tally;
  std::int64_t pid = 0;
};

// Reads an output of xpmc's (or of a merge) from NAME; throws InputError
// (lines.hpp) where it is not one.
ReadOutput read_yoda_output(const std::string& name);

}  // namespace xpmc
