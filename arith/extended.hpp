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
// never depend on the host's floating-point unit.  Only canonical encodings
// are produced and expected as operands: the integer bit is set exactly
// when the exponent field is not 0 (the x87's pseudo-denormals, unnormals
// and pseudo-NaNs do not arise).
#pragma once

#include <bit>
#include <cstdint>

#include "arith/ieee.hpp"

namespace arith {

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
    Extended x;
    x.se_ = sign_exponent;
    x.sig_ = significand;
    return x;
  }
  static constexpr Extended from_float(float v) noexcept;
  static constexpr Extended from_double(double v) noexcept;
  // The x87's default NaN: sign set, quiet, no payload.
  static constexpr Extended default_nan() noexcept { return from_fields(0xFFFF, kQuiet); }

  constexpr std::uint16_t sign_exponent() const noexcept { return se_; }
  constexpr std::uint64_t significand() const noexcept { return sig_; }
  constexpr bool sign() const noexcept { return (se_ >> 15) != 0; }
  constexpr bool is_nan() const noexcept { return exp() == kMaxExp && (sig_ << 1) != 0; }

  // Correctly rounded to float: nearest, ties to even.
  constexpr float to_float() const noexcept;
  constexpr explicit operator float() const noexcept { return to_float(); }

  friend constexpr Extended operator+(Extended a, Extended b) noexcept { return add(a, b, false); }
  friend constexpr Extended operator-(Extended a, Extended b) noexcept { return add(a, b, true); }
  friend constexpr Extended operator*(Extended a, Extended b) noexcept;
  friend constexpr Extended operator/(Extended a, Extended b) noexcept;
  friend constexpr Extended sqrt(Extended a) noexcept;

 private:
  __extension__ typedef unsigned __int128 u128;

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

  constexpr int exp() const noexcept { return se_ & kMaxExp; }
  constexpr bool is_inf() const noexcept { return exp() == kMaxExp && (sig_ << 1) == 0; }
  constexpr bool is_zero() const noexcept { return exp() == 0 && sig_ == 0; }
  constexpr bool is_signalling() const noexcept { return is_nan() && (sig_ & (kQuiet & ~kIntBit)) == 0; }
  constexpr Unpacked unpack() const noexcept {
    if (exp() != 0) return {exp(), sig_};
    const int shift = std::countl_zero(sig_);
    return {1 - shift, sig_ << shift};
  }
  static constexpr Extended signed_zero(bool negative) noexcept { return from_fields(negative ? 0x8000 : 0, 0); }
  static constexpr Extended signed_inf(bool negative) noexcept {
    return from_fields(static_cast<std::uint16_t>((negative ? 0x8000 : 0) | kMaxExp), kIntBit);
  }
  constexpr Extended quieted() const noexcept { return from_fields(se_, sig_ | kQuiet); }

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

  // The one rounding of every operation: the magnitude
  // sig * 2^(exponent - kBias - 127), sig normalised to bit 127 (or 0),
  // rounded to nearest even in the extended format, denormal or infinite
  // where it falls there.
  static constexpr Extended round_pack(bool negative, int exponent, u128 sig) noexcept {
    const std::uint16_t sign = negative ? 0x8000 : 0;
    if (sig == 0) return signed_zero(negative);
    if (exponent < 1) {  // below the normal range: onto the denormals' grid
      sig = shift_right_jam(sig, 1 - exponent);
      exponent = 0;
    }
    auto hi = static_cast<std::uint64_t>(sig >> 64);
    const auto lo = static_cast<std::uint64_t>(sig);
    if (lo > kIntBit || (lo == kIntBit && (hi & 1) != 0)) {
      if (++hi == 0) {  // carried out of the significand
        hi = kIntBit;
        ++exponent;
      }
    }
    if (exponent == 0 && (hi & kIntBit) != 0) exponent = 1;  // a denormal rounded up to the smallest normal
    if (exponent >= kMaxExp) return signed_inf(negative);
    return from_fields(static_cast<std::uint16_t>(sign | exponent), hi);
  }

  static constexpr Extended add(Extended a, Extended b, bool subtract) noexcept;
  template <class Bits, int kFrac, int kExpBits>
  static constexpr Extended from_ieee(Bits bits) noexcept;

  std::uint16_t se_ = 0;
  std::uint64_t sig_ = 0;
};

// Exact from an IEEE binary format with `kFrac` fraction bits and an
// exponent field of `kExpBits`: float (23, 8) and double (52, 11).
template <class Bits, int kFrac, int kExpBits>
constexpr Extended Extended::from_ieee(Bits bits) noexcept {
  constexpr int kWidth = 8 * sizeof(Bits);
  constexpr unsigned kMaxField = (1u << kExpBits) - 1;
  constexpr int kSourceBias = static_cast<int>(kMaxField >> 1);
  constexpr int kAlign = 63 - kFrac;  // the fraction's top bit onto bit 62
  const auto sign = static_cast<std::uint16_t>(bits >> (kWidth - 1) << 15);
  const auto e = static_cast<unsigned>((bits >> kFrac) & kMaxField);
  const std::uint64_t frac = bits & ((Bits{1} << kFrac) - 1);
  if (e == kMaxField) {
    if (frac == 0) return signed_inf(sign != 0);
    return from_fields(static_cast<std::uint16_t>(sign | kMaxExp), kQuiet | frac << kAlign);
  }
  if (e == 0) {
    if (frac == 0) return signed_zero(sign != 0);
    // A denormal: frac * 2^(1 - bias - kFrac), normalised to bit 63.
    const int shift = std::countl_zero(frac);
    return from_fields(static_cast<std::uint16_t>(sign | (kBias + 64 - shift - kSourceBias - kFrac)), frac << shift);
  }
  return from_fields(static_cast<std::uint16_t>(sign | (static_cast<int>(e) - kSourceBias + kBias)),
                     kIntBit | frac << kAlign);
}

constexpr Extended Extended::from_float(float v) noexcept {
  return from_ieee<std::uint32_t, 23, 8>(std::bit_cast<std::uint32_t>(v));
}

constexpr Extended Extended::from_double(double v) noexcept {
  return from_ieee<std::uint64_t, 52, 11>(std::bit_cast<std::uint64_t>(v));
}

constexpr float Extended::to_float() const noexcept {
  const std::uint32_t s = sign() ? 0x80000000u : 0u;
  if (exp() == kMaxExp) {
    if (is_inf()) return std::bit_cast<float>(s | 0x7F800000u);
    return std::bit_cast<float>(s | 0x7FC00000u | static_cast<std::uint32_t>((sig_ >> 40) & 0x3FFFFFu));
  }
  if (is_zero()) return std::bit_cast<float>(s);
  const Unpacked u = unpack();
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
  if (a.is_nan() || b.is_nan()) return propagate(a, b);
  const bool sa = a.sign();
  const bool sb = b.sign() != subtract;
  if (a.is_inf() || b.is_inf()) {
    if (a.is_inf() && b.is_inf() && sa != sb) return default_nan();
    return a.is_inf() ? a : signed_inf(sb);
  }
  if (a.is_zero() && b.is_zero()) return signed_zero(sa && sb);
  if (b.is_zero()) return a;
  if (a.is_zero()) return from_fields(static_cast<std::uint16_t>((sb ? 0x8000 : 0) | b.exp()), b.sig_);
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

constexpr Extended operator*(Extended a, Extended b) noexcept {
  if (a.is_nan() || b.is_nan()) return Extended::propagate(a, b);
  const bool negative = a.sign() != b.sign();
  if (a.is_inf() || b.is_inf()) {
    if (a.is_zero() || b.is_zero()) return Extended::default_nan();
    return Extended::signed_inf(negative);
  }
  if (a.is_zero() || b.is_zero()) return Extended::signed_zero(negative);
  const Extended::Unpacked x = a.unpack();
  const Extended::Unpacked y = b.unpack();
  // The exact product, in [2^126, 2^128).
  Extended::u128 p = static_cast<Extended::u128>(x.significand) * y.significand;
  int e = x.exponent + y.exponent - Extended::kBias + 1;
  if ((p >> 127) == 0) {
    p <<= 1;
    --e;
  }
  return Extended::round_pack(negative, e, p);
}

constexpr Extended operator/(Extended a, Extended b) noexcept {
  if (a.is_nan() || b.is_nan()) return Extended::propagate(a, b);
  const bool negative = a.sign() != b.sign();
  if (a.is_inf()) return b.is_inf() ? Extended::default_nan() : Extended::signed_inf(negative);
  if (b.is_inf()) return Extended::signed_zero(negative);
  if (b.is_zero()) return a.is_zero() ? Extended::default_nan() : Extended::signed_inf(negative);
  if (a.is_zero()) return Extended::signed_zero(negative);
  const Extended::Unpacked x = a.unpack();
  const Extended::Unpacked y = b.unpack();
  // Long division in two steps of 64 bits: the quotient of (x << 63) by y
  // has 63 or 64 bits, the next 64 come from the remainder, and what is
  // left over is jammed into bit 0.
  const Extended::u128 n = static_cast<Extended::u128>(x.significand) << 63;
  const Extended::u128 q1 = n / y.significand;
  const Extended::u128 r1 = n % y.significand;
  const Extended::u128 n2 = r1 << 64;
  const Extended::u128 q2 = n2 / y.significand;
  const bool inexact = n2 % y.significand != 0;
  Extended::u128 q = (q1 << 64) | q2 | inexact;  // x/y * 2^127, at bit 127 or 126
  int e = x.exponent - y.exponent + Extended::kBias;
  if ((q >> 127) == 0) {
    q = (q << 1) | (q & 1);  // bit 0 stays sticky
    --e;
  }
  return Extended::round_pack(negative, e, q);
}

constexpr Extended sqrt(Extended a) noexcept {
  if (a.is_nan()) return a.quieted();
  if (a.is_zero()) return a;
  if (a.sign()) return Extended::default_nan();
  if (a.is_inf()) return a;
  const Extended::Unpacked x = a.unpack();
  // value = s * 2^(k) with s = significand * 2^63 or 2^64 so that k is even;
  // the root of s (a 128-bit integer) is the 64-bit significand.
  const int unbiased = x.exponent - Extended::kBias;  // value = significand * 2^(unbiased - 63)
  const bool odd = (unbiased & 1) != 0;
  Extended::u128 s = static_cast<Extended::u128>(x.significand) << (odd ? 64 : 63);
  // s * 2^(unbiased - 63 - 64 or 63) : exponent (unbiased - 127) or (unbiased - 126), both even.
  const int half = (unbiased - (odd ? 1 : 0)) / 2;
  // The integer root of s: a 32-bit root of its top half, then one step of
  // Newton's iteration, which lands on the root or at most two above it.
  std::uint64_t top = static_cast<std::uint64_t>(s >> 64);  // in [2^62, 2^64)
  std::uint64_t seed = 0;
  for (std::uint64_t bit = std::uint64_t{1} << 62; bit != 0; bit >>= 2) {
    if (top >= seed + bit) {
      top -= seed + bit;
      seed = (seed >> 1) + bit;
    } else {
      seed >>= 1;
    }
  }
  const Extended::u128 r0 = static_cast<Extended::u128>(seed) << 32;
  Extended::u128 root = (r0 + s / r0) >> 1;
  if (root > ~std::uint64_t{0}) root = ~std::uint64_t{0};
  while (root * root > s) --root;
  const Extended::u128 rem = s - root * root;
  // root in [2^63, 2^64); the true root lies in [root, root + 1) and is never
  // exactly root + 1/2, so it is above the midpoint when rem > root.
  const Extended::u128 tail = rem > root ? (Extended::u128{1} << 63) | 1 : (rem != 0 ? 1 : 0);
  return Extended::round_pack(false, half + Extended::kBias, (root << 64) | tail);
}

}  // namespace arith
