// Field editors.  A finite float is m * 2^e exactly (m below 2^24), so the
// decimal digits are computed with exact integer arithmetic: no rounding
// error, ties to even, the same digits the C library prints for "%#.*f" and
// "%.9G".  Each editor first counts the characters, then decides on the
// field's shape, then writes right to left.
#include "recio/edit.hpp"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

namespace recio {
namespace {

__extension__ typedef unsigned __int128 u128;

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

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Number of decimal digits of n; 0 for n = 0.
int count_digits(u128 n) {
  int c = 0;
  while (c < 39 && n >= kPow10[static_cast<std::size_t>(c)]) ++c;
  return c;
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

void edit_f(char* out, int w, int d, float value) {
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

namespace {

// The nine significant digits of |value| (finite, nonzero) as "%.9G" rounds
// them: |value| ~ n * 10^(x - 8) with 10^8 <= n < 10^9.
struct Digits9 {
  std::uint32_t n;
  int x;
};

// Exact for magnitudes from about 1e-23 up; returns false below, where the
// scaled product no longer fits 128 bits.
bool digits9_exact(const Decoded& v, Digits9* out) {
  const int top_bit = v.e + std::bit_width(v.m) - 1;  // 2^top_bit <= |v| < 2^(top_bit+1)
  int x = (top_bit * 1233) >> 12;                      // floor(top_bit * log10(2)), give or take one
  for (;;) {
    const int s = 8 - x;  // scale: t = floor(|v| * 10^s)
    u128 t = 0;
    int cmp = -1;  // the rest against half a unit: -1 below, 0 equal, +1 above
    if (s > 31) return false;
    if (s >= 0) {
      const u128 p = static_cast<u128>(v.m) * kPow10[static_cast<std::size_t>(s)];
      if (v.e >= 0) {
        t = p << v.e;  // |v| < 10^10 here: no overflow
      } else if (-v.e < 128) {
        const int k = -v.e;
        t = p >> k;
        const u128 rest = p & ((static_cast<u128>(1) << k) - 1);
        const u128 half = static_cast<u128>(1) << (k - 1);
        cmp = rest < half ? -1 : rest == half ? 0 : 1;
      }
    } else {  // |v| >= 10^9: an integer, since m < 2^24
      const u128 i = static_cast<u128>(v.m) << v.e;
      const u128 scale = kPow10[static_cast<std::size_t>(-s)];
      t = i / scale;
      const u128 rest2 = (i - t * scale) * 2;
      cmp = rest2 < scale ? -1 : rest2 == scale ? 0 : 1;
    }
    if (t >= kPow10[9]) {
      ++x;
      continue;
    }
    if (t < kPow10[8]) {
      --x;
      continue;
    }
    auto n = static_cast<std::uint32_t>(t);
    if (cmp > 0 || (cmp == 0 && (n & 1) != 0)) ++n;
    if (n == 1'000'000'000u) {
      n = 100'000'000u;
      ++x;
    }
    *out = {n, x};
    return true;
  }
}

// Tiny magnitudes: the C library's "%.8E" gives the same nine digits.
Digits9 digits9_libc(float magnitude) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.8E", static_cast<double>(magnitude));
  std::uint32_t n = static_cast<std::uint32_t>(buf[0] - '0');
  for (int i = 2; i < 10; ++i) n = n * 10 + static_cast<std::uint32_t>(buf[i] - '0');
  const char* p = buf + 11;  // after "d.ddddddddE"
  const bool neg = *p++ == '-';
  int x = 0;
  while (*p >= '0' && *p <= '9') x = x * 10 + (*p++ - '0');
  return {n, neg ? -x : x};
}

}  // namespace

std::size_t edit_list_float(char* out, float value) {
  const Decoded v = decode(value);
  char* p = out;
  *p++ = ' ';
  if (!v.finite) {
    *p++ = v.negative ? '-' : ' ';
    std::memcpy(p, v.nan ? "NAN" : "INF", 3);
    return static_cast<std::size_t>(p + 3 - out);
  }
  if (v.m == 0) {
    std::memcpy(p, " 0.", 3);
    return static_cast<std::size_t>(p + 3 - out);
  }
  *p++ = v.negative ? '-' : ' ';
  Digits9 g{};
  if (!digits9_exact(v, &g)) g = digits9_libc(std::bit_cast<float>(std::bit_cast<std::uint32_t>(value) & 0x7FFFFFFFu));

  // The digits without trailing zeros.
  char digits[9];
  put_digits(digits + 9, std::uint64_t{g.n}, 9);
  int nd = 9;
  while (nd > 1 && digits[nd - 1] == '0') --nd;

  if (g.x >= -4 && g.x < 9) {  // fixed notation
    if (g.x >= 0) {
      const int int_digits = g.x + 1;
      const int shown = nd > int_digits ? nd : int_digits;
      std::memcpy(p, digits, static_cast<std::size_t>(int_digits));
      p += int_digits;
      *p++ = '.';
      std::memcpy(p, digits + int_digits, static_cast<std::size_t>(shown - int_digits));
      p += shown - int_digits;
    } else {
      *p++ = '0';
      *p++ = '.';
      for (int i = -1; i > g.x; --i) *p++ = '0';
      std::memcpy(p, digits, static_cast<std::size_t>(nd));
      p += nd;
    }
  } else {  // exponent notation: d.dddE+xx
    *p++ = digits[0];
    *p++ = '.';
    std::memcpy(p, digits + 1, static_cast<std::size_t>(nd - 1));
    p += nd - 1;
    *p++ = 'E';
    *p++ = g.x < 0 ? '-' : '+';
    const int ax = g.x < 0 ? -g.x : g.x;
    put_digits(p + 2, static_cast<std::uint64_t>(ax), 2);  // float exponents have two digits
    p += 2;
  }
  return static_cast<std::size_t>(p - out);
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
