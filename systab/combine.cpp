#include "systab/combine.hpp"

#include <cmath>

#include "recio/io.hpp"
#include "recio/unit.hpp"

namespace systab {
namespace {

// A float running sum of squares.  The value of the last addition is also
// kept unrounded, in extended precision, for the square root.
class SquareSum {
 public:
  void add(double x) noexcept {
    const auto sq = static_cast<float>(x * x);
    last_ = static_cast<long double>(sum_) + static_cast<long double>(sq);
    sum_ = static_cast<float>(last_);
  }
  float root() const noexcept { return static_cast<float>(std::sqrt(last_)); }

 private:
  float sum_ = 0.0f;
  long double last_ = 0.0L;
};

}  // namespace

float hquad_value(BinVec weights, BinVec errors) {
  float wsum = 0.0f;
  SquareSum sq;
  for (std::size_t i = 0; i < nbin; ++i) {
    wsum += weights[i];
    // float x float is exact in double: the product is never rounded.
    sq.add(static_cast<double>(weights[i]) * static_cast<double>(errors[i]));
  }
  return sq.root() / wsum;
}

void hquad(BinVec weights, BinVec errors, std::string_view label, float& result) {
  result = hquad_value(weights, errors);
  recio::fmt_write(recio::kStdoutUnit, kSourceRow, label, result, errors[0], errors[1], errors[2], errors[3],
                   errors[4], errors[5]);
}

void vsum(const ErrMatrix& matrix, std::span<float, nbin> binerr) {
  for (std::size_t i = 0; i < nbin; ++i) {
    SquareSum sq;
    for (std::size_t j = 0; j < nsrc; ++j) sq.add(matrix[j][i]);
    binerr[i] = sq.root();
  }
}

void hsum(std::span<const float, nsrc> values, float& total) {
  SquareSum sq;
  for (const float v : values) sq.add(v);
  total = sq.root();
}

}  // namespace systab
