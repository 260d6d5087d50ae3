// Field editors: Fw.d and the free-form float and integer items.
#include "recio/edit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string edit_f_str(int w, int d, float v) {
  std::string s(static_cast<std::size_t>(w), '?');
  recio::edit_f(s.data(), w, d, v);
  return s;
}

std::string list_float_str(float v) {
  char buf[recio::kListFloatMax];
  return {buf, recio::edit_list_float(buf, v)};
}

std::string list_int_str(std::int32_t v) {
  char buf[recio::kListIntMax];
  return {buf, recio::edit_list_int(buf, v)};
}

float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNegNan = from_bits(0xFFC00000u);  // what 0/0 yields on x86

struct FCase {
  int w, d;
  float v;
  const char* want;
};

void check_f_table(const std::vector<FCase>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(edit_f_str(c.w, c.d, c.v), c.want) << "F" << c.w << "." << c.d << " of " << c.v;
}

TEST(EditF, Examples) {
  check_f_table({
      {8, 5, 0.8883f, " 0.88830"},
      {8, 5, 123.0f, "********"},
      {4, 1, 8.5f, " 8.5"},
      {4, 1, 3.4f, " 3.4"},
      {4, 1, 13.9f, "13.9"},
      {6, 4, 1.0134f, "1.0134"},
      {9, 6, -2.5f, "-2.500000"},
      {5, 0, 5743.0f, "5743."},
      {5, 3, 0.0f, "0.000"},
  });
}

// Exact binary values halfway between two decimals go to the even one;
// decimal-looking halves are not halves in binary and go by their true value.
TEST(EditF, RoundingTies) {
  check_f_table({
      {5, 2, 0.125f, " 0.12"},
      {5, 2, 0.375f, " 0.38"},
      {5, 2, -0.125f, "-0.12"},
      {3, 0, 2.5f, " 2."},
      {3, 0, 3.5f, " 4."},
      {3, 0, 0.5f, " 0."},
      {3, 0, 1.5f, " 2."},
      {4, 1, 0.25f, " 0.2"},
      {4, 1, 0.75f, " 0.8"},
      {4, 1, 0.35f, " 0.3"},  // 0.349999994
      {4, 1, 0.45f, " 0.4"},  // 0.449999988
      {4, 1, 0.05f, " 0.1"},  // 0.0500000007
      {7, 3, 1.0005f, "  1.000"},  // 1.00049996
      {4, 1, 9.96f, "10.0"},
      {8, 2, 1048576.125f, "********"},
      {10, 2, 1048576.125f, "1048576.12"},
  });
}

TEST(EditF, NegativeBelowOne) {
  check_f_table({
      {3, 1, -0.5f, "-.5"},     // no spare column: the 0 goes
      {4, 1, -0.5f, "-0.5"},    // spare column: it stays
      {5, 3, -0.25f, "-.250"},
      {6, 3, -0.25f, "-0.250"},
      {4, 3, 0.25f, ".250"},
      {2, 1, 0.5f, ".5"},
      {2, 1, -0.5f, "**"},      // two columns short
      {3, 1, -1.5f, "***"},     // one short, but no leading 0 to drop
      {4, 1, -9.96f, "****"},   // rounds to -10.0
      {4, 1, 9.96f, "10.0"},
      {3, 1, 9.96f, "***"},
  });
}

TEST(EditF, NegativeZeroAndValuesRoundingToZero) {
  check_f_table({
      {4, 1, -0.04f, " 0.0"},
      {4, 1, -0.0f, " 0.0"},
      {5, 2, -0.005f, " 0.00"},  // -0.00499999989
      {5, 2, -0.00500001f, "-0.01"},
      {3, 0, -0.4f, " 0."},
      {3, 0, -0.5f, " 0."},       // tie to even 0
      {3, 0, -0.6f, "-1."},
      {2, 0, -0.6f, "**"},
      {8, 5, from_bits(0x80000001u), " 0.00000"},  // -smallest subnormal
      {4, 3, -0.0f, ".000"},
  });
}

TEST(EditF, InfinityAndNan) {
  check_f_table({
      {8, 3, kInf, "     inf"},
      {8, 3, -kInf, "    -inf"},
      {3, 1, kInf, "inf"},
      {3, 1, -kInf, "***"},
      {8, 5, std::numeric_limits<float>::quiet_NaN(), "     nan"},
      {8, 5, kNegNan, "    -nan"},
      {2, 0, std::numeric_limits<float>::quiet_NaN(), "**"},
  });
}

TEST(EditF, DecimalsWiderThanField) {
  check_f_table({
      {3, 3, 0.0f, "***"},
      {3, 5, 1.0f, "***"},
      {1, 0, 7.0f, "*"},  // "7." one too many, no leading 0
      {1, 0, 0.3f, "."},  // "0." one too many: the 0 goes
  });
}

// The edges of the short path (d <= 9, |value| < 2^23, the integer part
// and the fraction from one multiplication by a reciprocal of 10^d) and of
// its usual shape (one digit before the point, at most eight blanks).
TEST(EditF, ShortPathEdges) {
  check_f_table({
      // The last binade of the short path, [2^22, 2^23), and the first
      // after it; 2^23 - 0.5 is a tie at d = 0 that carries into 2^23.
      {10, 0, 8388607.5f, "  8388608."},
      {11, 1, 8388607.5f, "  8388607.5"},
      {8, 0, 8388607.5f, "8388608."},
      {7, 0, 8388607.5f, "*******"},
      {8, 0, 8388608.0f, "8388608."},
      {10, 1, 8388608.0f, " 8388608.0"},
      {11, 1, 4194303.75f, "  4194303.8"},
      // Ties at d = 9, the last of the short path, and d = 10, the first
      // after it: q / 2^(d+1) with q odd.
      {12, 9, 0x1p-10f, " 0.000976562"},
      {12, 9, 0x3p-10f, " 0.002929688"},
      {13, 10, 0x1p-11f, " 0.0004882812"},
      {13, 10, 0x3p-11f, " 0.0014648438"},
      {7, 4, 0.96875f, " 0.9688"},
      {7, 4, 9.96875f, " 9.9688"},
      // Rounding carries into a second integer digit.
      {3, 0, 9.5f, "10."},
      {2, 0, 9.5f, "**"},
      {2, 0, 9.4f, "9."},
      // d = 7, 8, 9 take the short path only while N * (c * 10^d - 2^64)
      // stays below 2^64: |value| up to about 4114050, 2039 and 63.5.
      {13, 9, 63.5f, " 63.500000000"},
      {13, 9, 63.499996185302734f, " 63.499996185"},
      {13, 9, 63.515625f, " 63.515625000"},
      {14, 8, 2039.0f, " 2039.00000000"},
      {14, 8, 2039.5f, " 2039.50000000"},
      {16, 7, 4114050.0f, " 4114050.0000000"},
      {16, 7, 4114050.5f, " 4114050.5000000"},
      // Eight blanks and nine.
      {15, 5, 0.5f, "        0.50000"},
      {16, 5, 0.5f, "         0.50000"},
      {16, 5, -0.5f, "        -0.50000"},
      {17, 5, -0.5f, "         -0.50000"},
      // Tiny magnitudes: the shift is capped at 63 below 2^-40.
      {12, 9, 0x1p-40f, " 0.000000000"},
      {12, 9, from_bits(0x2B7FFFFFu), " 0.000000000"},
      {12, 9, -0x1p-31f, " 0.000000000"},
      {12, 9, -0x1p-30f, "-0.000000001"},
      // No column for the integer part, or only for the sign.
      {6, 5, 0.5f, ".50000"},
      {6, 5, -0.5f, "******"},
      {7, 5, -0.5f, "-.50000"},
      {5, 2, 10.25f, "10.25"},
      {4, 2, 10.25f, "****"},
      {1, 0, 0.4f, "."},
      {1, 0, -0.4f, "."},
      {1, 0, -0.6f, "*"},
      {2, 0, -0.4f, "0."},
  });
}

// What the C library's "%#.*f" gives, shaped into the field by the rules:
// no minus when every digit is zero, the leading 0 dropped when it is the
// one column too many, else asterisks.
std::string c_library_f(int d, float v) {
  std::vector<char> buf(static_cast<std::size_t>(d) + 64);
  int n = std::snprintf(buf.data(), buf.size(), "%#.*f", d, static_cast<double>(v));
  return {buf.data(), static_cast<std::size_t>(n)};
}

std::string shape_f(std::string s, int w, float v) {
  if (std::isfinite(v)) {
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    const std::size_t body = s[0] == '-' ? 1 : 0;
    if (s.size() == static_cast<std::size_t>(w) + 1 && s[body] == '0') s.erase(body, 1);
  }
  if (s.size() > static_cast<std::size_t>(w)) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

std::string reference_f(int w, int d, float v) { return shape_f(c_library_f(d, v), w, v); }

// Values where rounding is delicate: exact ties at several decimal counts,
// neighbours of powers of ten, subnormals, the extremes.
std::vector<float> awkward_values() {
  std::vector<float> v;
  for (int j = 1; j <= 12; ++j)
    for (int n = 1; n < 64; n += 2) v.push_back(static_cast<float>(n) / static_cast<float>(1 << j));
  for (int p = -45; p <= 38; ++p) {
    const float t = std::pow(10.0f, static_cast<float>(p));
    float lo = t, hi = t;
    for (int i = 0; i < 3; ++i) {
      v.push_back(lo);
      v.push_back(hi);
      lo = std::nextafter(lo, 0.0f);
      hi = std::nextafter(hi, kInf);
    }
  }
  for (std::uint32_t b : {0x00000001u, 0x00000002u, 0x007FFFFFu, 0x00800000u, 0x7F7FFFFFu, 0x4B000001u,
                          0x3F7FFFFFu, 0x3F800001u, 0x5F000000u, 0x5F800000u, 0x7F000000u})
    v.push_back(from_bits(b));
  const std::size_t n = v.size();
  for (std::size_t i = 0; i < n; ++i) v.push_back(-v[i]);
  return v;
}

std::vector<float> random_finite_values(std::size_t count) {
  std::mt19937 gen(20240611u);
  std::vector<float> v;
  while (v.size() < count) {
    const float f = from_bits(static_cast<std::uint32_t>(gen()));
    if (std::isfinite(f)) v.push_back(f);
  }
  // Moderate magnitudes, where the program's numbers live.
  std::uniform_real_distribution<float> mid(-1000.0f, 1000.0f);
  for (std::size_t i = 0; i < count; ++i) v.push_back(mid(gen));
  return v;
}

TEST(EditF, AgreesWithCLibrary) {
  std::vector<float> values = awkward_values();
  const std::vector<float> random = random_finite_values(40000);
  values.insert(values.end(), random.begin(), random.end());
  std::mt19937 gen(7u);
  std::size_t failures = 0;
  for (float v : values) {
    // The field shapes of the programs, wide fields, narrow ones, and the
    // long decimal counts that take the digit-by-digit path.
    const int d_small = static_cast<int>(gen() % 13);
    const int d_long = 32 + static_cast<int>(gen() % 130);
    const int shapes[][2] = {{8, 5}, {6, 4}, {5, 3}, {9, 6}, {4, 1},
                             {d_small + 42, d_small}, {1 + static_cast<int>(gen() % 12), d_small},
                             {d_long + 42, d_long}, {d_long + 1 + static_cast<int>(gen() % 3), d_long}};
    for (const auto& s : shapes) {
      const std::string got = edit_f_str(s[0], s[1], v);
      const std::string want = reference_f(s[0], s[1], v);
      if (got != want && ++failures <= 10)
        ADD_FAILURE() << "F" << s[0] << "." << s[1] << " of bits 0x" << std::hex
                      << std::bit_cast<std::uint32_t>(v) << std::dec << ": got '" << got << "' want '" << want << "'";
    }
  }
  EXPECT_EQ(failures, 0u);
}

TEST(EditF, WholeFloatRangeAtLongDecimals) {
  // Every power of two from the smallest subnormal to the largest float,
  // with enough decimals to show every digit.
  for (int e = -149; e <= 127; ++e) {
    const float v = std::ldexp(1.0f, e);
    EXPECT_EQ(edit_f_str(200, 160, v), reference_f(200, 160, v)) << "2^" << e;
    EXPECT_EQ(edit_f_str(45, 2, v), reference_f(45, 2, v)) << "2^" << e;
  }
}

// Every way a value can meet the field: for each decimal count around the
// short path's, at a wide width and at every width from too narrow to one
// spare column.
void check_f_all_widths(float v, int d, std::size_t* failures) {
  const std::string c = c_library_f(d, v);
  for (int w = 1; w <= static_cast<int>(c.size()) + 1; ++w) {
    const std::string got = edit_f_str(w, d, v);
    const std::string want = shape_f(c, w, v);
    if (got != want && ++*failures <= 10)
      ADD_FAILURE() << "F" << w << "." << d << " of bits 0x" << std::hex << std::bit_cast<std::uint32_t>(v)
                    << std::dec << ": got '" << got << "' want '" << want << "'";
  }
  const std::string wide = edit_f_str(d + 42, d, v);
  if (wide != shape_f(c, d + 42, v) && ++*failures <= 10)
    ADD_FAILURE() << "F" << d + 42 << "." << d << " of bits 0x" << std::hex << std::bit_cast<std::uint32_t>(v);
}

// The exact ties at d decimals are the values q / 2^(d+1) with q odd: every
// one with q below 2^11, a spread of larger ones up to 2^24, and their
// neighbours, for d = 0 .. 11.
TEST(EditF, TiesAtEveryDecimalCount) {
  std::size_t failures = 0;
  std::vector<std::uint32_t> qs;
  for (std::uint32_t q = 1; q < (1u << 11); q += 2) qs.push_back(q);
  for (std::uint32_t q = (1u << 11) + 1; q < (1u << 24); q += 2 * 4099 * 7) qs.push_back(q);
  for (int d = 0; d <= 11; ++d)
    for (const std::uint32_t q : qs) {
      const float v = std::ldexp(static_cast<float>(q), -(d + 1));
      for (const float x : {v, std::nextafter(v, 0.0f), std::nextafter(v, kInf)}) {
        EXPECT_EQ(edit_f_str(d + 12, d, x), reference_f(d + 12, d, x)) << "d=" << d << " q=" << q;
        EXPECT_EQ(edit_f_str(d + 12, d, -x), reference_f(d + 12, d, -x)) << "d=" << d << " q=" << q;
        if (::testing::Test::HasFailure() && ++failures > 10) return;
      }
    }
}

// Every binary exponent (each takes its own shift), a spread of
// significands in each, at every width, for d = 0 .. 10.
TEST(EditF, EveryExponentAtEveryWidth) {
  std::size_t failures = 0;
  for (std::uint32_t biased = 0; biased < 255; ++biased)
    for (const std::uint32_t frac : {0x000000u, 0x000001u, 0x1F3A5Bu, 0x400000u, 0x5C28F6u, 0x7FFFFEu, 0x7FFFFFu})
      for (int d = 0; d <= 10; ++d) {
        const float v = from_bits(biased << 23 | frac);
        check_f_all_widths(v, d, &failures);
        check_f_all_widths(-v, d, &failures);
      }
  EXPECT_EQ(failures, 0u);
}

TEST(EditListFloat, Examples) {
  const struct {
    float v;
    const char* want;
  } cases[] = {
      {0.8883f, "  0.888300002"},
      {1.0134f, "  1.01339996"},
      {5743.0f, "  5743."},
      {0.00001f, "  9.99999975E-06"},
      {1e10f, "  1.E+10"},
      {-1e10f, " -1.E+10"},
      {0.0f, "  0."},
      {-0.0f, "  0."},
      {-0.5f, " -0.5"},
      {0.0001f, "  9.99999975E-05"},
      {0.001f, "  0.00100000005"},
      {0.5e-4f, "  4.99999987E-05"},
      {0.25e-3f, "  0.000250000012"},
      {123456792.0f, "  123456792."},
      {999999999.0f, "  1.E+09"},  // the float is 1e9
      {3.40282347e38f, "  3.40282347E+38"},
      {from_bits(1u), "  1.40129846E-45"},
      {kInf, "  INF"},
      {-kInf, " -INF"},
      {std::numeric_limits<float>::quiet_NaN(), "  NAN"},
      {kNegNan, " -NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(list_float_str(c.v) + ";", std::string(c.want) + ";") << c.v;
}

// One blank, the sign or a blank, then "%.9G" of the magnitude with a point
// where it has none.
std::string reference_list_float(float v) {
  if (v == 0.0f) return "  0.";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.9G", static_cast<double>(std::fabs(v)));
  std::string g = buf;
  if (g.find('.') == std::string::npos) {
    const std::size_t e = g.find('E');
    g.insert(e == std::string::npos ? g.size() : e, 1, '.');
  }
  return std::string(" ").append(std::signbit(v) ? "-" : " ").append(g);
}

TEST(EditListFloat, AgreesWithCLibrary) {
  std::vector<float> values = awkward_values();
  const std::vector<float> random = random_finite_values(100000);
  values.insert(values.end(), random.begin(), random.end());
  // Where rounding to nine digits changes the notation.
  for (float edge : {1e-5f, 1e-4f, 1e8f, 1e9f, 999999936.0f, 99999.9961f, 9.99999975e-5f})
    for (float x = std::nextafter(edge, 0.0f), i = 0; i < 3; ++i, x = std::nextafter(x, kInf)) values.push_back(x);
  std::size_t failures = 0;
  for (float v : values) {
    const std::string got = list_float_str(v);
    const std::string want = reference_list_float(v);
    if (got != want && ++failures <= 10)
      ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<std::uint32_t>(v) << ": got '" << got << "' want '"
                    << want << "'";
  }
  EXPECT_EQ(failures, 0u);
}

// The edges of the 64-bit path of the free-form editor (10^x0 at or below
// the power of two, scale 10^(9 - x0) with 0 <= 9 - x0 <= 16), the choice
// between ten and eleven digits to round, and exact ties at nine digits
// (q / 2^j whose decimal expansion has ten digits).
TEST(EditListFloat, ScaleEdgesAndTies) {
  const struct {
    float v;
    const char* want;
  } cases[] = {
      {0x1p-23f, "  1.1920929E-07"},            // x0 = -7: the 64-bit path
      {from_bits(0x33FFFFFFu), "  1.19209282E-07"},  // x0 = -8: the wide one
      {0x1p-24f, "  5.96046448E-08"},
      {from_bits(0x507FFFFFu), "  1.71798682E+10"},  // 2^34 less an ulp: x0 = 9
      {0x1p34f, "  1.71798692E+10"},                 // x0 = 10: the wide path
      {1000000.125f, "  1000000.12"},                // tie, eleven digits kept
      {100.0078125f, "  100.007812"},
      {0.1005859375f, "  0.100585938"},
      {999999.9375f, "  999999.938"},                // tie, ten digits kept
      {99999.96875f, "  99999.9688"},
      {2097151.875f, "  2097151.88"},
      // The one float whose nine digits round up to a power of ten.
      {from_bits(0x19416D9Au), "  1.E-23"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list_float_str(c.v) + ";", std::string(c.want) + ";") << c.v;
    EXPECT_EQ(list_float_str(c.v), reference_list_float(c.v));
  }
}

// Every binary exponent, a spread of significands in each; and every exact
// tie at nine digits for a spread of q in each j.
TEST(EditListFloat, EveryExponentAndTie) {
  std::vector<float> values;
  for (std::uint32_t biased = 0; biased < 255; ++biased)
    for (std::uint32_t frac = 0; frac < (1u << 23); frac += 0x20A3Fu) {
      values.push_back(from_bits(biased << 23 | frac));
      values.push_back(from_bits(biased << 23 | (0x7FFFFFu - frac)));
    }
  for (int j = 1; j < 40; ++j) {
    // q * 5^j has ten digits: q from ceil(10^9 / 5^j) to (10^10 - 1) / 5^j, below 2^24.
    const double p5 = std::pow(5.0, j);
    const auto lo = static_cast<std::uint64_t>(std::ceil(1e9 / p5));
    const auto hi = std::min<std::uint64_t>(static_cast<std::uint64_t>((1e10 - 1) / p5), (1u << 24) - 1);
    for (std::uint64_t q = lo | 1; q <= hi; q += 2 * (1 + (hi - lo) / 400))
      values.push_back(std::ldexp(static_cast<float>(q), -j));
  }
  std::size_t failures = 0;
  for (const float v : values) {
    for (const float x : {v, -v}) {
      const std::string got = list_float_str(x);
      const std::string want = reference_list_float(x);
      if (got != want && ++failures <= 10)
        ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<std::uint32_t>(x) << ": got '" << got << "' want '"
                      << want << "'";
    }
  }
  EXPECT_EQ(failures, 0u);
}

TEST(EditListInt, Examples) {
  EXPECT_EQ(list_int_str(3), " 3");
  EXPECT_EQ(list_int_str(-12), " -12");
  EXPECT_EQ(list_int_str(0), " 0");
  EXPECT_EQ(list_int_str(std::numeric_limits<std::int32_t>::min()), " -2147483648");
  EXPECT_EQ(list_int_str(std::numeric_limits<std::int32_t>::max()), " 2147483647");
}

}  // namespace
