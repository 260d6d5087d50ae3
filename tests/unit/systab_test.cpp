// The error combination routines of systab: hquad's weighted quadrature,
// vsum per bin, hsum overall, and the source row they print.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "recio/format.hpp"
#include "systab/combine.hpp"
#include "systab/tables.hpp"

namespace {

using systab::hquad_value;
using systab::hsum;
using systab::nbin;
using systab::nsrc;
using systab::vsum;

using Bins = std::array<float, nbin>;
using Five = std::array<float, nsrc>;

constexpr float bits(std::uint32_t b) { return std::bit_cast<float>(b); }

std::string fixed6(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(v));
  return buf;
}

float hsum_of(const Five& v) {
  float total = -1.0f;
  hsum(v, total);
  return total;
}

// The analysis' inputs: rates cs x binw of the six bins and the error tables.
struct AnalysisTables : ::testing::Test {
  static Bins rate() {
    Bins r{};
    for (std::size_t i = 0; i < nbin; ++i) r[i] = systab::cs[i] * systab::binw[i];
    return r;
  }
};

TEST_F(AnalysisTables, SourceResultsToSixDecimals) {
  const Bins r = rate();
  const char* want[nsrc] = {"3.430675", "4.078057", "1.279359", "0.343297", "1.031109"};
  for (std::size_t j = 0; j < nsrc; ++j)
    EXPECT_EQ(fixed6(hquad_value(r, systab::sources[j].err)), want[j]) << systab::sources[j].label;
  EXPECT_EQ(fixed6(hquad_value(r, systab::statistical.err)), "3.161076");
}

TEST_F(AnalysisTables, CombinedSystematicsToSixDecimals) {
  const Bins r = rate();
  Five qerr{};
  systab::ErrMatrix sysmat;
  for (std::size_t j = 0; j < nsrc; ++j) {
    qerr[j] = hquad_value(r, systab::sources[j].err);
    for (std::size_t i = 0; i < nbin; ++i) sysmat[j][i] = systab::sources[j].err[i];
  }
  EXPECT_EQ(fixed6(hsum_of(qerr)), "5.587296");
  Bins err_sys{};
  vsum(sysmat, err_sys);
  const char* want[nbin] = {"13.937002", "6.407027", "6.083585", "4.757100", "3.720215", "5.850641"};
  for (std::size_t i = 0; i < nbin; ++i) EXPECT_EQ(fixed6(err_sys[i]), want[i]) << "bin " << i + 1;
}

TEST(Hquad, ZeroErrorsGiveZero) {
  EXPECT_EQ(hquad_value(Bins{0.2f, 0.1f, 0.08f, 0.09f, 0.06f, 0.01f}, Bins{}), 0.0f);
}

// The errors are squared: a sign never changes the result.
TEST(Hquad, NegativeErrorsActAsTheirMagnitudes) {
  const Bins w = {0.222215f, 0.124635f, 0.082515f, 0.08522f, 0.05688f, 0.0139f};
  const Bins pos = {8.5f, 4.2f, 4.0f, 3.0f, 2.2f, 2.5f};
  const Bins mixed = {-8.5f, 4.2f, -4.0f, 3.0f, -2.2f, 2.5f};
  const Bins neg = {-8.5f, -4.2f, -4.0f, -3.0f, -2.2f, -2.5f};
  const float want = hquad_value(w, pos);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(hquad_value(w, mixed)), std::bit_cast<std::uint32_t>(want));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(hquad_value(w, neg)), std::bit_cast<std::uint32_t>(want));
}

// With all weight in bin k the result is |errors(k)|, whatever the other bins hold.
TEST(Hquad, AllWeightInOneBinGivesThatBinsError) {
  const Bins errors = {8.5f, -4.2f, 10.6f, 0.7f, -2.2f, 0.1f};
  for (std::size_t k = 0; k < nbin; ++k) {
    Bins w{};
    w[k] = 0.085220f;
    EXPECT_FLOAT_EQ(hquad_value(w, errors), std::fabs(errors[k])) << "bin " << k + 1;
  }
}

// A constant error e with equal weights: e / sqrt(6); with unequal weights, below e.
TEST(Hquad, ConstantErrorIsReducedByTheSpreadOfWeights) {
  for (const float e : {0.7f, 2.5f, 10.6f}) {
    const Bins flat = {e, e, e, e, e, e};
    for (const float w : {0.05f, 0.2f, 1.0f})
      EXPECT_FLOAT_EQ(hquad_value(Bins{w, w, w, w, w, w}, flat), static_cast<float>(e / std::sqrt(6.0)))
          << "e=" << e << " w=" << w;
    const float spread = hquad_value(Bins{0.222215f, 0.124635f, 0.082515f, 0.08522f, 0.05688f, 0.0139f}, flat);
    EXPECT_LT(spread, e);
    EXPECT_GT(spread, static_cast<float>(e / std::sqrt(6.0)));
  }
}

TEST(Hsum, ThreeFourFiveIsExact) { EXPECT_EQ(hsum_of({3.0f, 4.0f, 0.0f, 0.0f, 0.0f}), 5.0f); }

// Bins are combined independently, each over its five sources: a bin holding
// 3, 4, 0, 0, 0 gives exactly 5 whatever its neighbours hold.
TEST(Vsum, EachBinCombinesItsOwnSources) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Bins others = {nan, -1e30f, inf, 7.0f, -0.0f, 12.5f};
  for (std::size_t k = 0; k < nbin; ++k) {
    systab::ErrMatrix m;
    for (auto& source : m)
      for (std::size_t i = 0; i < nbin; ++i) source[i] = others[i];
    const Five mine = {3.0f, 4.0f, 0.0f, 0.0f, 0.0f};
    for (std::size_t j = 0; j < nsrc; ++j) m[j][k] = mine[j];
    Bins out{};
    vsum(m, out);
    EXPECT_EQ(out[k], 5.0f) << "bin " << k + 1;
  }
}

// Element (bin i, source j) is matrix[j][i]: a transposed read would mix bins.
TEST(Vsum, MatrixIsStoredSourceBySource) {
  systab::ErrMatrix m = {};
  for (std::size_t j = 0; j < nsrc; ++j) m[j][0] = 1.0f;  // bin 1: five ones
  m[2][5] = 12.0f;                                      // bin 6: one 12
  Bins out{};
  vsum(m, out);
  EXPECT_EQ(out, (Bins{bits(0x400f1bbd), 0.0f, 0.0f, 0.0f, 0.0f, 12.0f}));  // sqrt(5) rounded to float
}

// Awkward inputs where a single deviation from the arithmetic moves the
// result by one bit.  Each case is named after the fault it catches; the
// result under that fault is given for reference.
TEST(Precision, HsumRoundsEachSquareAndRootsTheUnroundedLastSum) {
  const struct {
    const char* fault;
    Five values;
    std::uint32_t want, under_fault;
  } cases[] = {
      {"square added unrounded",
       {bits(0x40915bcb), bits(0x41495fef), bits(0x4197acde), bits(0x4139597e), bits(0x40ffce5e)},
       0x41d91f70,
       0x41d91f71},
      {"root of the rounded sum",
       {bits(0x40aa845d), bits(0x3e39d15c), bits(0x4106fe19), bits(0x40ee5736), bits(0x4135ec4d)},
       0x4186e7d1,
       0x4186e7d0},
  };
  for (const auto& c : cases) EXPECT_EQ(std::bit_cast<std::uint32_t>(hsum_of(c.values)), c.want) << c.fault;
}

TEST(Precision, HquadKeepsProductsExactAndDividesTruly) {
  const struct {
    const char* fault;
    Bins weights, errors;
    std::uint32_t want, under_fault;
  } cases[] = {
      {"product rounded to float",
       {bits(0x3d0efa2c), bits(0x3d2257b1), bits(0x3ddffa70), bits(0x3db1b973), bits(0x3e80303e), bits(0x3d68b926)},
       {bits(0x3ebfeae8), bits(0x4136aaeb), bits(0x40cc5c44), bits(0x3fec1ae0), bits(0x40d20a41), bits(0x3ed7f6e9)},
       0x404ccd36,
       0x404ccd37},
      {"multiplied by the reciprocal of the weight sum",
       {bits(0x3d23f20c), bits(0x3e469940), bits(0x3ce5cd08), bits(0x3cf1ea98), bits(0x3d9077f8), bits(0x3d69c00e)},
       {bits(0x4084b143), bits(0x3f39c42e), bits(0x3dd27c41), bits(0x3ff334ed), bits(0x3fa759bc), bits(0x408da9a4)},
       0x3f560ec5,
       0x3f560ec6},
      {"square added unrounded",
       {bits(0x3dc92d4b), bits(0x3d9ec011), bits(0x3e382283), bits(0x3e27635c), bits(0x3e691edc), bits(0x3e4d8111)},
       {bits(0x4109ecd7), bits(0x4128fa97), bits(0x40978723), bits(0x407ec8c3), bits(0x413d17a9), bits(0x3ff07657)},
       0x4054bc9d,
       0x4054bc9c},
      {"root of the rounded sum",
       {bits(0x3d270042), bits(0x3e30a023), bits(0x3da810d5), bits(0x3db8f253), bits(0x3e6f9217), bits(0x3e2102c0)},
       {bits(0x40d91b47), bits(0x41124d7d), bits(0x412f5675), bits(0x40abfd2e), bits(0x40ec735c), bits(0x40c3b6f2)},
       0x4061f3ce,
       0x4061f3cd},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::bit_cast<std::uint32_t>(hquad_value(c.weights, c.errors)), c.want) << c.fault;
}

// The source row: label, result, then the six errors as given (signs kept),
// ending after the sixth value although the format goes on to an A field.
TEST(SourceRow, LayoutOfTheRow) {
  const struct {
    const char* label;
    float result;
    Bins errors;
    const char* want;
  } cases[] = {
      {"d0 ", 3.430675f, {8.5f, 4.2f, 4.0f, 3.0f, 2.2f, 2.5f}, "  d0  &  3.4(Q) & 8.5 & 4.2 & 4.0 & 3.0 & 2.2 & 2.5\n"},
      {"zer", 0.0f, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, "  zer &  0.0(Q) & 0.0 & 0.0 & 0.0 & 0.0 & 0.0 & 0.0\n"},
      {"neg", 3.430675f, {-8.5f, 4.2f, -4.0f, 3.0f, -2.2f, -0.7f}, "  neg &  3.4(Q) &-8.5 & 4.2 &-4.0 & 3.0 &-2.2 &-0.7\n"},
  };
  for (const auto& c : cases) {
    const recio::Item items[] = {c.label,     c.result,    c.errors[0], c.errors[1],
                                 c.errors[2], c.errors[3], c.errors[4], c.errors[5]};
    std::string line;
    ASSERT_EQ(recio::render_formatted(systab::kSourceRow, items, line), recio::RenderError::none);
    EXPECT_EQ(line, c.want) << c.label;
  }
}

}  // namespace
