// The short path of the Fw.d editor, for a d known when compiling: here so
// that a caller that knows w as well (a compiled format) gets it expanded
// for both.  The rare cases go out of line, to edit.cpp.
//
// |value| = m / 2^k with m < 2^24 and k from 1 to 63 for |value| from
// 2^-40 up; below, subnormals and zero included, N is 0 whatever the value.
// N = round(m * 10^D / 2^k) is split into the integer part and the D
// fraction digits by one 64 x 64 bit product with
// c = ceil(2^64 / 10^D) = (2^64 + delta) / 10^D:
//   N * c = I * 2^64 + F * 2^64 / 10^D + eps,  eps = N * delta / 10^D,
// so the high half is I and the low half the fraction F / 10^D in 64-bit
// fixed point, too large by eps.  Each multiplication of the fraction by
// 100 (or 10) brings the next two digits (or one) into the high half and
// multiplies eps by 100 (10); the digits are right as long as
// eps < 2^64 / 10^D, that is N * delta < 2^64.  That holds for every N of
// this path for D <= 6, and for |value| below about 4e6, 2000 and 63 for
// D = 7, 8, 9; larger values take the general path.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace recio {

inline constexpr int kMaxFixedDecimals = 9;

namespace detail {

__extension__ typedef unsigned __int128 u128;

// Out of line, in edit.cpp: the general path (a float of 2^23 or more,
// inf, nan, a field no wider than its decimals), and the rest of the short
// path for an integer part of several digits or no room for its one.
void edit_f_general(char* out, int w, int d, float value);
void edit_f_short_rest(char* out, int w, int d, std::uint32_t int_part, int minus, std::uint64_t frac);

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline void put_pair(char* p, std::uint32_t two_digits) {
  std::memcpy(p, kDigitPairs + 2 * std::size_t{two_digits}, 2);
}

constexpr std::uint64_t pow10_u64(int n) noexcept {
  std::uint64_t v = 1;
  while (n-- > 0) v *= 10;
  return v;
}

struct Reciprocal {
  std::uint64_t c;      // ceil(2^64 / 10^D)
  std::uint64_t limit;  // the largest N with N * (c * 10^D - 2^64) < 2^64
};

constexpr Reciprocal reciprocal(int d) noexcept {
  const u128 two64 = static_cast<u128>(1) << 64;
  const u128 scale = pow10_u64(d);
  const u128 c = (two64 + scale - 1) / scale;
  const u128 delta = c * scale - two64;
  return {static_cast<std::uint64_t>(c),
          delta == 0 ? ~std::uint64_t{0} : static_cast<std::uint64_t>((two64 - 1) / delta)};
}

// Blanks over the first min(w, 8) columns, where at most 8 are wanted: the
// rest of the field is written over them.
inline void blank_upto8(char* out, int w) {
  if (w >= 8) {
    std::memcpy(out, "        ", 8);
  } else if (w >= 4) {
    std::memcpy(out, "    ", 4);
    std::memcpy(out + w - 4, "    ", 4);
  } else {
    out[0] = ' ';  // a field this narrow has at most one blank
  }
}

// The d fraction digits of the fixed-point fraction `frac`, from `q` on.
inline void put_fraction(char* q, int d, std::uint64_t frac) {
  for (; d >= 2; d -= 2, q += 2) {
    const u128 y = static_cast<u128>(frac) * 100;
    put_pair(q, static_cast<std::uint32_t>(y >> 64));
    frac = static_cast<std::uint64_t>(y);
  }
  if (d != 0) *q = static_cast<char>('0' + static_cast<std::uint32_t>((static_cast<u128>(frac) * 10) >> 64));
}

// The same for D known: unrolled.
template <int D>
inline void put_fraction(char* q, std::uint64_t frac) {
  if constexpr (D >= 2) {
    const u128 y = static_cast<u128>(frac) * 100;
    put_pair(q, static_cast<std::uint32_t>(y >> 64));
    put_fraction<D - 2>(q + 2, static_cast<std::uint64_t>(y));
  } else if constexpr (D == 1) {
    *q = static_cast<char>('0' + static_cast<std::uint32_t>((static_cast<u128>(frac) * 10) >> 64));
  }
}

// Fw.D of the float with these bits: the short path for a finite value
// below 2^23 in magnitude, D <= 9 decimals and w > D.
template <int D>
inline void edit_f_short(char* out, int w, std::uint32_t bits) {
  static_assert(D >= 0 && D <= kMaxFixedDecimals);
  const std::uint32_t biased = (bits >> 23) & 0xFFu;
  if (w <= D) [[unlikely]]
    return edit_f_general(out, w, D, std::bit_cast<float>(bits));
  std::uint64_t n = 0;  // below 2^-40, zero included, N is 0
  if (biased - 87u < 63u) [[likely]] {
    const int k = 150 - static_cast<int>(biased);  // 1 to 63
    // N = m * 10^D / 2^k rounded, ties to even: p < 2^24 * 10^9 < 2^54,
    // so adding half a unit less one, plus one when the truncated N is
    // odd, stays below 2^63.
    const std::uint64_t p = std::uint64_t{(bits & 0x7FFFFFu) | 0x800000u} * pow10_u64(D);
    n = (p + ((std::uint64_t{1} << (k - 1)) - 1) + ((p >> k) & 1)) >> k;
  } else if (biased >= 150) {
    return edit_f_general(out, w, D, std::bit_cast<float>(bits));
  }

  std::uint32_t int_part = 0;  // at most 2^23, as |value| < 2^23
  std::uint64_t frac = 0;
  if constexpr (D == 0) {
    int_part = static_cast<std::uint32_t>(n);
  } else {
    constexpr Reciprocal r = reciprocal(D);
    if constexpr (r.limit < pow10_u64(D) << 23) {
      if (n > r.limit) [[unlikely]]
        return edit_f_general(out, w, D, std::bit_cast<float>(bits));
    }
    const u128 y = static_cast<u128>(n) * r.c;
    int_part = static_cast<std::uint32_t>(y >> 64);
    frac = static_cast<std::uint64_t>(y);
  }

  const int minus = static_cast<int>(bits >> 31) & (n != 0 ? 1 : 0);
  // The usual shape: blanks (at most 8), the sign, one digit, the point.
  const int blanks = w - D - 2 - minus;
  if (int_part >= 10 || static_cast<unsigned>(blanks) > 8) [[unlikely]]
    return edit_f_short_rest(out, w, D, int_part, minus, frac);
  if (blanks != 0) blank_upto8(out, w);
  char* point = out + w - D - 1;
  if (minus != 0) point[-2] = '-';
  point[-1] = static_cast<char>('0' + int_part);
  *point = '.';
  put_fraction<D>(point + 1, frac);
}

}  // namespace detail
}  // namespace recio
