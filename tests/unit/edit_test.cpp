// Field editors: Fw.d and the free-form float and integer items.
#include "recio/edit.hpp"

#include <gtest/gtest.h>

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

// What the C library's "%#.*f" gives, shaped into the field by the rules:
// no minus when every digit is zero, the leading 0 dropped when it is the
// one column too many, else asterisks.
std::string reference_f(int w, int d, float v) {
  std::vector<char> buf(static_cast<std::size_t>(d) + 64);
  int n = std::snprintf(buf.data(), buf.size(), "%#.*f", d, static_cast<double>(v));
  std::string s(buf.data(), static_cast<std::size_t>(n));
  if (std::isfinite(v)) {
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    const std::size_t body = s[0] == '-' ? 1 : 0;
    if (s.size() == static_cast<std::size_t>(w) + 1 && s[body] == '0') s.erase(body, 1);
  }
  if (s.size() > static_cast<std::size_t>(w)) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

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

TEST(EditListInt, Examples) {
  EXPECT_EQ(list_int_str(3), " 3");
  EXPECT_EQ(list_int_str(-12), " -12");
  EXPECT_EQ(list_int_str(0), " 0");
  EXPECT_EQ(list_int_str(std::numeric_limits<std::int32_t>::min()), " -2147483648");
  EXPECT_EQ(list_int_str(std::numeric_limits<std::int32_t>::max()), " 2147483647");
}

}  // namespace
