// arith::Extended against the x87 itself: each operation on a pair of
// operands, computed both ways, compared bit for bit (NaN signs and
// payloads included), and likewise the shortcuts of the running sums.
// Only where long double is the x87 format: x86-64 and i386 with a 64-bit
// long double significand; ARITH_HAVE_X87 says so.
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && __LDBL_MANT_DIG__ == 64
#define ARITH_HAVE_X87 1

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "arith/extended.hpp"

namespace x87check {

using arith::Extended;

inline long double to_ld(Extended x) {
  const std::uint64_t sig = x.significand();
  const std::uint16_t se = x.sign_exponent();
  long double v = 0;
  std::memcpy(&v, &sig, 8);
  std::memcpy(reinterpret_cast<char*>(&v) + 8, &se, 2);
  return v;
}

inline Extended from_ld(long double v) {
  std::uint64_t sig = 0;
  std::uint16_t se = 0;
  std::memcpy(&sig, &v, 8);
  std::memcpy(&se, reinterpret_cast<const char*>(&v) + 8, 2);
  return Extended::from_fields(se, sig);
}

inline std::string hex(Extended x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04x:%016llx", x.sign_exponent(), static_cast<unsigned long long>(x.significand()));
  return buf;
}

inline std::string hex(float f) {
  std::uint32_t b = 0;
  std::memcpy(&b, &f, 4);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", b);
  return buf;
}

inline bool same(Extended x, Extended y) {
  return x.sign_exponent() == y.sign_exponent() && x.significand() == y.significand();
}

inline bool same(float x, float y) { return std::memcmp(&x, &y, 4) == 0; }

// The store of x to float, both ways; empty when they agree.
inline std::string check_store(const char* what, Extended x) {
  const float mine = x.to_float();
  const auto hw = static_cast<float>(to_ld(x));
  if (same(mine, hw)) return {};
  return std::string("float(") + what + ") of " + hex(x) + ": " + hex(mine) + ", x87 " + hex(hw);
}

// +, -, *, / of a and b, sqrt of a, and the store to float of a and of
// each result; the first disagreement, or empty.
inline std::string check_pair(Extended a, Extended b) {
  const long double la = to_ld(a);
  const long double lb = to_ld(b);
  struct Result {
    const char* op;
    Extended mine;
    long double hw;
  };
  const Result results[] = {
      {"+", a + b, la + lb}, {"-", a - b, la - lb}, {"*", a * b, la * lb},
      {"/", a / b, la / lb}, {"sqrt", sqrt(a), __builtin_sqrtl(la)},
  };
  for (const Result& r : results) {
    const Extended hw = from_ld(r.hw);
    if (!same(r.mine, hw)) {
      return hex(a) + " " + r.op + " " + hex(b) + ": " + hex(r.mine) + ", x87 " + hex(hw);
    }
    if (std::string s = check_store(r.op, r.mine); !s.empty()) return s;
  }
  return check_store("operand", a);
}

// The shortcuts of the running sums against the Extended expressions they
// stand for and against the x87's own; empty when all three agree.
//
// Each float is loaded into an x87 register of its own first, as Extended
// converts each operand first: an operation with a float operand in memory
// would meet a signalling NaN before its conversion quiets it.
inline long double loaded(float f) {
  volatile long double v = f;
  return v;
}

inline std::string check_add_product(float s, float a, float b) {
  const float mine = arith::add_product(s, a, b);
  const float composed = (Extended{s} + Extended{a} * Extended{b}).to_float();
  const auto hw = static_cast<float>(loaded(s) + loaded(a) * loaded(b));
  if (same(mine, composed) && same(mine, hw)) return {};
  return "add_product(" + hex(s) + ", " + hex(a) + ", " + hex(b) + "): " + hex(mine) + ", expression " +
         hex(composed) + ", x87 " + hex(hw);
}

inline std::string check_sum(float a, float b) {
  const Extended mine = Extended::sum(a, b);
  const Extended composed = Extended{a} + Extended{b};
  const Extended hw = from_ld(loaded(a) + loaded(b));
  if (same(mine, composed) && same(mine, hw)) return {};
  return "sum(" + hex(a) + ", " + hex(b) + "): " + hex(mine) + ", expression " + hex(composed) + ", x87 " + hex(hw);
}

// The exact conversions from float and from double; empty when they agree.
inline std::string check_from(float f) {
  const Extended mine = Extended::from_float(f);
  const Extended hw = from_ld(static_cast<long double>(f));
  if (same(mine, hw)) return {};
  return "from float " + hex(f) + ": " + hex(mine) + ", x87 " + hex(hw);
}

inline std::string check_from(double d) {
  const Extended mine = Extended::from_double(d);
  const Extended hw = from_ld(static_cast<long double>(d));
  if (same(mine, hw)) return {};
  std::uint64_t b = 0;
  std::memcpy(&b, &d, 8);
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(b));
  return std::string("from double ") + buf + ": " + hex(mine) + ", x87 " + hex(hw);
}

}  // namespace x87check

#endif
