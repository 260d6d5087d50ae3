// The fixed tables of the analysis: nine xp bins, their widths, generated
// counts, bias factors and relative errors, and the branching ratio.
//
// Bins are numbered 1 to 9 in the analysis; element i of an array holds bin
// i + 1.  The analysis bins are bins 4 to 9 (elements 3 to 8).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace xprates {

inline constexpr std::size_t kBins = 9;
inline constexpr std::size_t kFirstAnalysisBin = 3;  // bin 4
inline constexpr std::size_t kAnalysisBins = kBins - kFirstAnalysisBin;

using BinArray = std::array<float, kBins>;

// The bin number the analysis prints for element `index`.
constexpr std::int32_t bin_number(std::size_t index) { return static_cast<std::int32_t>(index + 1); }

// Width of each bin in xp; laid end to end from 0 they reach 1.
inline constexpr BinArray dxp = {0.005f, 0.02f, 0.025f, 0.05f, 0.05f, 0.05f, 0.1f, 0.2f, 0.5f};
// Generated events per bin (whole numbers, exact as floats).
inline constexpr BinArray gen = {5743.f,  216582.f, 262234.f, 288149.f, 148142.f,
                                 83560.f, 85893.f,  60933.f,  21681.f};
// Bias factor per bin: the rates are divided by it.
inline constexpr BinArray bias = {0.99f, 1.0078f, 1.0134f, 1.0112f, 1.008f, 1.0028f, 1.002f, 0.9947f, 0.9893f};
// Relative statistical and systematic errors (analysis bins only).
inline constexpr BinArray stat = {0.f, 0.f, 0.f, 0.078f, 0.067f, 0.055f, 0.043f, 0.041f, 0.058f};
inline constexpr BinArray syst = {0.f, 0.f, 0.f, 0.149f, 0.11f, 0.094f, 0.088f, 0.064f, 0.072f};

// Branching ratio: printed in the header, used in no computation.
inline constexpr float BR = 0.8883f;
// 1/BR as stored: rates are multiplied by this constant, never by a
// reciprocal computed at run time.
inline constexpr float inv_br = 1.1257458f;
static_assert(static_cast<double>(inv_br) == 1.1257457733154296875, "1/BR is the float nearest 1/0.8883");
// Counts and yields are scaled down by this divisor.
inline constexpr float scale = 1000000.f;

}  // namespace xprates
