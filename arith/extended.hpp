// Extended: the arithmetic in which the analysis evaluates its expressions,
// the same on every host.
//
// A value has the layout and the semantics of the x87 80-bit extended
// format: a sign, a 15-bit biased exponent (normal exponents -16382 to
// 16383) and a 64-bit significand with an explicit integer bit; gradual
// underflow down to 2^-16445 through denormals (exponent field 0, integer
// bit clear).  Each of +, -, *, / and sqrt gives its exact result rounded
// once to that format, to nearest with ties to even, by `round_pack`; all
// exceptions are masked (x/0 is an infinity, an overflow is an infinity).
//
// NaNs follow the x87:
//   - an invalid operation (0/0, inf-inf, 0*inf, inf/inf, sqrt of a value
//     below zero) gives the default NaN, sign set (printed "-nan");
//   - a NaN operand passes through with its sign and payload, quieted;
//   - of two NaN operands, a quiet one wins over a signalling one;
//     otherwise the one with the larger significand, and with equal
//     significands the one whose sign is clear.
//
// Conversions from float and from double are exact (a signalling NaN is
// quieted); `to_float` is the one conversion back, correctly rounded with
// float's gradual underflow, overflow to infinity, a NaN keeping its sign
// and the top of its payload.
//
// Everything is integer arithmetic on the unpacked fields, so the results
// never depend on the host's floating-point unit.  Every host runs the same
// code but for one step, the division of 128 by 64 bits, which x86-64 does
// with its divq instruction and the others in two 32-bit digits (the same
// exact quotient and remainder).  Operands that are both normal (every
// operation of a normal run) take a short path of 64-bit steps with no
// classification, everything else (zeros, denormals, infinities, NaNs,
// sums whose operands lie 64 or more binades apart) the general one, out
// of line; both end in the same `round_pack`.  Only canonical encodings
// are produced and expected as operands: the integer bit is set exactly
// when the exponent field is not 0 (the x87's pseudo-denormals, unnormals
// and pseudo-NaNs do not arise).
//
// Two helpers give the programs' running sums their results bit for bit
// with fewer steps where the sum is exact before its one rounding:
// `add_product` (float + float * float, rounded to float) and
// `Extended::sum` (float + float).  `evaluate` expands an expression of
// normal floats on a path where the compiler sees that the general paths
// cannot be taken, and leaves their tests out.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "arith/ieee.hpp"

namespace arith {

namespace detail {

__extension__ typedef unsigned __int128 u128;

struct QuotientRemainder {
  std::uint64_t quotient;
  std::uint64_t remainder;
};

// (high * 2^64 + low) / divisor and its remainder, for a divisor with its
// top bit set and high < divisor (so the quotient has 64 bits): two
// quotient digits of 32 bits, each estimated from the divisor's top half
// and corrected at most twice (Knuth's algorithm D; Hacker's Delight,
// divlu).  Only 64-bit divisions, which every target has in hardware: the
// compilers turn a 128-bit one into a call of __udivmodti4.
constexpr QuotientRemainder divide_128_by_64_portable(std::uint64_t high, std::uint64_t low,
                                                      std::uint64_t divisor) noexcept {
  constexpr std::uint64_t kBase = std::uint64_t{1} << 32;
  const std::uint64_t d1 = divisor >> 32;
  const std::uint64_t d0 = divisor & 0xFFFFFFFFu;
  const std::uint64_t n1 = low >> 32;
  const std::uint64_t n0 = low & 0xFFFFFFFFu;
  // The first digit: (high * 2^32 + n1) / divisor.
  std::uint64_t q1 = high / d1;
  std::uint64_t rest = high - q1 * d1;
  while (q1 >= kBase || q1 * d0 > ((rest << 32) | n1)) {
    --q1;
    rest += d1;
    if (rest >= kBase) break;
  }
  // What is left is below the divisor: the wrapped 64-bit difference is exact.
  const std::uint64_t r1 = ((high << 32) | n1) - q1 * divisor;
  // The second digit: (r1 * 2^32 + n0) / divisor.
  std::uint64_t q0 = r1 / d1;
  rest = r1 - q0 * d1;
  while (q0 >= kBase || q0 * d0 > ((rest << 32) | n0)) {
    --q0;
    rest += d1;
    if (rest >= kBase) break;
  }
  return {(q1 << 32) | q0, ((r1 << 32) | n0) - q0 * divisor};
}

// The same division.  x86-64 has it as one instruction, divq, which
// divides rdx:rax by a 64-bit operand and faults only when the quotient
// does not fit, which high < divisor rules out; every other host, and a
// constant expression, takes the portable path.
constexpr QuotientRemainder divide_128_by_64(std::uint64_t high, std::uint64_t low, std::uint64_t divisor) noexcept {
#if defined(__x86_64__) && defined(__GNUC__)
  if (!std::is_constant_evaluated()) {
    std::uint64_t quotient = 0;
    std::uint64_t remainder = 0;
    __asm__("divq %4" : "=a"(quotient), "=d"(remainder) : "a"(low), "d"(high), "r"(divisor) : "cc");
    return {quotient, remainder};
  }
#endif
  return divide_128_by_64_portable(high, low, divisor);
}

// floor(sqrt(n)) for n in [2^62, 2^64): four steps of Newton's iteration
// from (1 + n / 2^64) / 2 * 2^32, which lies above the root by at most a
// quarter; the steps stay at or above it (never going up) and leave it at
// most one above.
constexpr std::uint64_t root_64(std::uint64_t n) noexcept {
  std::uint64_t r = (n >> 33) + (std::uint64_t{1} << 31);  // below 2^32, so r * r does not wrap
  for (int i = 0; i < 4; ++i) {
    const std::uint64_t next = (r + n / r) >> 1;
    if (next < r) r = next;
  }
  while (r * r > n) --r;
  return r;
}

}  // namespace detail

class Extended {
 public:
  // +0.
  constexpr Extended() noexcept = default;
  constexpr explicit Extended(float v) noexcept : Extended(from_float(v)) {}
  constexpr explicit Extended(double v) noexcept : Extended(from_double(v)) {}

  // The value with these fields: bit 15 of `sign_exponent` is the sign,
  // bits 0-14 the biased exponent (bias 16383); `significand` includes the
  // integer bit (bit 63).
  static constexpr Extended from_fields(std::uint16_t sign_exponent, std::uint64_t significand) noexcept {
    return make((sign_exponent >> 15) != 0, sign_exponent & kMaxExp, significand);
  }
  static constexpr Extended from_float(float v) noexcept;
  static constexpr Extended from_double(double v) noexcept;
  // Extended{a} + Extended{b}, bit for bit: two normal floats of one sign
  // (or a normal one and a zero) whose exponents are at most 39 apart add
  // up exactly in 64 bits, with no rounding; other operands take the
  // general path.
  static constexpr Extended sum(float a, float b) noexcept;
  // The x87's default NaN: sign set, quiet, no payload.
  static constexpr Extended default_nan() noexcept { return from_fields(0xFFFF, kQuiet); }

  constexpr std::uint16_t sign_exponent() const noexcept {
    return static_cast<std::uint16_t>((neg_ ? 0x8000 : 0) | exp_);
  }
  constexpr std::uint64_t significand() const noexcept { return sig_; }
  constexpr bool sign() const noexcept { return neg_; }
  constexpr bool is_nan() const noexcept { return exp() == kMaxExp && (sig_ << 1) != 0; }

  // Correctly rounded to float: nearest, ties to even.
  constexpr float to_float() const noexcept;
  constexpr explicit operator float() const noexcept { return to_float(); }

  friend constexpr Extended operator+(Extended a, Extended b) noexcept { return add(a, b, false); }
  friend constexpr Extended operator-(Extended a, Extended b) noexcept { return add(a, b, true); }
  friend constexpr Extended operator*(Extended a, Extended b) noexcept {
    if (a.is_normal() && b.is_normal()) return multiply(a.sign() != b.sign(), a.fields(), b.fields());
    return multiply_general(a, b);
  }
  friend constexpr Extended operator/(Extended a, Extended b) noexcept {
    if (a.is_normal() && b.is_normal()) return divide(a.sign() != b.sign(), a.fields(), b.fields());
    return divide_general(a, b);
  }
  friend constexpr Extended sqrt(Extended a) noexcept {
    if (!a.neg_ && a.is_normal()) return root(a.fields());
    return root_general(a);
  }
  friend constexpr float add_product(float s, float a, float b) noexcept;

 private:
  using u128 = detail::u128;

  static constexpr int kBias = 16383;
  static constexpr int kMaxExp = 0x7FFF;
  static constexpr std::uint64_t kIntBit = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kQuiet = std::uint64_t{3} << 62;  // integer bit and quiet bit

  // A finite nonzero magnitude unpacked: significand * 2^(exponent - kBias - 63),
  // the significand normalised to bit 63 (denormals get an exponent below 1).
  struct Unpacked {
    int exponent;
    std::uint64_t significand;
  };

  // The fields kept apart, the biased exponent in [0, kMaxExp].
  static constexpr Extended make(bool negative, int exponent, std::uint64_t significand) noexcept {
    Extended x;
    x.neg_ = negative;
    x.exp_ = exponent;
    x.sig_ = significand;
    return x;
  }

  constexpr int exp() const noexcept { return exp_; }
  // Finite, nonzero and not a denormal: the operands of the short paths,
  // already unpacked as they are.
  constexpr bool is_normal() const noexcept { return static_cast<unsigned>(exp() - 1) < kMaxExp - 1; }
  constexpr Unpacked fields() const noexcept { return {exp(), sig_}; }
  constexpr bool is_inf() const noexcept { return exp() == kMaxExp && (sig_ << 1) == 0; }
  constexpr bool is_zero() const noexcept { return exp() == 0 && sig_ == 0; }
  constexpr bool is_signalling() const noexcept { return is_nan() && (sig_ & (kQuiet & ~kIntBit)) == 0; }
  constexpr Unpacked unpack() const noexcept {
    if (exp() != 0) return {exp(), sig_};
    const int shift = std::countl_zero(sig_);
    return {1 - shift, sig_ << shift};
  }
  static constexpr Extended signed_zero(bool negative) noexcept { return make(negative, 0, 0); }
  static constexpr Extended signed_inf(bool negative) noexcept { return make(negative, kMaxExp, kIntBit); }
  constexpr Extended quieted() const noexcept { return make(neg_, exp_, sig_ | kQuiet); }

  // The NaN an operation with at least one NaN operand returns.
  static constexpr Extended propagate(Extended a, Extended b) noexcept {
    if (!a.is_nan()) return b.quieted();
    if (!b.is_nan()) return a.quieted();
    if (a.is_signalling() != b.is_signalling()) return a.is_signalling() ? b : a;
    if (a.sig_ != b.sig_) return (a.sig_ > b.sig_ ? a : b).quieted();
    return (a.sign() ? b : a).quieted();
  }

  // x >> n, with every bit shifted out ORed into bit 0.
  static constexpr u128 shift_right_jam(u128 x, int n) noexcept {
    if (n <= 0) return x;
    if (n >= 128) return x != 0;
    return (x >> n) | ((x << (128 - n)) != 0);
  }

  // Whether the significand hi, with lo the bits below it (top-aligned),
  // rounds up: to nearest, ties to even (lo above half, or at half with hi
  // odd).
  static constexpr bool rounds_up(std::uint64_t hi, std::uint64_t lo) noexcept { return (lo | (hi & 1)) > kIntBit; }

  // hi, a significand with exponent in [1, kMaxExp - 2], plus `up`: a carry
  // out of the significand goes to the next binade, which is still normal.
  static constexpr Extended pack_rounded(bool negative, int exponent, std::uint64_t hi, bool up) noexcept {
    hi += up;
    if (hi == 0) {
      hi = kIntBit;
      ++exponent;
    }
    return make(negative, exponent, hi);
  }
  static constexpr bool carry_stays_normal(int exponent) noexcept {
    return static_cast<unsigned>(exponent - 1) < kMaxExp - 2;
  }

  // The one rounding of every operation: the nonzero magnitude
  // (hi * 2^64 + lo) * 2^(exponent - kBias - 127), hi normalised to bit 63,
  // rounded to nearest even in the extended format, denormal or infinite
  // where it falls there (out of line: results at the edges of the range
  // are rare).
  static constexpr Extended round_pack(bool negative, int exponent, std::uint64_t hi, std::uint64_t lo) noexcept {
    if (!carry_stays_normal(exponent)) return round_pack_outside(negative, exponent, hi, lo);
    return pack_rounded(negative, exponent, hi, rounds_up(hi, lo));
  }
  static constexpr Extended round_pack(bool negative, int exponent, u128 sig) noexcept {
    return round_pack(negative, exponent, static_cast<std::uint64_t>(sig >> 64), static_cast<std::uint64_t>(sig));
  }
  [[gnu::cold]] static constexpr Extended round_pack_outside(bool negative, int exponent, std::uint64_t hi,
                                                             std::uint64_t lo) noexcept {
    if (exponent >= kMaxExp) return signed_inf(negative);
    if (exponent == kMaxExp - 1) {  // the top binade: a carry goes to infinity
      hi += rounds_up(hi, lo);
      return hi == 0 ? signed_inf(negative) : make(negative, exponent, hi);
    }
    // Below the normal range: onto the denormals' grid.
    const u128 sig = shift_right_jam((static_cast<u128>(hi) << 64) | lo, 1 - exponent);
    hi = static_cast<std::uint64_t>(sig >> 64);
    hi += rounds_up(hi, static_cast<std::uint64_t>(sig));
    // A denormal that rounded up to the smallest normal has the integer bit set.
    return make(negative, static_cast<int>(hi >> 63), hi);
  }

  // The rounding to float of a value in float's normal range: the
  // magnitude sig * 2^(e - 127 - 63), sig normalised to bit 63 and e
  // float's biased exponent in [1, 254], with `sign` float's sign bit.  The
  // carry of a rounding up runs into the exponent field: to the next
  // binade, or to infinity.
  static constexpr float round_pack_float(std::uint32_t sign, int e, std::uint64_t sig) noexcept {
    // t: float's 24 bits and the next one; up when that bit is set and
    // anything below it is, or the last of the 24 (ties to even).
    const std::uint64_t t = sig >> 39;
    const std::uint64_t m = (t + (((sig << 25) != 0) | ((t >> 1) & 1))) >> 1;
    return std::bit_cast<float>(sign + (static_cast<std::uint32_t>(e - 1) << 23) + static_cast<std::uint32_t>(m));
  }

  // The short paths, for normal operands (and the general paths' unpacked
  // denormals), and the general paths, kept out of line: zeros, denormals,
  // infinities and NaNs.
  static constexpr Extended add(Extended a, Extended b, bool subtract) noexcept;
  static constexpr Extended add_near(Extended a, Extended b, bool subtract) noexcept;
  static constexpr Extended multiply(bool negative, Unpacked x, Unpacked y) noexcept;
  static constexpr Extended divide(bool negative, Unpacked x, Unpacked y) noexcept;
  static constexpr Extended root(Unpacked x) noexcept;
  [[gnu::cold]] static constexpr Extended add_general(Extended a, Extended b, bool subtract) noexcept;
  [[gnu::cold]] static constexpr Extended multiply_general(Extended a, Extended b) noexcept;
  [[gnu::cold]] static constexpr Extended divide_general(Extended a, Extended b) noexcept;
  [[gnu::cold]] static constexpr Extended root_general(Extended a) noexcept;
  // (The fields one by one: the short path need not assemble an Extended
  // for a call it rarely makes.)
  [[gnu::cold]] static constexpr float to_float_general(bool negative, int exponent, std::uint64_t significand) noexcept;
  [[gnu::cold]] static constexpr Extended sum_general(float a, float b) noexcept {
    return add(from_float(a), from_float(b), false);
  }

  template <class Bits, int kFrac, int kExpBits>
  static constexpr Extended from_ieee(Bits bits) noexcept;

  std::uint64_t sig_ = 0;
  int exp_ = 0;
  bool neg_ = false;
};

// Exact from an IEEE binary format with `kFrac` fraction bits and an
// exponent field of `kExpBits`: float (23, 8) and double (52, 11).
template <class Bits, int kFrac, int kExpBits>
constexpr Extended Extended::from_ieee(Bits bits) noexcept {
  constexpr int kWidth = 8 * sizeof(Bits);
  constexpr unsigned kMaxField = (1u << kExpBits) - 1;
  constexpr int kSourceBias = static_cast<int>(kMaxField >> 1);
  constexpr int kAlign = 63 - kFrac;  // the fraction's top bit onto bit 62
  const bool sign = (bits >> (kWidth - 1)) != 0;
  const auto e = static_cast<unsigned>((bits >> kFrac) & kMaxField);
  const std::uint64_t frac = bits & ((Bits{1} << kFrac) - 1);
  if (e - 1 < kMaxField - 1) {  // normal
    // (The shift leaves of the exponent field only its lowest bit, on the integer bit.)
    return make(sign, static_cast<int>(e) - kSourceBias + kBias, kIntBit | std::uint64_t{bits} << kAlign);
  }
  if (e == kMaxField) {
    if (frac == 0) return signed_inf(sign);
    return make(sign, kMaxExp, kQuiet | frac << kAlign);
  }
  if (frac == 0) return signed_zero(sign);
  // A denormal: frac * 2^(1 - bias - kFrac), normalised to bit 63.
  const int shift = std::countl_zero(frac);
  return make(sign, kBias + 64 - shift - kSourceBias - kFrac, frac << shift);
}

constexpr Extended Extended::from_float(float v) noexcept {
  return from_ieee<std::uint32_t, 23, 8>(std::bit_cast<std::uint32_t>(v));
}

constexpr Extended Extended::from_double(double v) noexcept {
  return from_ieee<std::uint64_t, 52, 11>(std::bit_cast<std::uint64_t>(v));
}

constexpr Extended Extended::sum(float a, float b) noexcept {
  auto x = std::bit_cast<std::uint32_t>(a);
  auto y = std::bit_cast<std::uint32_t>(b);
  if ((y << 1) > (x << 1)) {  // x the one of larger magnitude
    const std::uint32_t t = x;
    x = y;
    y = t;
  }
  const int x_exp = static_cast<int>((x >> 23) & 0xFF);
  const int y_exp = static_cast<int>((y >> 23) & 0xFF);
  if (static_cast<unsigned>(x_exp - 1) >= 0xFE || ((x ^ y) >> 31) != 0) return sum_general(a, b);
  // The sum m * 2^(e - 150), m an integer.
  std::uint64_t m = (x & 0x7FFFFFu) | 0x800000u;
  int e = x_exp;
  if ((y << 1) != 0) {
    const int gap = x_exp - y_exp;
    if (y_exp == 0 || gap > 39) return sum_general(a, b);
    m = (m << gap) + ((y & 0x7FFFFFu) | 0x800000u);  // below 2^63 + 2^24
    e = y_exp;
  }
  const int lz = std::countl_zero(m);
  return make((x >> 31) != 0, e - 150 + 63 - lz + kBias, m << lz);
}

constexpr float Extended::to_float() const noexcept {
  const int e = exp() - kBias + 127;  // float's biased exponent
  if (static_cast<unsigned>(e - 1) >= 0xFE) return to_float_general(neg_, exp_, sig_);
  return round_pack_float(static_cast<std::uint32_t>(neg_) << 31, e, sig_);
}

constexpr float Extended::to_float_general(bool negative, int exponent, std::uint64_t significand) noexcept {
  const Extended x = make(negative, exponent, significand);
  const std::uint32_t s = x.sign() ? 0x80000000u : 0u;
  if (x.exp() == kMaxExp) {
    if (x.is_inf()) return std::bit_cast<float>(s | 0x7F800000u);
    return std::bit_cast<float>(s | 0x7FC00000u | static_cast<std::uint32_t>((x.sig_ >> 40) & 0x3FFFFFu));
  }
  if (x.is_zero()) return std::bit_cast<float>(s);
  const Unpacked u = x.unpack();
  int e = u.exponent - kBias + 127;  // float's biased exponent
  if (e >= 0xFF) return std::bit_cast<float>(s | 0x7F800000u);
  int shift = 40;
  if (e < 1) {  // onto the grid of float's denormals
    shift += 1 - e;
    e = 1;
  }
  std::uint64_t m = 0;
  bool up = false;
  if (shift < 64) {
    m = u.significand >> shift;
    const std::uint64_t rest = u.significand << (64 - shift);
    up = rest > kIntBit || (rest == kIntBit && (m & 1) != 0);
  } else {
    up = shift == 64 && u.significand > kIntBit;  // above half of the smallest denormal
  }
  m += up;
  // The carry of a rounding up runs into the exponent field: to the next
  // binade, from the largest denormal to the smallest normal, or to infinity.
  return std::bit_cast<float>(s + (static_cast<std::uint32_t>(e - 1) << 23) + static_cast<std::uint32_t>(m));
}

constexpr Extended Extended::add(Extended a, Extended b, bool subtract) noexcept {
  if (a.is_normal() && b.is_normal() && static_cast<unsigned>(a.exp() - b.exp() + 63) < 127) {
    return add_near(a, b, subtract);
  }
  return add_general(a, b, subtract);
}

// Two normal operands whose exponents are less than 64 apart: the smaller
// one's significand, aligned, splits into the bits at the larger one's
// places and those below, and the sum or difference is a 64-bit word and
// the 64 bits below it, exact.
constexpr Extended Extended::add_near(Extended a, Extended b, bool subtract) noexcept {
  const bool sa = a.sign();
  const bool sb = b.sign() != subtract;
  bool negative = sa;
  // x is the operand of larger magnitude.
  Extended x = a;
  Extended y = b;
  if (b.exp() > a.exp() || (b.exp() == a.exp() && b.sig_ > a.sig_)) {
    x = b;
    y = a;
    negative = sb;
  }
  int e = x.exp();
  const int gap = e - y.exp();
  const std::uint64_t aligned = y.sig_ >> gap;
  const std::uint64_t below = gap == 0 ? 0 : y.sig_ << (64 - gap);
  std::uint64_t sig = 0;
  std::uint64_t lo = 0;
  if (sa == sb) {
    sig = x.sig_ + aligned;
    lo = below;
    if (sig < x.sig_) {  // carried out: one place to the right, the bit shifted out jammed into lo
      lo = (sig << 63) | (lo >> 1) | (lo & 1);
      sig = (sig >> 1) | kIntBit;
      ++e;
    }
  } else {
    sig = x.sig_ - aligned - (below != 0);
    lo = 0 - below;
    if (sig == 0) {
      if (lo == 0) return signed_zero(false);  // equal magnitudes
      // 2^63 less all ones a place below: half of x's last place, and nothing above it.
      sig = lo;
      lo = 0;
      e -= 64;
    }
    const int lz = std::countl_zero(sig);
    if (lz != 0) {
      sig = (sig << lz) | (lo >> (64 - lz));
      lo <<= lz;
      e -= lz;
    }
  }
  return round_pack(negative, e, sig, lo);
}

constexpr Extended Extended::add_general(Extended a, Extended b, bool subtract) noexcept {
  if (a.is_nan() || b.is_nan()) return propagate(a, b);
  const bool sa = a.sign();
  const bool sb = b.sign() != subtract;
  if (a.is_inf() || b.is_inf()) {
    if (a.is_inf() && b.is_inf() && sa != sb) return default_nan();
    return a.is_inf() ? a : signed_inf(sb);
  }
  if (a.is_zero() && b.is_zero()) return signed_zero(sa && sb);
  if (b.is_zero()) return a;
  if (a.is_zero()) return make(sb, b.exp(), b.sig_);
  Unpacked x = a.unpack();
  Unpacked y = b.unpack();
  bool negative = sa;
  // x is the operand of larger magnitude.
  if (y.exponent > x.exponent || (y.exponent == x.exponent && y.significand > x.significand)) {
    const Unpacked t = x;
    x = y;
    y = t;
    negative = sb;
  }
  // Integer bit at bit 126: one bit of room for a carry, 62 guard bits,
  // and the aligned smaller operand's lost bits jammed into bit 0.
  const u128 big = static_cast<u128>(x.significand) << 63;
  const u128 small = shift_right_jam(static_cast<u128>(y.significand) << 63, x.exponent - y.exponent);
  const u128 sum = sa == sb ? big + small : big - small;
  if (sum == 0) return signed_zero(false);
  const auto high = static_cast<std::uint64_t>(sum >> 64);
  const int lz = high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<std::uint64_t>(sum));
  return round_pack(negative, x.exponent + 1 - lz, sum << lz);
}

constexpr Extended Extended::multiply(bool negative, Unpacked x, Unpacked y) noexcept {
  // The exact product, in [2^126, 2^128): hi * 2^64 + lo.
  const u128 p = static_cast<u128>(x.significand) * y.significand;
  auto hi = static_cast<std::uint64_t>(p >> 64);
  auto lo = static_cast<std::uint64_t>(p);
  int e = x.exponent + y.exponent - kBias + 1;
  if ((hi >> 63) == 0) {
    hi = (hi << 1) | (lo >> 63);
    lo <<= 1;
    --e;
  }
  return round_pack(negative, e, hi, lo);
}

constexpr Extended Extended::multiply_general(Extended a, Extended b) noexcept {
  if (a.is_nan() || b.is_nan()) return propagate(a, b);
  const bool negative = a.sign() != b.sign();
  if (a.is_inf() || b.is_inf()) {
    if (a.is_zero() || b.is_zero()) return default_nan();
    return signed_inf(negative);
  }
  if (a.is_zero() || b.is_zero()) return signed_zero(negative);
  return multiply(negative, a.unpack(), b.unpack());
}

constexpr Extended Extended::divide(bool negative, Unpacked x, Unpacked y) noexcept {
  // The quotient of the significands to 64 bits, q = (x << 63) / y or, when
  // x < y, (x << 64) / y, in [2^63, 2^64); the remainder r tells whether
  // the rest of the quotient is below, at or above half a unit (2r against y).
  int e = x.exponent - y.exponent + kBias;
  std::uint64_t high = x.significand;
  std::uint64_t low = 0;
  if (x.significand >= y.significand) {
    high = x.significand >> 1;
    low = x.significand << 63;
  } else {
    --e;
  }
  const detail::QuotientRemainder d = detail::divide_128_by_64(high, low, y.significand);
  const std::uint64_t r = d.remainder;
  const std::uint64_t to_next = y.significand - r;  // at least 1
  // Up when r is above to_next, or equal to it (a tie) with q odd.
  if (carry_stays_normal(e)) return pack_rounded(negative, e, d.quotient, r > to_next - (d.quotient & 1));
  const std::uint64_t rest = r > to_next ? kIntBit | 1 : r == to_next ? kIntBit : r != 0;
  return round_pack_outside(negative, e, d.quotient, rest);
}

constexpr Extended Extended::divide_general(Extended a, Extended b) noexcept {
  if (a.is_nan() || b.is_nan()) return propagate(a, b);
  const bool negative = a.sign() != b.sign();
  if (a.is_inf()) return b.is_inf() ? default_nan() : signed_inf(negative);
  if (b.is_inf()) return signed_zero(negative);
  if (b.is_zero()) return a.is_zero() ? default_nan() : signed_inf(negative);
  if (a.is_zero()) return signed_zero(negative);
  return divide(negative, a.unpack(), b.unpack());
}

constexpr Extended Extended::root(Unpacked x) noexcept {
  // value = s * 2^(k) with s = significand * 2^63 or 2^64 so that k is even;
  // the root of s (a 128-bit integer) is the 64-bit significand.
  const int unbiased = x.exponent - kBias;  // value = significand * 2^(unbiased - 63)
  const bool odd = (unbiased & 1) != 0;
  const u128 s = static_cast<u128>(x.significand) << (odd ? 64 : 63);
  // s * 2^(unbiased - 63 - 64 or 63) : exponent (unbiased - 127) or (unbiased - 126), both even.
  const int half = (unbiased - (odd ? 1 : 0)) / 2;
  // The integer root of s, R: the root of its top half, r0 = seed * 2^32,
  // then one step of Newton's iteration, r0 + (s - r0^2) / (2 r0), which
  // overshoots R by (R - r0)^2 / (2 r0) < 1 (R - r0 < 2^32, r0 >= 2^63);
  // taken to the integer below, it is R or R + 1.
  const auto top = static_cast<std::uint64_t>(s >> 64);  // in [2^62, 2^64)
  const auto bottom = static_cast<std::uint64_t>(s);
  const std::uint64_t seed = detail::root_64(top);        // in [2^31, 2^32)
  // s - r0^2 = (top - seed^2) * 2^64 + bottom, with top - seed^2 <= 2 seed:
  // divided by 2^33 it fits in 64 bits, and then by seed gives the step.
  const std::uint64_t excess = top - seed * seed;
  u128 root = (static_cast<u128>(seed) << 32) + ((excess << 31) | (bottom >> 33)) / seed;
  if (root > ~std::uint64_t{0}) root = ~std::uint64_t{0};
  if (root * root > s) --root;
  const u128 rem = s - root * root;
  // root in [2^63, 2^64); the true root lies in [root, root + 1) and is never
  // exactly root + 1/2, so it is above the midpoint when rem > root.
  const std::uint64_t tail = rem > root ? kIntBit | 1 : rem != 0;
  return round_pack(false, half + kBias, static_cast<std::uint64_t>(root), tail);
}

constexpr Extended Extended::root_general(Extended a) noexcept {
  if (a.is_nan()) return a.quieted();
  if (a.is_zero()) return a;
  if (a.sign()) return default_nan();
  if (a.is_inf()) return a;
  return root(a.unpack());
}

// (Extended{s} + Extended{a} * Extended{b}).to_float(), bit for bit: the
// update of a running sum of products.  The short path is that of a sum
// of positive (or of negative) terms: a and b normal floats, whose product
// has 48 bits and is exact, as in Extended; s zero, or normal with the
// product's sign and its last place at most 39 places above the
// product's, so that the two, aligned, add up in 64 bits, exactly too.
// The one rounding left is then to_float's.  Other operands, and sums
// outside float's normal range, take the general path.
namespace detail {
[[gnu::cold]] constexpr float add_product_general(float s, float a, float b) noexcept {
  return (Extended{s} + Extended{a} * Extended{b}).to_float();
}
}  // namespace detail

constexpr float add_product(float s, float a, float b) noexcept {
  const auto s_bits = std::bit_cast<std::uint32_t>(s);
  const auto a_bits = std::bit_cast<std::uint32_t>(a);
  const auto b_bits = std::bit_cast<std::uint32_t>(b);
  // The exponent fields less one, in the top byte: below 254 << 24 when normal.
  const std::uint32_t a_top = (a_bits << 1) - 0x01000000u;
  const std::uint32_t b_top = (b_bits << 1) - 0x01000000u;
  if (a_top >= 0xFE000000u || b_top >= 0xFE000000u) return detail::add_product_general(s, a, b);
  const int ab = static_cast<int>(a_top >> 24) + static_cast<int>(b_top >> 24);  // a's and b's exponent fields, less 2
  const std::uint32_t sign = (a_bits ^ b_bits) & 0x80000000u;
  // a * b = m * 2^(ab - 298), m < 2^48; then s added, aligned to the
  // product's last place.
  std::uint64_t m = std::uint64_t{(a_bits & 0x7FFFFFu) | 0x800000u} * ((b_bits & 0x7FFFFFu) | 0x800000u);
  // s's exponent field, 256 up when s's sign is not the product's.
  const std::uint32_t s_exp = (s_bits ^ sign) >> 23;
  if (s_exp - 1 < 0xFE) {  // normal, with the product's sign
    // The places s's last one lies above the product's: up to 38 keep the
    // sum below 2^62 + 2^48.
    const std::uint32_t gap = s_exp + 148 - static_cast<std::uint32_t>(ab);
    if (gap > 38) return detail::add_product_general(s, a, b);
    m += std::uint64_t{(s_bits & 0x7FFFFFu) | 0x800000u} << gap;
  } else if ((s_bits << 1) != 0) {  // neither normal nor zero, or of the other sign
    return detail::add_product_general(s, a, b);
  }
  // m's top bit is bit 46 to 62, so lz is 1 to 17.
  const int lz = std::countl_zero(m);
  const int e = ab - 108 - lz;  // float's biased exponent of the sum
  if (static_cast<unsigned>(e - 1) >= 0xFE) return detail::add_product_general(s, a, b);
  // The sum normalised to bit 62, rounded at bit 39 to nearest even (up
  // when the bits below are above half, or at half with bit 39 set): a
  // carry into bit 63 runs on into the exponent field.
  const std::uint64_t sig = m << (lz - 1);
  const auto rounded = static_cast<std::uint32_t>((sig + ((sig >> 39) & 1) + 0x3FFFFFFFFFu) >> 39);
  return std::bit_cast<float>(sign + (static_cast<std::uint32_t>(e - 1) << 23) + rounded);
}

// f(Extended{v}...), for f an expression of Extended operations on the
// floats v (a lambda taking them as Extended), bit for bit.  When every v
// is a normal float, as in every normal run, f is expanded on a path of its
// own, where the compiler sees each operand's exponent within float's range
// and so each intermediate result's within a few times that, far inside
// the extended range: Extended's tests for zeros, denormals, infinities,
// NaNs and results out of range are comparisons of exponents whose bounds
// it knows, and fold away.  Other operands take f with every test, out of
// line.
namespace detail {
constexpr bool is_normal(float v) noexcept {
  return ((std::bit_cast<std::uint32_t>(v) >> 23 & 0xFF) - 1) < 0xFE;
}
template <class F, class... Floats>
[[gnu::cold, gnu::noinline]] constexpr auto evaluate_general(F f, Floats... v) noexcept {
  return f(Extended{v}...);
}
}  // namespace detail

template <class F, class... Floats>
constexpr auto evaluate(F f, Floats... v) noexcept {
  if ((detail::is_normal(v) && ...)) return f(Extended{v}...);
  return detail::evaluate_general(f, v...);
}

}  // namespace arith
