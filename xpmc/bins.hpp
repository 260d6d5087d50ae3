// The nine x_p bins of the analysis, as edges: bin i holds
// edges[i] <= x_p < edges[i + 1], so that a bin holds its lower edge.  Their
// widths are xprates' dxp, systab's binw and xpplot's BIN_WIDTHS
// (tests/tables/bin_widths.py compares the four tables).
#pragma once

#include <array>
#include <cstddef>

namespace xpmc {

inline constexpr std::size_t kBins = 9;
inline constexpr std::array<double, kBins + 1> kEdges = {0, 0.005, 0.025, 0.05, 0.1, 0.15, 0.2, 0.3, 0.5, 1};

}  // namespace xpmc
