// The failure report: the one way a failed unit operation ends the run.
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
[[noreturn]] void fatal(int unit, std::string_view tag, std::string_view reason) noexcept;

// The same with the system's text for `err` as the reason.
[[noreturn]] void fatal_errno(int unit, std::string_view tag, int err) noexcept;

// The reason of a failed unit operation as the report prints it (its tag:
// tag_text(failure.tag)).
std::string_view reason_of(const UnitFailure& failure) noexcept;

// A reason as the report prints it: `reason`, or the system's text for
// `err` when it is null.
std::string_view reason_or_system(const char* reason, int err) noexcept;

}  // namespace recio
