// systab's inputs: the six bins' cross-section and width, and the errors in
// percent per bin of the five systematic sources and of the statistics,
// each with the label its row is printed with.  The program and its tests
// read them from here.
#pragma once

#include <string_view>

#include "systab/combine.hpp"

namespace systab {

// Cross-section and width of the bins.
inline constexpr float cs[nbin] = {4.4443f, 2.4927f, 1.6503f, 0.8522f, 0.2844f, 0.0278f};
inline constexpr float binw[nbin] = {0.05f, 0.05f, 0.05f, 0.1f, 0.2f, 0.5f};

// A row of relative errors in percent, one per bin, and its three-character
// label ("d0 " for a two-letter name).
struct ErrorRow {
  std::string_view label;
  float err[nbin];
};

// The systematic sources, in the order printed.
inline constexpr ErrorRow sources[nsrc] = {
    {"d0 ", {8.5f, 4.2f, 4.0f, 3.0f, 2.2f, 2.5f}},   {"eg ", {10.6f, 2.2f, 2.8f, 1.7f, 0.1f, 1.8f}},
    {"mat", {2.5f, 2.8f, 2.8f, 2.5f, 2.9f, 4.8f}},   {"bra", {0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f}},
    {"rng", {1.7f, 3.2f, 2.2f, 2.0f, 0.3f, 1.1f}},
};
// The statistical error, printed last.
inline constexpr ErrorRow statistical = {"sta", {7.8f, 4.2f, 3.3f, 2.8f, 2.0f, 2.9f}};

}  // namespace systab
