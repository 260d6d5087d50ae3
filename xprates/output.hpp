// Output helpers shared by the steps: everything goes to standard output.
#pragma once

#include <cstddef>
#include <string_view>

#include "recio/io.hpp"

namespace xprates {

inline constexpr int kOut = recio::kStdoutUnit;

// A free-form line with one literal text item, the write expanded where it
// stands, with the text's length known.
template <std::size_t N>
[[gnu::always_inline]] inline void say(const char (&text)[N]) {
  recio::list_write_inline(kOut, std::string_view(text, N - 1));
}

// The line of two blanks that opens every block of the report.
inline void separator() { say(" "); }

}  // namespace xprates
