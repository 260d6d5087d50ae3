#include "systab/combine.hpp"

#include "arith/extended.hpp"
#include "arith/ieee.hpp"
#include "recio/io.hpp"
#include "recio/unit.hpp"

namespace systab {
namespace {

// A float running sum of squares.  The value of the last addition is also
// kept unrounded, in extended precision, for the square root.
class SquareSum {
 public:
  void add(double x) noexcept {
    const float sq = arith::ieee::narrow(arith::ieee::mul(x, x));
    last_ = arith::Extended::sum(sum_, sq);  // Extended{sum_} + Extended{sq}
    sum_ = last_.to_float();
  }
  float root() const noexcept { return sqrt(last_).to_float(); }

 private:
  float sum_ = 0.0f;
  arith::Extended last_;
};

}  // namespace

float hquad_value(BinVec weights, BinVec errors) {
  float wsum = 0.0f;
  SquareSum sq;
  for (std::size_t i = 0; i < nbin; ++i) {
    wsum = arith::ieee::add(wsum, weights[i]);
    // float x float is exact in double: the product is never rounded.
    sq.add(arith::ieee::mul(arith::ieee::widen(weights[i]), arith::ieee::widen(errors[i])));
  }
  return arith::ieee::div(sq.root(), wsum);
}

void hquad(BinVec weights, BinVec errors, std::string_view label, float& result) {
  result = hquad_value(weights, errors);
  recio::fmt_write<kSourceRow>(recio::kStdoutUnit, label, result, errors[0], errors[1], errors[2], errors[3], errors[4],
                               errors[5]);
}

void vsum(const ErrMatrix& matrix, std::span<float, nbin> binerr) {
  for (std::size_t i = 0; i < nbin; ++i) {
    SquareSum sq;
    for (std::size_t j = 0; j < nsrc; ++j) sq.add(arith::ieee::widen(matrix[j][i]));
    binerr[i] = sq.root();
  }
}

void hsum(std::span<const float, nsrc> values, float& total) {
  SquareSum sq;
  for (const float v : values) sq.add(arith::ieee::widen(v));
  total = sq.root();
}

}  // namespace systab
