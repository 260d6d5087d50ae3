// Field editors.  A finite float is m * 2^e exactly (m below 2^24), so the
// decimal digits are computed with exact integer arithmetic: no rounding
// error, ties to even, the same digits the C library prints for "%#.*f" and
// "%.9G".
//
// Fw.d has a short path for the fields these programs print (d <= 9 and
// |value| below 2^23), one function per d: the product m * 10^d rounded to
// a whole number N of units by one shift, N split into the integer part
// and a 64-bit fixed-point fraction by one multiplication with a
// reciprocal of 10^d, then two digits per multiplication by 100, written
// straight into the field.  Everything else (more decimals, larger values,
// the field too narrow for its decimals, inf and nan) takes the general
// path, which works in 128 bits and, past 31 decimals, digit by digit.
//
// The free-form editor scales |value| by 10^(9 - x0), where 10^x0 is the
// power of ten at or just below the float's power of two, so that the
// product holds the nine digits and one or two more: m * 5^s shifted, in 64
// bits for |value| from about 1e-7 to 1e10, in 128 or (split) 192 bits
// beyond; the nine digits come from the same reciprocal multiplication.
#include "recio/edit.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "recio/edit_fixed.hpp"

namespace recio {

using detail::blank_upto8;
using detail::edit_f_general;
using detail::edit_f_short;
using detail::edit_f_short_rest;
using detail::kDigitPairs;
using detail::pow10_u64;
using detail::put_fraction;
using detail::put_pair;
using detail::Reciprocal;
using detail::reciprocal;
using detail::u128;

namespace {

constexpr std::uint64_t kU64Max = ~std::uint64_t{0};

constexpr std::array<u128, 39> kPow10 = [] {
  std::array<u128, 39> p{};
  u128 v = 1;
  for (auto& x : p) {
    x = v;
    v *= 10;
  }
  return p;
}();

// 5^0 .. 5^54: 5^54 is below 2^126.  The scale of the free-form editor
// reaches 10^54 for the smallest subnormal.
constexpr int kMaxPow5 = 54;
constexpr std::array<u128, kMaxPow5 + 1> kPow5 = [] {
  std::array<u128, kMaxPow5 + 1> p{};
  u128 v = 1;
  for (auto& x : p) {
    x = v;
    v *= 5;
  }
  return p;
}();

// The low halves for the 64-bit path (5^s, s <= 16, below 2^38).
constexpr std::array<std::uint64_t, 17> kPow5Small = [] {
  std::array<std::uint64_t, 17> p{};
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint64_t>(kPow5[i]);
  return p;
}();

constexpr std::array<std::uint32_t, 10> kPow10U32 = {1,      10,      100,      1000,      10000,
                                                     100000, 1000000, 10000000, 100000000, 1000000000};

// |value| = m * 2^e, with m odd unless it is zero.
struct Decoded {
  bool negative;
  bool finite;
  bool nan;
  std::uint32_t m;
  int e;
};

Decoded decode(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const unsigned biased = (bits >> 23) & 0xFFu;
  std::uint32_t frac = bits & 0x7FFFFFu;
  Decoded d{(bits >> 31) != 0, biased != 0xFFu, biased == 0xFFu && frac != 0, 0, 0};
  if (!d.finite) return d;
  int e = biased == 0 ? -149 : static_cast<int>(biased) - 150;
  if (biased != 0) frac |= 0x800000u;
  if (frac != 0) {
    const int tz = std::countr_zero(frac);
    frac >>= tz;
    e += tz;
  }
  d.m = frac;
  d.e = e;
  return d;
}

// Number of decimal digits of n; 0 for n = 0.
int count_digits(u128 n) {
  int c = 0;
  while (c < 39 && n >= kPow10[static_cast<std::size_t>(c)]) ++c;
  return c;
}

// Number of decimal digits of n >= 1.
inline int count_digits_u32(std::uint32_t n) {
  const int t = (std::bit_width(n) * 1233) >> 12;  // digits - 1 or digits
  return t + (n >= kPow10U32[static_cast<std::size_t>(t)] ? 1 : 0);
}

// Writes the decimal digits of n so that they end just before `end`,
// zero-padded to at least `min_digits`; returns the first character written.
char* put_digits(char* end, std::uint64_t n, int min_digits) {
  char* p = end;
  while (n >= 100) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * (n % 100), 2);
    n /= 100;
  }
  if (n >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * n, 2);
  } else if (n != 0) {
    *--p = static_cast<char>('0' + n);
  }
  while (end - p < min_digits) *--p = '0';
  return p;
}

char* put_digits(char* end, u128 n, int min_digits) {
  while (n > kU64Max) {  // 19 digits at a time
    const u128 q = n / kPow10[19];
    end = put_digits(end, static_cast<std::uint64_t>(n - q * kPow10[19]), 19);
    n = q;
    min_digits -= 19;
  }
  return put_digits(end, static_cast<std::uint64_t>(n), min_digits);
}

void fill_stars(char* out, int w) { std::memset(out, '*', static_cast<std::size_t>(w)); }

// Blanks from `out` up to `p`: most fields have one or two, so a few
// overlapping stores rather than a call (a plain loop becomes one).
inline void fill_blanks(char* out, char* p) {
  const auto n = static_cast<std::size_t>(p - out);
  if (n >= 4) {
    if (n > 8) return static_cast<void>(std::memset(out, ' ', n));
    std::memcpy(out, "    ", 4);
    std::memcpy(p - 4, "    ", 4);
  } else if (n >= 2) {
    std::memcpy(out, "  ", 2);
    std::memcpy(p - 2, "  ", 2);
  } else if (n == 1) {
    *out = ' ';
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Fw.d, the short path (edit_fixed.hpp), and its rare cases.

namespace detail {

// The rest of the short path when the integer part is not a single digit
// with a column to spare: several digits, the "0" dropped, or asterisks.
// The columns before the point are the room.
void edit_f_short_rest(char* out, int w, int d, std::uint32_t int_part, int minus, std::uint64_t frac) {
  const int room = w - d - 1;
  char* point = out + room;
  char* q = point;
  if (int_part == 0) {
    if (room > minus)
      *--q = '0';
    else if (room < minus)
      return fill_stars(out, w);  // the 0 dropped, still no room
  } else {
    if (count_digits_u32(int_part) + minus > room) return fill_stars(out, w);
    std::uint32_t i = int_part;
    while (i >= 100) {
      const std::uint32_t r = i / 100;
      q -= 2;
      put_pair(q, i - r * 100);
      i = r;
    }
    if (i >= 10) {
      q -= 2;
      put_pair(q, i);
    } else {
      *--q = static_cast<char>('0' + i);
    }
  }
  if (minus != 0) *--q = '-';
  *point = '.';
  put_fraction(point + 1, d, frac);
  fill_blanks(out, q);
}

}  // namespace detail

namespace {

using ShortPath = void (*)(char*, int, std::uint32_t);
constexpr std::array<ShortPath, 10> kShortPaths = {
    &edit_f_short<0>, &edit_f_short<1>, &edit_f_short<2>, &edit_f_short<3>, &edit_f_short<4>,
    &edit_f_short<5>, &edit_f_short<6>, &edit_f_short<7>, &edit_f_short<8>, &edit_f_short<9>};

// ---------------------------------------------------------------------------
// Fw.d, the general path.

// inf, -inf, nan, -nan right-aligned, or asterisks when wider than the field.
void edit_f_nonfinite(char* out, int w, const Decoded& v) {
  const char* text = v.nan ? (v.negative ? "-nan" : "nan") : (v.negative ? "-inf" : "inf");
  const auto len = static_cast<int>(std::strlen(text));
  if (len > w) return fill_stars(out, w);
  std::memset(out, ' ', static_cast<std::size_t>(w - len));
  std::memcpy(out + w - len, text, static_cast<std::size_t>(len));
}

// Lays out sign, integer part and point in front of the `d` fraction digits
// already written at out[w-d, w).  `int_part` is the rounded integer part;
// `nonzero` tells whether any written digit is nonzero.
void finish_f(char* out, int w, int d, bool negative, u128 int_part, bool nonzero) {
  const bool minus = negative && nonzero;
  int int_digits = 1;
  if (int_part <= kU64Max) {
    for (auto n = static_cast<std::uint64_t>(int_part); n >= 10; n /= 10) ++int_digits;
  } else {
    int_digits = count_digits(int_part);
  }
  int len = (minus ? 1 : 0) + int_digits + 1 + d;
  bool lead_zero = int_part == 0;
  if (len > w) {
    if (len == w + 1 && lead_zero) {
      lead_zero = false;
      len = w;
    } else {
      return fill_stars(out, w);
    }
  }
  char* p = out + w - d;
  *--p = '.';
  if (int_part != 0)
    p = put_digits(p, int_part, 1);  // picks the 64-bit loop when it can
  else if (lead_zero)
    *--p = '0';
  if (minus) *--p = '-';
  std::memset(out, ' ', static_cast<std::size_t>(p - out));
}

// Fraction digits of r / 2^k (r < 2^k, k <= 149) beyond what 128-bit
// products hold: the fraction as a 188-bit fixed-point number in three
// limbs, one digit out of the top per multiplication by ten.  Writes `d`
// (at least 1) digits to `digits`; returns whether the dropped rest calls
// for rounding up (above half, or exactly half after an odd digit).
bool fraction_digits_long(char* digits, int d, std::uint32_t r, int k, bool* nonzero) {
  constexpr int kPoint = 188;  // binary point: bits 0..187 are the fraction
  std::array<std::uint64_t, 3> f{};
  const int shift = kPoint - k;  // 39 .. 187
  const u128 placed = static_cast<u128>(r) << (shift % 64);
  f[static_cast<std::size_t>(shift / 64)] = static_cast<std::uint64_t>(placed);
  if (shift / 64 < 2) f[static_cast<std::size_t>(shift / 64 + 1)] = static_cast<std::uint64_t>(placed >> 64);
  constexpr std::uint64_t kTopMask = (std::uint64_t{1} << (kPoint - 128)) - 1;
  int i = 0;
  for (; i < d && (f[0] | f[1] | f[2]) != 0; ++i) {
    u128 carry = 0;
    for (auto& limb : f) {
      const u128 t = static_cast<u128>(limb) * 10 + carry;
      limb = static_cast<std::uint64_t>(t);
      carry = t >> 64;
    }
    const auto digit = static_cast<unsigned>(f[2] >> (kPoint - 128));
    f[2] &= kTopMask;
    digits[i] = static_cast<char>('0' + digit);
    if (digit != 0) *nonzero = true;
  }
  std::memset(digits + i, '0', static_cast<std::size_t>(d - i));
  if (i < d) return false;  // the expansion ended: exact
  constexpr std::uint64_t kHalfTop = std::uint64_t{1} << (kPoint - 129);
  const bool above = f[2] > kHalfTop || (f[2] == kHalfTop && (f[1] | f[0]) != 0);
  const bool tie = f[2] == kHalfTop && (f[1] | f[0]) == 0;
  const bool last_odd = ((digits[d - 1] - '0') & 1) != 0;
  return above || (tie && last_odd);
}

}  // namespace

namespace detail {

// Out of line: the short path needs no stack frame.
void edit_f_general(char* out, int w, int d, float value) {
  const Decoded v = decode(value);
  if (!v.finite) return edit_f_nonfinite(out, w, v);
  // The narrowest possible field is the point and d digits.
  if (d + 1 > w) return fill_stars(out, w);

  if (v.e >= 0) {  // an integer: below 2^128, so it fits
    const u128 n = static_cast<u128>(v.m) << v.e;
    std::memset(out + w - d, '0', static_cast<std::size_t>(d));
    return finish_f(out, w, d, v.negative, n, n != 0);
  }
  const int k = -v.e;  // |value| = m / 2^k, k >= 1
  if (d <= 31) {
    // N = round(m * 10^d / 2^k); m * 10^d < 2^24 * 2^103 = 2^127.
    const u128 p = static_cast<u128>(v.m) * kPow10[static_cast<std::size_t>(d)];
    u128 n = 0;
    if (k < 128) {  // otherwise p is below half a unit: N = 0
      n = p >> k;
      const u128 rest = p & ((static_cast<u128>(1) << k) - 1);
      const u128 half = static_cast<u128>(1) << (k - 1);
      if (rest > half || (rest == half && (n & 1) != 0)) ++n;
    }
    u128 int_part = 0;
    if (n <= kU64Max && d <= 19) {  // the usual case: 64-bit arithmetic
      const auto n64 = static_cast<std::uint64_t>(n);
      const auto scale = static_cast<std::uint64_t>(kPow10[static_cast<std::size_t>(d)]);
      int_part = n64 / scale;
      put_digits(out + w, n64 % scale, d);
    } else {
      const u128 scale = kPow10[static_cast<std::size_t>(d)];
      int_part = n / scale;
      put_digits(out + w, n - int_part * scale, d);
    }
    return finish_f(out, w, d, v.negative, int_part, n != 0);
  }
  // More decimals than m * 10^d holds in 128 bits: fraction digits one by
  // one, then the carry of rounding.
  std::uint64_t int_part = k >= 32 ? 0 : v.m >> k;
  const std::uint32_t r = k >= 32 ? v.m : v.m & ((std::uint32_t{1} << k) - 1);
  bool nonzero = int_part != 0;
  char* digits = out + w - d;
  if (fraction_digits_long(digits, d, r, k, &nonzero)) {
    int i = d - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0)
      ++digits[i];
    else
      ++int_part;
    nonzero = true;
  }
  finish_f(out, w, d, v.negative, int_part, nonzero);
}

}  // namespace detail

void edit_f(char* out, int w, int d, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  if (static_cast<unsigned>(d) <= kMaxFixedDecimals) return kShortPaths[static_cast<unsigned>(d)](out, w, bits);
  edit_f_general(out, w, d, value);
}

namespace {

// floor(|value| * 10^s) and whether anything was dropped.
struct Scaled {
  std::uint64_t t;
  bool sticky;
};

// The scales outside the 64-bit path.  |value| = m * 2^e (m < 2^24, not
// normalised); s = 9 - x0, from -29 (the largest floats) to 54 (the
// smallest subnormal).
[[gnu::noinline]] Scaled scale_wide(std::uint32_t m, int e, int s) {
  if (s < 0) {
    // |value| >= 10^10, an integer below 2^128: divide by 10^-s.
    const u128 i = static_cast<u128>(m) << e;
    const u128 scale = kPow10[static_cast<std::size_t>(-s)];
    const u128 q = i / scale;
    return {static_cast<std::uint64_t>(q), i - q * scale != 0};
  }
  // |value| below about 1e-7: m * 5^s, up to 150 bits, as a * 2^64 + b,
  // then shifted right by k = -(e + s) >= 1 (the product is far above the
  // ten or eleven digits kept).
  const u128 f = kPow5[static_cast<std::size_t>(s)];
  const u128 lo = static_cast<u128>(m) * static_cast<std::uint64_t>(f);
  const u128 a = static_cast<u128>(m) * static_cast<std::uint64_t>(f >> 64) + (lo >> 64);
  const auto b = static_cast<std::uint64_t>(lo);
  const int k = -(e + s);
  if (k >= 64) {
    const int j = k - 64;
    return {static_cast<std::uint64_t>(a >> j), b != 0 || (a & ((static_cast<u128>(1) << j) - 1)) != 0};
  }
  return {static_cast<std::uint64_t>((a << (64 - k)) | (b >> k)), (b << (64 - k)) != 0};
}

// The nine significant digits of t = floor(|value| * 10^(9 - x0)) (and
// `sticky` when anything was dropped), laid out after the sign at out[2].
inline std::size_t list_float_digits(char* out, Scaled sc, int x0) {
  // Nine digits: t has ten (exponent x0) or eleven (x0 + 1).
  int x = x0;
  std::uint32_t n = 0;
  std::uint32_t rest = 0;
  std::uint32_t half = 5;
  if (sc.t >= 10'000'000'000u) {
    n = static_cast<std::uint32_t>(sc.t / 100);
    rest = static_cast<std::uint32_t>(sc.t) - n * 100;
    half = 50;
    ++x;
  } else {
    n = static_cast<std::uint32_t>(sc.t / 10);
    rest = static_cast<std::uint32_t>(sc.t) - n * 10;
  }
  // Up when above half, or at half with more dropped or an odd last digit.
  if (rest + ((n & 1) | (sc.sticky ? 1u : 0u)) > half) ++n;
  if (n == 1'000'000'000u) [[unlikely]] {
    n = 100'000'000u;
    ++x;
  }

  // The first digit, then the other eight as characters in a 64-bit word
  // (in memory order), from n * ceil(2^64 / 10^8) as in the F editor:
  // n * delta < 10^9 * 90448384 < 2^64.
  constexpr Reciprocal r8 = reciprocal(8);
  u128 y = static_cast<u128>(n) * r8.c;
  const auto first = static_cast<char>('0' + static_cast<std::uint32_t>(y >> 64));
  char eight[8];
  y = static_cast<u128>(static_cast<std::uint64_t>(y)) * 100;
  put_pair(eight, static_cast<std::uint32_t>(y >> 64));
  y = static_cast<u128>(static_cast<std::uint64_t>(y)) * 100;
  put_pair(eight + 2, static_cast<std::uint32_t>(y >> 64));
  y = static_cast<u128>(static_cast<std::uint64_t>(y)) * 100;
  put_pair(eight + 4, static_cast<std::uint32_t>(y >> 64));
  y = static_cast<u128>(static_cast<std::uint64_t>(y)) * 100;
  put_pair(eight + 6, static_cast<std::uint32_t>(y >> 64));
  std::uint64_t word = 0;
  std::memcpy(&word, eight, 8);
  constexpr bool kLittle = std::endian::native == std::endian::little;
  // Significant digits: nine less the trailing zeros of the eight.
  const std::uint64_t zero_bytes = word ^ 0x3030303030303030u;
  const auto zeros =
      static_cast<unsigned>(kLittle ? std::countl_zero(zero_bytes) : std::countr_zero(zero_bytes)) / 8;
  const int nd = 9 - static_cast<int>(zeros);

  if (static_cast<unsigned>(x) <= 8) {  // d.ddd with x + 1 digits before the point
    out[2] = first;
    std::memcpy(out + 3, &word, 8);
    out[3 + x] = '.';
    // The digits after the point: the word from its byte x on (for x = 8,
    // none: what lands after the field is left over).
    const int shift = (8 * x) & 63;
    const std::uint64_t after_point = kLittle ? word >> shift : word << shift;
    std::memcpy(out + 4 + x, &after_point, 8);
    const int after = nd - (x + 1);
    return static_cast<std::size_t>(4 + x + (after > 0 ? after : 0));
  }
  if (x < 0 && x >= -4) {  // 0.000ddd
    std::memcpy(out + 2, "0.000000", 8);
    out[3 - x] = first;
    std::memcpy(out + 4 - x, &word, 8);
    return static_cast<std::size_t>(3 - x + nd);
  }
  // d.dddE+xx: float exponents have two digits.
  out[2] = first;
  out[3] = '.';
  std::memcpy(out + 4, &word, 8);
  char* p = out + 3 + nd;
  p[0] = 'E';
  p[1] = x < 0 ? '-' : '+';
  put_pair(p + 2, static_cast<std::uint32_t>(x < 0 ? -x : x));
  return static_cast<std::size_t>(p + 4 - out);
}

// |value| outside about 1e-7 .. 1e10.
[[gnu::noinline]] std::size_t list_float_wide(char* out, std::uint32_t m, int e, int s, int x0) {
  return list_float_digits(out, scale_wide(m, e, s), x0);
}

}  // namespace

std::size_t edit_list_float(char* out, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t biased = (bits >> 23) & 0xFFu;
  out[0] = ' ';
  out[1] = (bits >> 31) != 0 ? '-' : ' ';
  if (biased == 0xFFu) {
    std::memcpy(out + 2, (bits & 0x7FFFFFu) != 0 ? "NAN" : "INF", 3);
    return 5;
  }

  // |value| = m * 2^e, 2^top <= |value| < 2^(top+1); 10^x0 <= 2^top.
  std::uint32_t m = (bits & 0x7FFFFFu) | 0x800000u;
  int e = static_cast<int>(biased) - 150;
  int top = static_cast<int>(biased) - 127;
  if (biased == 0) {
    m = bits & 0x7FFFFFu;
    if (m == 0) {
      std::memcpy(out + 1, " 0.", 3);
      return 4;
    }
    e = -149;
    top = std::bit_width(m) - 150;
  }
  const int x0 = (top * 1233) >> 12;  // floor(top * log10(2)), exact here
  // t = floor(|value| * 10^(9 - x0)): 10^9 <= t < 2 * 10^10, since
  // |value| < 2 * 10^(x0 + 1).
  const int s = 9 - x0;
  if (static_cast<unsigned>(s) > 16) [[unlikely]]
    return list_float_wide(out, m, e, s, x0);
  // m * 5^s < 2^62; the shift is at most 33 to the right.
  const std::uint64_t p = std::uint64_t{m} * kPow5Small[static_cast<std::size_t>(s)];
  const int sh = e + s;
  const Scaled sc = sh >= 0 ? Scaled{p << sh, false} : Scaled{p >> -sh, (p & ((std::uint64_t{1} << -sh) - 1)) != 0};
  return list_float_digits(out, sc, x0);
}

std::size_t edit_list_int(char* out, std::int32_t value) {
  char buf[kListIntMax];
  const std::uint32_t mag = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  char* p = put_digits(buf + kListIntMax, std::uint64_t{mag}, 1);
  if (value < 0) *--p = '-';
  *--p = ' ';
  const auto len = static_cast<std::size_t>(buf + kListIntMax - p);
  std::memcpy(out, p, len);
  return len;
}

}  // namespace recio
