// Quadrature combination of per-bin error values.
//
// Every square is formed in double precision (x*x) and rounded to float
// before it joins a float running sum, in index order.  The square root is
// taken in extended precision (arith::Extended) from the unrounded value of
// the last addition, and rounded to float.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "recio/format.hpp"
#include "systab/formats.hpp"

namespace systab {

inline constexpr std::size_t nbin = 6;  // bins of the error tables
inline constexpr std::size_t nsrc = 5;  // systematic error sources

// Six per-bin values, bin 1 first.
using BinVec = std::span<const float, nbin>;
// Error matrix, stored source by source: element (bin i, source j) is
// matrix[j][i] (zero-based), i.e. the 6 values of source 1, then source 2...
using ErrMatrix = float[nsrc][nbin];

// sqrt(sum_i (weights(i) * errors(i))^2) / sum_i weights(i): the relative
// error of the summed rate when the bins' errors are independent.  The
// products are exact in double.  A zero weight sum gives inf or nan.
float hquad_value(BinVec weights, BinVec errors);

// Computes hquad_value into `result` and writes the source row on unit 6.
// `label` is three characters ("d0 " for a two-letter name).
void hquad(BinVec weights, BinVec errors, std::string_view label, float& result);

// Per bin, the quadrature sum of the five sources (unweighted).
void vsum(const ErrMatrix& matrix, std::span<float, nbin> binerr);

// Quadrature sum of five values.
void hsum(std::span<const float, nsrc> values, float& total);

}  // namespace systab
