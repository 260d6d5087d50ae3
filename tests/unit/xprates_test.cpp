// The arithmetic of xprates: rates, report rows and sums.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "xprates/xprates.hpp"

namespace {

using namespace xprates;

// The fields a fixed-point descriptor Fw.d prints for non-negative values
// below 10^(w-d-2): the same digits as "%w.df".
template <class Values>
std::string fields(const Values& values, int w, int d) {
  std::string out;
  for (float v : values) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " %*.*f", w, d, static_cast<double>(v));
    out += buf;
  }
  return out;
}

BinArray generator_rates() {
  BinArray ger{};
  for (std::size_t i = 0; i < kBins; ++i) ger[i] = generator_rate(gen[i], dxp[i]);
  return ger;
}

BinArray corrected(BinArray x) {
  for (std::size_t i = 0; i < kBins; ++i) x[i] /= bias[i];
  return x;
}

TEST(GeneratorRate, NineBins) {
  const BinArray expected = {1.2930316f, 12.190814f, 11.808352f,  6.4876504f,  3.3354046f,
                             1.8813463f, 0.9669368f, 0.34297532f, 0.048814587f};
  const BinArray ger = generator_rates();
  for (std::size_t i = 0; i < kBins; ++i)
    EXPECT_EQ(std::bit_cast<std::uint32_t>(ger[i]), std::bit_cast<std::uint32_t>(expected[i])) << "bin " << i + 1;
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();

TEST(FittedRate, Cases) {
  struct Case {
    const char* what;
    float mcref, yield, expected;
  };
  const float g = gen[3], w = dxp[3];  // bin 4
  const Case cases[] = {
      {"worked example", 100000.f, 50000.f, 3.2438252f},
      {"zero yield: no fitted signal", 100000.f, 0.f, 0.f},
      {"negative zero yield", 100000.f, -0.f, 0.f},
      {"negative yield", 100000.f, -50000.f, 0.f},
      // gen / mcref is far beyond the float range: only an evaluation
      // without intermediate rounding to float gets the generator rate back.
      {"smallest positive yield and reference", kTiny, kTiny, 6.4876504f},
      {"smallest positive yield, ordinary reference", 100000.f, kTiny, 0.f},
      {"zero reference count", 0.f, 50000.f, kInf},
      {"negative reference count", -100000.f, 50000.f, -3.2438252f},
  };
  for (const Case& c : cases) {
    const float r = fitted_rate(g, c.mcref, c.yield, w);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(r), std::bit_cast<std::uint32_t>(c.expected)) << c.what << ": " << r;
  }
}

// The generator rows do not depend on any fit result; both passes print
// these fields.
TEST(Report, GeneratorRows) {
  struct Pass {
    bool corrected;
    const char* rates;
    const char* totals;
    const char* xsec;
  };
  const Pass passes[] = {
      {false, "  0.32438  0.16677  0.09407  0.09669  0.06860  0.02441", "  0.77492  1.32041  0.58688",
       "  6.48765  3.33540  1.88135  0.96694  0.34298  0.04881"},
      {true, "  0.32079  0.16545  0.09380  0.09650  0.06896  0.02467", "  0.77017  1.30994  0.58795",
       "  6.41579  3.30893  1.87609  0.96501  0.34480  0.04934"},
  };
  for (const Pass& p : passes) {
    RunState s;
    s.ger = p.corrected ? corrected(generator_rates()) : generator_rates();
    const Sums t = sums_of(s);
    const float totals[] = {t.ger6, t.ger9, t.ger6 / t.ger9};
    EXPECT_EQ(fields(rate_row(s.ger), 8, 5), p.rates) << "corrected: " << p.corrected;
    EXPECT_EQ(fields(totals, 8, 5), p.totals) << "corrected: " << p.corrected;
    EXPECT_EQ(fields(xsec_row(s.ger), 8, 5), p.xsec) << "corrected: " << p.corrected;
    EXPECT_EQ(fields(ratio_row(s.ger, s.ger), 8, 5), "  1.00000  1.00000  1.00000  1.00000  1.00000  1.00000");
  }
}

// The sums add dxp(i) * x(i) exactly and round to float after every
// addition.  After a first term of about 1, each of the two small terms is
// below half an ulp of 1 and leaves the running sum unchanged; their exact
// total would not.
TEST(Report, SumsRoundAfterEveryAddition) {
  BinArray x{};
  x[3] = 20.f;                                 // dxp 0.05: 1 + 1.5e-8
  x[7] = std::ldexp(0.75f, -24) / dxp[7];      // dxp 0.2
  x[8] = std::ldexp(1.5f, -24);                // dxp 0.5: 0.75 * 2^-24
  double exact = 0;
  for (std::size_t i = 0; i < kBins; ++i) exact += double{dxp[i]} * double{x[i]};
  ASSERT_GT(static_cast<float>(exact), 1.0f);
  EXPECT_EQ(weighted_sum(x, kFirstAnalysisBin), 1.0f);
  EXPECT_EQ(weighted_sum(x, 0), 1.0f);
}

// Fit sets whose totals rows decide on the last rounding of a running sum.
// Each set gives, per bin, the reference count and the MC and data yields as
// the fit-result files write them; the expected fields are those of the
// first totals block, checked with exact rational arithmetic.
TEST(Report, SumsOfFitSets) {
  struct Case {
    const char* what;
    std::array<const char*, kBins> mcref, mcyield, dayield;
    const char* mc_totals;
    const char* da_totals;
  };
  const Case cases[] = {
      // Inlined into sums_of and vectorised at -O3, an update that went
      // through double lost the rounding of one running sum: 44.95875.
      {"vectorised sums lost a rounding",
       {"98916", "70886", "9563", "24656", "21892", "60634", "21356", "45538", "22280"},
       {"5229055.25", "480294.328125", "56040.126953125", "178911.6640625", "403881.703125", "1695702.3125",
        "1079528.3125", "3445468.125", "6631176.25"},
       {"6582529.25", "302136.265625", "12009.95556640625", "283779.640625", "144519.6015625", "1141248.0625",
        "504843.703125", "4972413.25", "24407333"},
       nullptr, " 43.11856 44.95876"},
      // 0.02 * 2560 lands on a float midpoint; the 1e-16 that bin 1 left in
      // the extended sum decides it upwards.  A double update prints 51.20000.
      {"extended, not double, running sum",
       {"5743", "216582", "262234", "1", "1", "1", "1", "1", "1"},
       {"8.9e-11", "45480960", "5.16760826", "0", "0", "0", "0", "0", "0"},
       {"0", "0", "0", "0", "0", "0", "0", "0", "0"},
       "  0.00000 51.20001", nullptr},
  };
  const auto as_read = [](const char* text) { return static_cast<float>(std::strtod(text, nullptr)); };
  for (const Case& c : cases) {
    RunState s;
    for (std::size_t i = 0; i < kBins; ++i) {
      s.ger[i] = generator_rate(gen[i], dxp[i]);
      s.mcr[i] = fitted_rate(gen[i], as_read(c.mcref[i]), as_read(c.mcyield[i]), dxp[i]);
      s.dar[i] = fitted_rate(gen[i], as_read(c.mcref[i]), as_read(c.dayield[i]), dxp[i]);
    }
    const Sums t = sums_of(s);
    const float mc[] = {t.mcr6, t.mcr9}, da[] = {t.dar6, t.dar9};
    if (c.mc_totals) {
      EXPECT_EQ(fields(mc, 8, 5), c.mc_totals) << c.what;
    }
    if (c.da_totals) {
      EXPECT_EQ(fields(da, 8, 5), c.da_totals) << c.what;
    }
    // The same sums one at a time: sums_of must not differ from its parts.
    EXPECT_EQ(t.mcr9, weighted_sum(s.mcr, 0)) << c.what;
    EXPECT_EQ(t.dar9, weighted_sum(s.dar, 0)) << c.what;
  }
}

}  // namespace
