// arith::Extended, the extended arithmetic of the analysis: fixed cases on
// every host, and millions of operand pairs against the x87 itself where
// the host has one.
#include "arith/extended.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "x87_check.hpp"

namespace {

using arith::Extended;

constexpr std::uint64_t kInt = std::uint64_t{1} << 63;
constexpr std::uint16_t kNeg = 0x8000;

Extended fields(std::uint16_t se, std::uint64_t sig) { return Extended::from_fields(se, sig); }
float fbits(std::uint32_t b) { return std::bit_cast<float>(b); }
std::uint32_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }

// ---- Operand families ---------------------------------------------------
//
// Every operand is a canonical encoding.  Only the raw 64-bit outputs of
// mt19937_64 are used (its sequence is fixed by the standard), each drawn in
// a statement of its own (never two in one argument list, whose order the
// compiler picks), so a seed gives the same operands on every host and
// with every compiler.
class Operands {
 public:
  explicit Operands(std::uint64_t seed) : rng_(seed) {}

  std::uint64_t next() { return rng_(); }
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  bool coin() { return (next() & 1) != 0; }

  // A canonical value with biased exponent e (0 for a denormal, 0x7FFF for
  // an infinity or a NaN) and the given significand bits.
  static Extended make(bool negative, int e, std::uint64_t sig) {
    if (e <= 0) {
      e = 0;
      sig &= ~kInt;
    } else if (e >= 0x7FFF) {
      e = 0x7FFF;
      sig |= kInt;
    } else {
      sig |= kInt;
    }
    return fields(static_cast<std::uint16_t>((negative ? kNeg : 0) | e), sig);
  }

  // Anything: any exponent, any significand, NaNs and infinities included.
  Extended any() {
    const bool neg = coin();
    const int e = static_cast<int>(below(0x8000));
    return make(neg, e, next());
  }

  // Zeros, infinities, quiet and signalling NaNs of both signs, denormals,
  // the largest and smallest values.
  Extended singular() {
    const bool neg = coin();
    switch (below(9)) {
      case 0: return make(neg, 0, 0);
      case 1: return make(neg, 0x7FFF, 0);
      case 2: return make(neg, 0x7FFF, (std::uint64_t{3} << 62) | (coin() ? 0 : next() >> 2));
      case 3: return make(neg, 0x7FFF, (next() >> 2) | 1);  // signalling
      case 4: {
        const std::uint64_t sig = next();
        return make(neg, 0, sig >> below(64));
      }
      case 5: return make(neg, 0x7FFE, ~std::uint64_t{0} - below(4));
      case 6: return make(neg, 1, kInt + below(4));
      case 7: return Extended::default_nan();
      default: return make(neg, 0, 1 + below(4));
    }
  }

  // A value whose significand has only its top `bits` bits free: products,
  // quotients and square roots of such values are often exact or ties.
  Extended short_sig(int e) {
    const int bits = 1 + static_cast<int>(below(40));
    const std::uint64_t sig = (next() | kInt) & ~(~std::uint64_t{0} >> bits);
    const bool neg = coin();
    return make(neg, e, sig);
  }

  // A normal value with an exponent near the middle of the range.
  Extended moderate() {
    const bool neg = coin();
    const int e = 16383 - 200 + static_cast<int>(below(400));
    return make(neg, e, next());
  }

  // A float with exponent field e (0 to 255) and a random fraction; with
  // `bits` below 23, only the fraction's top `bits` bits are random.
  float float_with(bool negative, int e, int bits = 23) {
    const auto frac = static_cast<std::uint32_t>(next() >> 41) & ~(0x7FFFFFu >> bits);
    return fbits((negative ? 0x80000000u : 0u) | static_cast<std::uint32_t>(e) << 23 | frac);
  }

  // A float converted exactly: normals, denormals, zeros, infinities, NaNs.
  float any_float() {
    const std::uint64_t r = next();
    switch (r & 7) {
      case 0: return fbits(static_cast<std::uint32_t>(r >> 32) & 0x807FFFFFu);  // denormal or zero
      case 1: return fbits((static_cast<std::uint32_t>(r >> 32) & 0x807FFFFFu) | 0x7F800000u);  // inf, NaN
      default: return fbits(static_cast<std::uint32_t>(r >> 32));
    }
  }

 private:
  std::mt19937_64 rng_;
};

// A pair (a, b) from one of the families that matter.
struct Pair {
  Extended a, b;
};

Pair pair_of_family(Operands& g, unsigned family) {
  switch (family) {
    case 0: {  // random over everything
      return {g.any(), g.any()};
    }
    case 1: {  // zeros, infinities, NaNs, extremes against anything
      return g.coin() ? Pair{g.singular(), g.any()} : Pair{g.singular(), g.singular()};
    }
    case 2: {  // exponent gaps of 0 to 200, both signs: alignment, cancellation
      const Extended a = g.moderate();
      const int gap = static_cast<int>(g.below(201));
      const bool neg = g.coin();
      return {a, Operands::make(neg, (a.sign_exponent() & 0x7FFF) - gap, g.next())};
    }
    case 3: {  // ties and near-ties of the sum at 64 bits
      const Extended a = g.moderate();
      const int e = a.sign_exponent() & 0x7FFF;
      const int k = 64 + static_cast<int>(g.below(3));  // half an ulp of a, a quarter, an eighth
      const std::uint64_t sig = kInt + (g.coin() ? 0 : (g.below(3) == 0 ? 1 : ~std::uint64_t{0} >> 1));
      const bool neg = g.coin();
      const std::uint64_t b_sig = g.coin() ? sig : kInt | (g.next() & 0xFF);
      return {a, Operands::make(neg, e - k + 1, b_sig)};
    }
    case 4: {  // cancellation: b within a few ulps of a
      const Extended a = g.moderate();
      const std::uint64_t sig = a.significand() + g.below(5) - 2;
      return {a, Operands::make(!a.sign() == g.coin(), a.sign_exponent() & 0x7FFF, sig)};
    }
    case 5: {  // short significands: exact and tied products, quotients, roots
      const int e = 16383 - 40 + static_cast<int>(g.below(80));
      return {g.short_sig(e), g.short_sig(e + static_cast<int>(g.below(9)) - 4)};
    }
    case 6: {  // floats, as the analysis has them, their sums ties at 24 bits
      return {Extended::from_float(g.any_float()), Extended::from_float(g.any_float())};
    }
    case 7: {  // results near float's limits: denormals, ties at 24 bits and below, overflow
      const int below_normal = static_cast<int>(g.below(30));
      const int e = 16383 - 126 - below_normal + (g.coin() ? 0 : 253 + 30);
      std::uint64_t sig = g.next();
      if (g.coin()) sig = (sig & ~((std::uint64_t{1} << (40 + g.below(24))) - 1)) | (std::uint64_t{1} << 39);
      const Extended a = Operands::make(g.coin(), e, sig);
      const bool neg = g.coin();
      const int be = 16383 + static_cast<int>(g.below(3)) - 1;
      return {a, Operands::make(neg, be, g.coin() ? kInt : g.next())};
    }
    case 8: {  // extended denormals and the bottom of the range
      const int e = static_cast<int>(g.below(70));
      const bool neg = g.coin();
      const Extended a = Operands::make(neg, e, g.next());
      const bool b_neg = g.coin();
      const int be = static_cast<int>(g.below(16383 + 70));
      return {a, Operands::make(b_neg, be, g.next())};
    }
    case 9: {  // the top of the range: overflow of sums and products
      const int e = 0x7FFE - static_cast<int>(g.below(70));
      const bool neg = g.coin();
      const Extended a = Operands::make(neg, e, g.next());
      const bool b_neg = g.coin();
      const int be = 16383 + static_cast<int>(g.below(80));
      return {a, Operands::make(b_neg, be, g.next())};
    }
    default: {  // a value near a product: near-exact quotients and roots
      const Extended b = g.moderate();
      const Extended c = g.short_sig(16383 + static_cast<int>(g.below(20)) - 10);
      Extended a = b * c;
      if (g.coin()) a = Operands::make(a.sign(), a.sign_exponent() & 0x7FFF, a.significand() + g.below(3) - 1);
      if (g.coin()) return {a, b};
      Extended r = g.moderate();
      r = fields(r.sign_exponent() & 0x7FFF, r.significand() & (~std::uint64_t{0} << (32 - g.below(2))));
      return {r * r, b};
    }
  }
}
constexpr unsigned kFamilies = 11;

// Operands of the running sums' shortcuts: (s, a, b) for s + a * b, and
// (a, b) for a + b, where only s and a are used.
struct Triple {
  float s, a, b;
};

Triple triple_of_family(Operands& g, unsigned family) {
  switch (family) {
    case 0: {  // anything: zeros, denormals, infinities, NaNs of both signs
      const float s = g.any_float();
      const float a = g.any_float();
      return {s, a, g.any_float()};
    }
    case 1: {  // a running sum: s zero or of the product's sign, its last place from 2 below
               // the product's to 42 above (the short paths take 0 to 38 or 39)
      const bool neg = g.coin();
      const int ea = 60 + static_cast<int>(g.below(130));
      const int eb = 60 + static_cast<int>(g.below(130));
      const int gap = static_cast<int>(g.below(45)) - 2;
      const float a = g.float_with(neg, ea);
      const float b = g.float_with(false, eb);
      if (g.below(8) == 0) return {g.coin() ? -0.0f : 0.0f, a, b};
      return {g.float_with(neg, std::clamp(gap + ea + eb - 150, 1, 254)), a, b};
    }
    case 2: {  // signs apart: cancellations, exact ones too (s = -a * b, b a power of two)
      const int ea = 100 + static_cast<int>(g.below(50));
      const int eb = 120 + static_cast<int>(g.below(16));
      const bool a_neg = g.coin();
      const bool b_neg = g.coin();
      const float a = g.float_with(a_neg, ea);
      const float b = g.float_with(b_neg, eb, 0);
      if (g.coin()) return {-(a * b), a, b};  // exact: b is a power of two
      const int es = ea + eb - 127 + static_cast<int>(g.below(8)) - 4;
      return {g.float_with(a_neg == b_neg, es), a, b};
    }
    case 3: {  // ties at 24 bits: two floats of one sign a few binades apart (b a power of
               // two), whose sum often needs a 25th bit; at times s's fraction is all ones,
               // so that rounding up carries into the next binade
      const bool neg = g.coin();
      const int ea = 40 + static_cast<int>(g.below(170));
      const int eb = 127 + static_cast<int>(g.below(9)) - 4;
      const int a_bits = static_cast<int>(g.below(24));
      const float a = g.float_with(neg, ea, a_bits);
      const float b = g.float_with(false, eb, 0);
      const int es = ea + eb - 127 + static_cast<int>(g.below(5)) - 2;
      const int s_bits = static_cast<int>(g.below(24));
      const float s = g.float_with(neg, es, s_bits);
      return {g.below(4) == 0 ? fbits(bits_of(s) | 0x7FFFFFu) : s, a, b};
    }
    default: {  // near float's limits: sums that overflow (or round up into infinity),
                // products and sums among the denormals or below them
      const bool neg = g.coin();
      const bool top = g.coin();
      const int ea = top ? 200 + static_cast<int>(g.below(55)) : 1 + static_cast<int>(g.below(60));
      const int eb = top ? 127 + static_cast<int>(g.below(128)) : 1 + static_cast<int>(g.below(126));
      const int es = top ? 230 + static_cast<int>(g.below(25)) : static_cast<int>(g.below(8));
      const int a_bits = g.coin() ? 23 : 0;
      const int b_bits = g.coin() ? 23 : 0;
      const int s_bits = g.coin() ? 23 : 0;
      const float a = g.float_with(neg, ea, a_bits);
      const float b = g.float_with(false, eb, b_bits);
      return {g.float_with(neg, es, s_bits), a, b};
    }
  }
}
constexpr unsigned kTripleFamilies = 5;

// How many operand pairs (or triples) the randomized comparisons run:
// ARITH_TEST_PAIRS if set (fewer under a sanitizer), else two million.
std::uint64_t pair_count() {
  if (const char* s = std::getenv("ARITH_TEST_PAIRS")) return std::strtoull(s, nullptr, 10);
  return 2'000'000;
}

// Operands at the edges of the short paths and their roundings: the
// integer bit alone or with the last bit, all ones, a top half alone, a
// bottom half all ones (the division's digit estimates), a square's bits;
// exponents at the bottom and the top of the range, in the middle and 63,
// 64 and 65 binades from it (the sums' alignment); both signs; denormals.
std::vector<Extended> edge_operands() {
  const std::uint64_t sigs[] = {kInt,                kInt + 1,           ~std::uint64_t{0},   ~std::uint64_t{0} - 1,
                                0xFFFFFFFF00000000u, 0x80000000FFFFFFFFu, 0xC000000000000000u, 0xFFFFFFFE00000001u,
                                0xB504F333F9DE6484u, 0xAAAAAAAAAAAAAAABu};
  const int exps[] = {0,         1,     2,     64,         16383 - 65, 16383 - 64, 16383 - 63,
                      16383 - 1, 16383, 16384, 16383 + 63, 16383 + 64, 0x7FFD,     0x7FFE};
  std::vector<Extended> v;
  for (const bool neg : {false, true}) {
    for (const int e : exps) {
      for (const std::uint64_t sig : sigs) v.push_back(Operands::make(neg, e, sig));
    }
  }
  return v;
}

// ---- Against the x87 -------------------------------------------------------

TEST(ExtendedX87, EveryOperationAgreesWithTheHardware) {
#ifdef ARITH_HAVE_X87
  const std::uint64_t n = pair_count();
  Operands g(20261215);
  std::vector<std::string> failures;
  std::uint64_t failed = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const unsigned family = static_cast<unsigned>(i % kFamilies);
    const Pair p = pair_of_family(g, family);
    std::string s = x87check::check_pair(p.a, p.b);
    if (s.empty()) s = x87check::check_pair(p.b, p.a);
    if (!s.empty()) {
      ++failed;
      if (failures.size() < 12) failures.push_back("family " + std::to_string(family) + ": " + s);
    }
  }
  for (const std::string& f : failures) ADD_FAILURE() << f;
  EXPECT_EQ(failed, 0u) << "of " << n << " pairs";
#else
  GTEST_SKIP() << "no x87 here (long double is not the x87 extended format): the comparison with the hardware "
                  "runs on x86-64; ExtendedFixed.* and ExtendedDigest.* cover this host";
#endif
}

TEST(ExtendedX87, EveryPairOfEdgeOperandsAgreesWithTheHardware) {
#ifdef ARITH_HAVE_X87
  const std::vector<Extended> v = edge_operands();
  std::uint64_t failed = 0;
  std::string first;
  for (const Extended a : v) {
    for (const Extended b : v) {
      std::string s = x87check::check_pair(a, b);
      if (!s.empty() && failed++ == 0) first = std::move(s);
    }
  }
  EXPECT_EQ(failed, 0u) << first;
#else
  GTEST_SKIP() << "no x87 here (long double is not the x87 extended format): ExtendedDigest.* covers this host";
#endif
}

TEST(ExtendedX87, ConversionsFromFloatAndDoubleAgreeWithTheHardware) {
#ifdef ARITH_HAVE_X87
  Operands g(7);
  std::uint64_t failed = 0;
  std::string first;
  const auto note = [&](std::string s) {
    if (s.empty()) return;
    if (failed++ == 0) first = std::move(s);
  };
  const std::uint64_t n = pair_count() / 4;
  for (std::uint64_t i = 0; i < n; ++i) {
    note(x87check::check_from(g.any_float()));
    const std::uint64_t r = g.next();
    // Any double, and doubles near zero and the largest ones.
    note(x87check::check_from(std::bit_cast<double>(r)));
    note(x87check::check_from(std::bit_cast<double>(r & 0x800FFFFFFFFFFFFFu)));
    note(x87check::check_from(std::bit_cast<double>(r | 0x7FF0000000000000u)));
  }
  EXPECT_EQ(failed, 0u) << first;
#else
  GTEST_SKIP() << "no x87 here (long double is not the x87 extended format): the comparison with the hardware "
                  "runs on x86-64";
#endif
}

// ---- On every host ----------------------------------------------------------

// A digest of the results on a fixed sequence of pairs: the x87 gave
// kDigest (ExtendedX87 checks that the code agrees with it there), so the
// same code on another host must give it too.
std::uint64_t digest(std::uint64_t pairs) {
  Operands g(42);
  std::uint64_t h = 0xcbf29ce484222325u;
  const auto mix = [&h](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 0x100000001b3u;
    }
  };
  const auto mix_x = [&](Extended x) {
    mix(x.significand());
    mix(x.sign_exponent());
    mix(bits_of(x.to_float()));
  };
  for (std::uint64_t i = 0; i < pairs; ++i) {
    const Pair p = pair_of_family(g, static_cast<unsigned>(i % kFamilies));
    mix_x(p.a + p.b);
    mix_x(p.a - p.b);
    mix_x(p.a * p.b);
    mix_x(p.a / p.b);
    mix_x(sqrt(p.a));
  }
  return h;
}
constexpr std::uint64_t kDigestPairs = 200'000;
constexpr std::uint64_t kDigest = 0xe19a845c85c1633;
constexpr std::uint64_t kEdgeDigest = 0x4df331e4cdc60065;

TEST(ExtendedDigest, ResultsAreTheX87sOnEveryHost) {
  const std::uint64_t d = digest(kDigestPairs);
#ifdef ARITH_HAVE_X87
  // Here the digest of the hardware's own results must agree as well.
  Operands g(42);
  for (std::uint64_t i = 0; i < kDigestPairs; ++i) {
    const Pair p = pair_of_family(g, static_cast<unsigned>(i % kFamilies));
    ASSERT_EQ(x87check::check_pair(p.a, p.b), "");
  }
#endif
  EXPECT_EQ(d, kDigest) << std::hex << "digest 0x" << d;
}

// The same over every pair of edge operands.
TEST(ExtendedDigest, EdgeOperandsGiveTheX87sResultsOnEveryHost) {
  std::uint64_t h = 0xcbf29ce484222325u;
  const auto mix = [&h](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 0x100000001b3u;
    }
  };
  const std::vector<Extended> v = edge_operands();
  for (const Extended a : v) {
    for (const Extended b : v) {
      for (const Extended x : {a + b, a - b, a * b, a / b, sqrt(a)}) {
        mix(x.significand());
        mix(x.sign_exponent());
        mix(bits_of(x.to_float()));
      }
    }
  }
  EXPECT_EQ(h, kEdgeDigest) << std::hex << "digest 0x" << h;
}

// Cases with their results as the x87 gives them.
struct Case {
  const char* what;
  Extended got;
  std::uint16_t se;
  std::uint64_t sig;
};

TEST(ExtendedFixed, CasesAsTheX87GivesThem) {
  const Extended one = Extended::from_float(1.0f);
  const Extended zero = Extended::from_float(0.0f);
  const Extended neg_zero = Extended::from_float(-0.0f);
  const Extended inf = Extended::from_float(std::numeric_limits<float>::infinity());
  const Extended neg_inf = Extended::from_float(-std::numeric_limits<float>::infinity());
  const Extended pos_nan = fields(0x7FFF, 0xC000000000000123u);
  const Extended neg_nan = fields(0xFFFF, 0xC000000000000123u);
  const Extended snan = fields(0x7FFF, 0x8000000000000999u);
  const Extended min_denormal = fields(0, 1);
  const Extended max_finite = fields(0x7FFE, ~std::uint64_t{0});
  const Case cases[] = {
      // invalid operations give the default NaN, sign set
      {"0/0", zero / zero, 0xFFFF, 0xC000000000000000u},
      {"inf-inf", inf - inf, 0xFFFF, 0xC000000000000000u},
      {"-inf+inf", neg_inf + inf, 0xFFFF, 0xC000000000000000u},
      {"0*inf", zero * inf, 0xFFFF, 0xC000000000000000u},
      {"inf/-inf", inf / neg_inf, 0xFFFF, 0xC000000000000000u},
      {"sqrt(-1)", sqrt(Extended::from_float(-1.0f)), 0xFFFF, 0xC000000000000000u},
      // a NaN operand passes with its sign; of two, the larger significand,
      // the positive one when they are equal; a quiet one before a signalling one
      {"+nan*1", pos_nan * one, 0x7FFF, 0xC000000000000123u},
      {"1-(-nan)", one - neg_nan, 0xFFFF, 0xC000000000000123u},
      {"sqrt(-nan)", sqrt(neg_nan), 0xFFFF, 0xC000000000000123u},
      {"-nan+nan(same)", neg_nan + pos_nan, 0x7FFF, 0xC000000000000123u},
      {"nan+default", Extended::default_nan() / pos_nan, 0x7FFF, 0xC000000000000123u},
      {"snan*1", snan * one, 0x7FFF, 0xC000000000000999u},
      {"snan+-nan", snan + neg_nan, 0xFFFF, 0xC000000000000123u},
      // exceptions masked
      {"1/0", one / zero, 0x7FFF, kInt},
      {"1/-0", one / neg_zero, 0xFFFF, kInt},
      {"max+max", max_finite + max_finite, 0x7FFF, kInt},
      {"max*-max", max_finite * (zero - max_finite), 0xFFFF, kInt},
      // signed zeros
      {"1-1", one - one, 0x0000, 0},
      {"-0+-0", neg_zero + neg_zero, 0x8000, 0},
      {"-0-0", neg_zero - zero, 0x8000, 0},
      {"sqrt(-0)", sqrt(neg_zero), 0x8000, 0},
      // gradual underflow; ties to even
      {"min denormal/2", min_denormal / Extended::from_float(2.0f), 0x0000, 0},
      {"3 min denormal/2", fields(0, 3) / Extended::from_float(2.0f), 0x0000, 2},
      {"1+2^-64", one + fields(16383 - 64, kInt), 0x3FFF, kInt},
      {"1+3*2^-65", one + fields(16383 - 64, kInt | kInt >> 1), 0x3FFF, kInt + 1},
      {"sqrt(2)", sqrt(Extended::from_float(2.0f)), 0x3FFF, 0xB504F333F9DE6484u},
      {"1/3", one / Extended::from_float(3.0f), 0x3FFD, 0xAAAAAAAAAAAAAAABu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.sign_exponent(), c.se) << c.what;
    EXPECT_EQ(c.got.significand(), c.sig) << c.what;
  }
}

TEST(ExtendedFixed, StoreToFloatRoundsOnceToNearestEven) {
  struct StoreCase {
    Extended x;
    std::uint32_t want;
  };
  const StoreCase cases[] = {
      {fields(0x3FFF, kInt | std::uint64_t{1} << 39), 0x3F800000u},        // 1 + half an ulp: even, down
      {fields(0x3FFF, kInt | std::uint64_t{3} << 39), 0x3F800002u},        // 1 + 3/2 ulp: even, up
      {fields(0x3FFF, kInt | (std::uint64_t{1} << 39) | 1), 0x3F800001u},  // just above the tie
      {fields(0x3FFF, ~std::uint64_t{0}), 0x40000000u},                    // carries into the exponent
      {fields(0x407E, ~std::uint64_t{0}), 0x7F800000u},                    // rounds past the largest float
      {fields(0x407F, kInt), 0x7F800000u},                                 // 2^128
      {fields(16383 - 149, kInt), 0x00000001u},                            // the smallest denormal
      {fields(16383 - 150, kInt), 0x00000000u},                            // half of it: tie, to zero
      {fields(16383 - 150, kInt | 1), 0x00000001u},                        // just above half
      {fields(16383 - 149, kInt | kInt >> 1), 0x00000002u},                // 1.5 denormals: tie, to even
      {fields(16383 - 127, ~std::uint64_t{0}), 0x00800000u},               // largest denormal rounds to normal
      {fields(0x8000 | 0x3F00, kInt), 0x80000000u},                        // far below: -0
      {fields(0xFFFF, 0xC000000000000000u), 0xFFC00000u},                  // -nan keeps its sign
      {fields(0x7FFF, 0xC0000123456789ABu), 0x7FC00001u},                  // payload's top bits
      {fields(0x7FFF, 0x8000000000000001u), 0x7FC00000u},                  // signalling, quieted
  };
  for (const StoreCase& c : cases) {
    EXPECT_EQ(bits_of(c.x.to_float()), c.want) << std::hex << c.x.sign_exponent() << ":" << c.x.significand();
  }
}

TEST(ExtendedFixed, ConversionsAreExact) {
  EXPECT_EQ(Extended::from_float(fbits(1)).sign_exponent(), 16383 - 149);
  EXPECT_EQ(Extended::from_float(fbits(1)).significand(), kInt);
  EXPECT_EQ(Extended::from_double(std::bit_cast<double>(std::uint64_t{1})).sign_exponent(), 16383 - 1074);
  EXPECT_EQ(Extended::from_float(fbits(0xFF800001u)).significand(), 0xC000000000000000u | std::uint64_t{1} << 40);
  EXPECT_EQ(Extended::from_float(fbits(0xFF800001u)).sign_exponent(), 0xFFFF);
  // Every float survives the round trip, NaNs quieted.
  for (const std::uint32_t b : {0x00000001u, 0x007FFFFFu, 0x00800000u, 0x3F800001u, 0x7F7FFFFFu, 0x80000000u,
                                0xFF800000u, 0xFFC00000u, 0x7FC00001u}) {
    EXPECT_EQ(bits_of(Extended::from_float(fbits(b)).to_float()), b) << std::hex << b;
  }
}

// ---- The running sums' shortcuts ---------------------------------------

std::string hex_float(float f) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", bits_of(f));
  return buf;
}

// add_product(s, a, b) and Extended::sum(s, a) against the expressions they
// stand for; where the host has an x87, against its results too.  Empty
// when all agree.
std::string check_shortcuts(const Triple& t) {
  const float product = arith::add_product(t.s, t.a, t.b);
  const float product_expression = (Extended{t.s} + Extended{t.a} * Extended{t.b}).to_float();
  if (bits_of(product) != bits_of(product_expression)) {
    return "add_product(" + hex_float(t.s) + ", " + hex_float(t.a) + ", " + hex_float(t.b) + "): " +
           hex_float(product) + ", expression " + hex_float(product_expression);
  }
  for (const auto& [x, y] : {std::pair{t.s, t.a}, std::pair{t.a, t.s}}) {
    const Extended sum = Extended::sum(x, y);
    const Extended sum_expression = Extended{x} + Extended{y};
    if (sum.sign_exponent() != sum_expression.sign_exponent() || sum.significand() != sum_expression.significand()) {
      return "sum(" + hex_float(x) + ", " + hex_float(y) + ") differs from the expression";
    }
  }
#ifdef ARITH_HAVE_X87
  if (std::string s = x87check::check_add_product(t.s, t.a, t.b); !s.empty()) return s;
  return x87check::check_sum(t.s, t.a);
#else
  return {};
#endif
}

TEST(ExtendedShortcuts, RunningSumsGiveTheBitsOfTheirExpressions) {
  const std::uint64_t n = pair_count();
  Operands g(271828);
  std::vector<std::string> failures;
  std::uint64_t failed = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const unsigned family = static_cast<unsigned>(i % kTripleFamilies);
    const std::string s = check_shortcuts(triple_of_family(g, family));
    if (!s.empty()) {
      ++failed;
      if (failures.size() < 12) failures.push_back("family " + std::to_string(family) + ": " + s);
    }
  }
  for (const std::string& f : failures) ADD_FAILURE() << f;
  EXPECT_EQ(failed, 0u) << "of " << n << " triples";
}

TEST(ExtendedShortcuts, AddProductCases) {
  struct ProductCase {
    const char* what;
    std::uint32_t s, a, b, want;
  };
  const ProductCase cases[] = {
      {"0 + 3 * 5", 0x00000000u, 0x40400000u, 0x40A00000u, 0x41700000u},
      {"-0 + 2 * -3: the product's sign", 0x80000000u, 0x40000000u, 0xC0400000u, 0xC0C00000u},
      {"1.5 + (1 + 2^-23): a tie, to even below", 0x3FC00000u, 0x3F800001u, 0x3F800000u, 0x40200000u},
      {"(1.5 + 2^-22) + (1 + 2^-23): a tie, to even above", 0x3FC00002u, 0x3F800001u, 0x3F800000u, 0x40200002u},
      {"2^127 + (2^127 - 2^103): a tie above the largest float, to infinity", 0x7F000000u, 0x7EFFFFFFu,
       0x3F800000u, 0x7F800000u},
      {"2^127 + (2^127 - 2^104): the largest float", 0x7F000000u, 0x7EFFFFFEu, 0x3F800000u, 0x7F7FFFFFu},
      // a * b = 2^-24 + 2^-70: the 64-bit rounding leaves 1 + 2^-24, a tie
      // at 24 bits, which goes to even: 1, where one rounding would give 1 + 2^-23
      {"1 + a * b, rounded twice", 0x3F800000u, 0x33801001u, 0x3F7FE002u, 0x3F800000u},
      {"1.5 - 1.5 * 1: +0", 0x3FC00000u, 0xBFC00000u, 0x3F800000u, 0x00000000u},
      {"2^-126 * 2^-10: a denormal", 0x00000000u, 0x00800000u, 0x3A800000u, 0x00002000u},
      {"-nan + 1 * 1: the NaN, its sign kept", 0xFFC00001u, 0x3F800000u, 0x3F800000u, 0xFFC00001u},
      {"1 + 0 * inf: the default NaN", 0x3F800000u, 0x00000000u, 0x7F800000u, 0xFFC00000u},
  };
  for (const ProductCase& c : cases) {
    EXPECT_EQ(bits_of(arith::add_product(fbits(c.s), fbits(c.a), fbits(c.b))), c.want) << c.what;
  }
}

// ---- arith::evaluate ------------------------------------------------------

// evaluate(f, v...) gives f's bits on the operands as they come, on the
// path for normal floats and on the general one alike: floats at the ends
// of the normal range, zeros, denormals, infinities and NaNs mixed with
// ordinary ones.
TEST(ExtendedEvaluate, GivesTheExpressionsBitsForEveryKindOfOperand) {
  const auto rate = [](Extended g, Extended m, Extended y, Extended d) {
    return (g / m * Extended{1.1257458f} * (y / Extended{1000000.f}) / d).to_float();
  };
  const auto mixed = [](Extended w, Extended x, Extended y, Extended z) {
    return (sqrt(w * x) - y / z + w - x * x * x * x).to_float();
  };
  const float kinds[] = {
      0.1f, -3.5f, fbits(0x00800000u), fbits(0x7F7FFFFFu), fbits(0xFF7FFFFFu),  // normal, the ends too
      fbits(0x00000000u), fbits(0x80000000u), fbits(0x00000001u), fbits(0x807FFFFFu),  // zeros, denormals
      fbits(0x7F800000u), fbits(0xFF800000u), fbits(0x7FC00001u), fbits(0xFF800001u),  // infinities, NaNs
  };
  constexpr std::uint64_t kKinds = sizeof kinds / sizeof kinds[0];
  Operands g(5150);
  for (int i = 0; i < 100'000; ++i) {
    float v[4];
    for (float& x : v) {
      const std::uint64_t pick = g.below(2 * kKinds);
      x = pick < kKinds ? kinds[pick] : g.float_with(g.coin(), 1 + static_cast<int>(g.below(254)));
    }
    const float want_rate = rate(Extended{v[0]}, Extended{v[1]}, Extended{v[2]}, Extended{v[3]});
    const float want_mixed = mixed(Extended{v[0]}, Extended{v[1]}, Extended{v[2]}, Extended{v[3]});
    ASSERT_EQ(bits_of(arith::evaluate(rate, v[0], v[1], v[2], v[3])), bits_of(want_rate))
        << std::hex << bits_of(v[0]) << " " << bits_of(v[1]) << " " << bits_of(v[2]) << " " << bits_of(v[3]);
    ASSERT_EQ(bits_of(arith::evaluate(mixed, v[0], v[1], v[2], v[3])), bits_of(want_mixed))
        << std::hex << bits_of(v[0]) << " " << bits_of(v[1]) << " " << bits_of(v[2]) << " " << bits_of(v[3]);
  }
}

// ---- The integer steps of the division and the square root ---------------

// Both ways of dividing 128 by 64 bits, the two 32-bit digits that every
// host can run and the one the build uses (on x86-64 the divq instruction),
// against the compiler's 128-bit division: the portable one is checked
// here on every host, x86-64 included, though the programs run it only
// elsewhere.
TEST(ExtendedSteps, DivisionInTwoDigitsIsTheWideOne) {
  using u128 = arith::detail::u128;
  struct Division {
    std::uint64_t high, low, divisor;
  };
  std::vector<Division> cases;
  // Divisors at the edges of the digit estimates (a top half of 2^31 with a
  // bottom half all ones needs both corrections) and divisors converted
  // from a float (the low 40 bits clear), numerators up to just below
  // divisor * 2^64.
  for (const std::uint64_t d : {kInt, kInt + 1, kInt | 0xFFFFFFFFu, 0x80000001FFFFFFFFu, 0xFFFFFFFF00000000u,
                                ~std::uint64_t{0} - 1, ~std::uint64_t{0}, 0x8000010000000000u,
                                0xFFFFFF0000000000u, 0xC90FDB0000000000u}) {
    for (const std::uint64_t high : {std::uint64_t{0}, std::uint64_t{1}, d >> 1, d - 2, d - 1}) {
      for (const std::uint64_t low : {std::uint64_t{0}, std::uint64_t{0xFFFFFFFFu}, ~std::uint64_t{0} << 32,
                                      ~std::uint64_t{0}}) {
        cases.push_back({high, low, d});
      }
    }
  }
  Operands g(1729);
  for (int i = 0; i < 200'000; ++i) {
    std::uint64_t d = g.next() | kInt;
    if (i % 2 == 0) d = kInt | (d & 0xFFFFFFFFu);  // a top half of 2^31
    const std::uint64_t high = g.next() % d;
    cases.push_back({high, g.next(), d});
  }
  for (const Division& c : cases) {
    const u128 n = (static_cast<u128>(c.high) << 64) | c.low;
    const auto quotient = static_cast<std::uint64_t>(n / c.divisor);
    const auto remainder = static_cast<std::uint64_t>(n % c.divisor);
    for (const auto& [how, qr] : {std::pair{"portable", arith::detail::divide_128_by_64_portable(c.high, c.low, c.divisor)},
                                  std::pair{"build's", arith::detail::divide_128_by_64(c.high, c.low, c.divisor)}}) {
      ASSERT_EQ(qr.quotient, quotient) << how << ": " << std::hex << c.high << ":" << c.low << " / " << c.divisor;
      ASSERT_EQ(qr.remainder, remainder) << how << ": " << std::hex << c.high << ":" << c.low << " / " << c.divisor;
    }
  }
}

// In a constant expression the division takes the portable path.
static_assert(arith::detail::divide_128_by_64(0x0123456789ABCDEFu, 0xFEDCBA9876543210u, 0xC90FDB0000000000u).quotient ==
              0x0172DB9E748CA303u);
static_assert(arith::detail::divide_128_by_64(0x0123456789ABCDEFu, 0xFEDCBA9876543210u, 0xC90FDB0000000000u).remainder ==
              0xC73C299876543210u);

TEST(ExtendedSteps, RootOfTheTopHalfIsTheIntegerRoot) {
  using u128 = arith::detail::u128;
  std::vector<std::uint64_t> cases = {std::uint64_t{1} << 62, (std::uint64_t{1} << 62) + 1, ~std::uint64_t{0}};
  // Squares, one below them and the last value with the same root, where
  // Newton's steps from above end one too high.
  for (const std::uint64_t k : {std::uint64_t{1} << 31, (std::uint64_t{1} << 31) + 1, std::uint64_t{3037000499u},
                                std::uint64_t{0xFFFFFFFEu}, std::uint64_t{0xFFFFFFFFu}}) {
    for (const std::uint64_t n : {k * k - 1, k * k, k * k + 2 * k}) {
      if (n >= std::uint64_t{1} << 62) cases.push_back(n);
    }
  }
  Operands g(4242);
  for (int i = 0; i < 200'000; ++i) cases.push_back(g.next() | std::uint64_t{1} << 62);
  for (const std::uint64_t n : cases) {
    const u128 r = arith::detail::root_64(n);
    ASSERT_TRUE(r * r <= n && (r + 1) * (r + 1) > n) << std::hex << n << ": " << static_cast<std::uint64_t>(r);
  }
}

// The expressions the analysis evaluates, in constant expressions too.
static_assert((Extended{1.0f} / Extended{4.0f}).to_float() == 0.25f);
static_assert(sqrt(Extended{2.25f}).to_float() == 1.5f);
static_assert((Extended{0.1f} + Extended{0.2f}).to_float() == 0.1f + 0.2f);
static_assert(arith::add_product(0.5f, 0.1f, 0.2f) == 0.5f + 0.1f * 0.2f);

}  // namespace
