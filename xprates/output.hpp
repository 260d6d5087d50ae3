// Output helpers shared by the steps: everything goes to standard output.
#pragma once

#include <string_view>

#include "recio/io.hpp"

namespace xprates {

inline constexpr int kOut = recio::kStdoutUnit;

// A free-form line with one text item.
inline void say(std::string_view text) { recio::list_write(kOut, text); }

// The line of two blanks that opens every block of the report.
inline void separator() { say(" "); }

}  // namespace xprates
