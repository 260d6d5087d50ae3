#include "recio/list_read.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace recio {

namespace {

constexpr int kMaxDigits = 40;  // significant digits used of a value
// The exponent and the count of digits that scale a value are exact below
// this and saturate at it: far above the length of any file, and small
// enough that their sum cannot overflow.
constexpr std::int64_t kCountCap = 1'000'000'000'000'000'000;
// Only the combined decimal exponent handed to the conversion is clamped,
// to this: with at most 40 digits the value is infinite or zero long before.
constexpr std::int64_t kScaleClamp = 100'000;

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

inline bool is_digit(int c) noexcept { return static_cast<unsigned>(c - '0') < 10u; }

// One number token as scanned: a real value, or a repeat count when a '*'
// follows it.  Scanning never fails; the caller decides what the token is
// and whether it is well formed.
struct Token {
  char digits[kMaxDigits];  // significant digits, leading zeros dropped
  int nd = 0;
  std::int64_t scale = 0;     // value = digits * 10^(scale +/- exponent)
  std::int64_t exponent = 0;  // both saturated at +/-kCountCap
  bool negative = false;
  bool exponent_negative = false;
  bool sign = false;
  bool point = false;
  bool has_exponent = false;
  bool mantissa = false;     // at least one mantissa digit
  bool exponent_ok = true;   // an exponent has at least one digit
};

// A run length as a count, saturated.
inline std::int64_t counted(std::uint64_t n) noexcept {
  return n < static_cast<std::uint64_t>(kCountCap) ? static_cast<std::int64_t>(n) : kCountCap;
}

// Scans [sign] digits [. [digits]] | [sign] . digits, then an exponent: a
// letter E, e, D or d with an optional sign, or a sign alone, then digits.
// Stops at the first byte that does not fit; that byte is not consumed.
// Runs of leading zeros and of digits past the 40th significant one are
// passed over in bulk and only counted, so a token of any length costs no
// memory and little time.
void scan_token(InStream& in, Token& t) noexcept {
  int c = in.peek();
  if (c == '+' || c == '-') {
    t.sign = true;
    t.negative = c == '-';
    in.advance();
    c = in.peek();
  }
  if (c == '0') {  // leading zeros are not significant
    t.mantissa = true;
    in.advance();
    in.skip_zeros();
    c = in.peek();
  }
  for (; is_digit(c); in.advance(), c = in.peek()) {
    t.mantissa = true;
    if (t.nd == kMaxDigits) {  // each integer digit past the 40th is a power of ten
      t.scale = counted(in.skip_digits());
      c = in.peek();
      break;
    }
    t.digits[t.nd++] = static_cast<char>(c);
  }
  if (c == '.') {
    t.point = true;
    in.advance();
    c = in.peek();
    if (t.nd == 0 && c == '0') {  // each leading zero after the point lowers the scale
      t.mantissa = true;
      t.scale = -counted(in.skip_zeros());
      c = in.peek();
    }
    for (; is_digit(c); in.advance(), c = in.peek()) {
      t.mantissa = true;
      if (t.nd == kMaxDigits) {  // digits past the 40th are dropped
        in.skip_digits();
        c = in.peek();
        break;
      }
      t.digits[t.nd++] = static_cast<char>(c);
      --t.scale;
    }
  }
  if (!t.mantissa) return;
  if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    t.has_exponent = true;
    in.advance();
    c = in.peek();
    if (c == '+' || c == '-') {
      t.exponent_negative = c == '-';
      in.advance();
      c = in.peek();
    }
  } else if (c == '+' || c == '-') {
    t.has_exponent = true;
    t.exponent_negative = c == '-';
    in.advance();
    c = in.peek();
  } else {
    return;
  }
  if (!is_digit(c)) {
    t.exponent_ok = false;
    return;
  }
  in.skip_zeros();
  for (c = in.peek(); is_digit(c); in.advance(), c = in.peek()) {
    if (t.exponent >= kCountCap / 10) {  // one more digit reaches the cap
      t.exponent = kCountCap;
      in.skip_digits();
      return;
    }
    t.exponent = t.exponent * 10 + (c - '0');
  }
}

// A repeat count is an unsigned nonzero integer: no sign, point or exponent.
bool is_count(const Token& t) noexcept {
  return !t.sign && !t.point && !t.has_exponent && t.nd > 0;
}

// A token with a point or an exponent can be no count: before a '*' it is
// a complete real value when well formed, and the '*' belongs to the next
// item.
bool is_real_before_star(const Token& t) noexcept {
  return (t.point || t.has_exponent) && t.mantissa && t.exponent_ok;
}

// The count's value, saturated.
std::size_t count_value(const Token& t) noexcept {
  if (t.nd + t.scale > 18) return std::numeric_limits<std::size_t>::max();
  std::uint64_t v = 0;
  for (int i = 0; i < t.nd; ++i) v = v * 10 + static_cast<unsigned>(t.digits[i] - '0');
  for (std::int64_t i = 0; i < t.scale; ++i) v *= 10;
  return static_cast<std::size_t>(v);
}

// Why a token is no real value, or ok.
ReadStatus check_real(const Token& t) noexcept {
  if (!t.mantissa) return ReadStatus::invalid_number;
  if (!t.exponent_ok) return ReadStatus::exponent_field;
  return ReadStatus::ok;
}

// The magnitude of a real token rounded to the nearest double.
double to_double(const Token& t) noexcept {
  if (t.nd == 0) return 0.0;
  const std::int64_t e = std::clamp(
      t.scale + (t.exponent_negative ? -t.exponent : t.exponent), -kScaleClamp, kScaleClamp);
  // Up to 15 digits and a power of ten up to 22 are exact doubles, so one
  // correctly rounded multiplication or division gives the nearest double.
  if (t.nd <= 15 && e >= -22 && e <= 22) {
    std::int64_t m = 0;
    for (int i = 0; i < t.nd; ++i) m = m * 10 + (t.digits[i] - '0');
    const double d = static_cast<double>(m);
    return e < 0 ? d / kPow10[-e] : d * kPow10[e];
  }
  char text[kMaxDigits + 24];
  std::memcpy(text, t.digits, static_cast<std::size_t>(t.nd));
  char* p = text + t.nd;
  *p++ = 'e';
  p = std::to_chars(p, text + sizeof text, e).ptr;
  double d = 0.0;
  // Out of range means the rounded value is infinite or zero; with at most
  // 40 digits the exponent's sign tells which.
  if (std::from_chars(text, p, d).ec == std::errc::result_out_of_range)
    d = e > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return d;
}

// The decimal's magnitude rounded to the nearest double, then that to the
// nearest float.  Going through double is deliberate: a decimal just past
// the midpoint of two floats may round to a double that is the midpoint,
// which then rounds to the float with the even significand.
float to_float(double magnitude, bool negative) noexcept {
  const float f = static_cast<float>(magnitude);
  return negative ? -f : f;
}

// The fast paths.  Nearly every number of a fit-result file is a handful of
// digits with a point and perhaps a short exponent, all inside the current
// block.  Such a token is scanned straight from the block and converted
// with one correctly rounded operation: the usual ones, one after the
// other with their separators, by scan_usual_run; the rest of them, one at
// a time, by scan_plain.  Any other token, and any that one operation
// would not convert exactly, is left to scan_token and to_double above,
// from its first byte.

// A plain token: value = mantissa * 10^exponent.
struct PlainDecimal {
  std::uint64_t mantissa = 0;
  int exponent = 0;
  bool negative = false;
};

constexpr std::size_t kPlainDigits = 19;  // every such mantissa fits 64 bits
constexpr std::ptrdiff_t kPlainExponentDigits = 4;

// Eight bytes at a time, the same on every host: a word holds the bytes
// [q, q + 8) in the order of the text, q[0] in its lowest byte, whatever
// the host's byte order, so that the bit tricks below see the same word
// everywhere.
namespace word {

constexpr std::uint64_t kOnes = 0x0101010101010101u;

inline std::uint64_t load(const char* q) noexcept {
  std::uint64_t w;
  std::memcpy(&w, q, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// 0x80 in each byte of w that is not an ASCII digit, 0 in the others.
// Exact for every byte: the sums are taken of the low seven bits, so no
// carry runs from one byte into the next.
constexpr std::uint64_t non_digits(std::uint64_t w) noexcept {
  const std::uint64_t low = w & (kOnes * 0x7F);
  return ((low + kOnes * (0x80 - ':')) | ~(low + kOnes * (0x80 - '0')) | w) & (kOnes * 0x80);
}

// The number that the eight digit values (0 to 9) of u spell, its lowest
// byte the most significant digit.
constexpr std::uint64_t eight_digits(std::uint64_t u) noexcept {
  u = u * 10 + (u >> 8);  // pairs of digits, in bytes 0, 2, 4 and 6
  constexpr std::uint64_t kPairs = 0x000000FF000000FFu;
  return ((u & kPairs) * (100 + (std::uint64_t{1000000} << 32)) +
          ((u >> 16) & kPairs) * (1 + (std::uint64_t{10000} << 32))) >>
         32;
}

// The digit values of a word, junk where a byte is no digit.
constexpr std::uint64_t digit_values(std::uint64_t w) noexcept { return w & (kOnes * 0x0F); }

}  // namespace word

// Scans the token at p as scan_token would when it is plain: at most 19
// digits, leading zeros included, its exponent (if any) with one to four
// digits, and the byte that ends it inside [p, e) and no '*'.  Returns the
// end of the token, or null for any other: one that reaches e (it may go on
// in the next block), a longer one, a repeat count or a value before a
// '*', and every malformed one, or no token at all.  p < e, and words of
// 8 bytes may be loaded at any position up to `loads`: p <= loads, loads
// <= e + InStream::kLoadPad - 8 (bytes past e are looked at, but a token
// that reaches e is refused whatever they are).
//
// kBounded: whether every byte must be checked against e.  Where the last
// byte of [p, e) is a control character or a blank, which no token holds
// (nearly always: a line feed ends the block), every token ends before it
// and no byte needs the check.
template <bool kBounded>
const char* scan_plain(const char* p, const char* const e, const char* const loads, PlainDecimal& d) noexcept {
  const auto byte = [](const char* q) -> unsigned { return static_cast<unsigned char>(*q); };
  const auto inside = [e](const char* q) { return !kBounded || q < e; };
  // The digits from q on, added to n (which wraps past 19 digits); returns
  // their end.  Eight at a time while a word of eight digits lies ahead.
  const auto digits = [&](const char* q, std::uint64_t& n) {
    for (std::uint64_t w; q <= loads && word::non_digits(w = word::load(q)) == 0; q += 8)
      n = n * 100'000'000 + word::eight_digits(word::digit_values(w));
    for (unsigned digit; inside(q) && (digit = byte(q) - '0') < 10u; ++q) n = n * 10 + digit;
    return q;
  };
  if (byte(p) == '-' || byte(p) == '+') {
    d.negative = byte(p) == '-';
    ++p;
  }
  const char* const integer = p;
  p = digits(p, d.mantissa);
  std::ptrdiff_t count = p - integer;
  std::ptrdiff_t fraction_digits = 0;
  if (inside(p) && byte(p) == '.') {
    const char* const fraction = ++p;
    p = digits(p, d.mantissa);
    fraction_digits = p - fraction;
    count += fraction_digits;
  }
  // No digit, or more than kPlainDigits.
  if (static_cast<std::size_t>(count - 1) >= kPlainDigits || !inside(p)) return nullptr;
  d.exponent = -static_cast<int>(fraction_digits);
  if (byte(p) <= ' ') return p;  // a blank or a line end, the usual end
  if (const unsigned c = byte(p); c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == '+' || c == '-') {
    if (c != '+' && c != '-') ++p;  // the letter
    bool negative = false;
    if (inside(p) && (byte(p) == '-' || byte(p) == '+')) {
      negative = byte(p) == '-';
      ++p;
    }
    const char* const start = p;
    std::uint64_t x = 0;
    for (unsigned digit; inside(p) && (digit = byte(p) - '0') < 10u; ++p) x = x * 10 + digit;
    if (p == start || p - start > kPlainExponentDigits || !inside(p)) return nullptr;
    d.exponent += negative ? -static_cast<int>(x) : static_cast<int>(x);
  }
  return byte(p) == '*' ? nullptr : p;
}

constexpr std::uint64_t kExactMantissa = std::uint64_t{1} << 53;

// The plain decimal's magnitude rounded to the nearest double, when one
// correctly rounded multiplication or division does it: the mantissa and
// the power of ten are then both exact doubles.  False otherwise.
bool to_double_exact(const PlainDecimal& d, double& out) noexcept {
  if (d.mantissa > kExactMantissa || d.exponent < -22 || d.exponent > 22) return false;
  const auto m = static_cast<double>(static_cast<std::int64_t>(d.mantissa));
  out = d.exponent < 0 ? m / kPow10[-d.exponent] : m * kPow10[d.exponent];
  return true;
}


inline bool starts_value(int c) noexcept {
  return is_digit(c) || c == '+' || c == '-' || c == '.';
}

// The bytes that separate values, as a set of bits.
constexpr std::uint64_t kWhite = std::uint64_t{1} << ' ' | std::uint64_t{1} << '\t' | std::uint64_t{1} << '\n';

// A plain value at p (see scan_plain) that one operation converts exactly:
// stored in `out` and its end returned; else null.
template <bool kBounded>
[[gnu::noinline]] const char* scan_plain_value(const char* p, const char* e, const char* loads, float& out) noexcept {
  PlainDecimal d;
  const char* const end = scan_plain<kBounded>(p, e, loads, d);
  double magnitude;
  if (end == nullptr || !to_double_exact(d, magnitude)) return nullptr;
  out = to_float(magnitude, d.negative);
  return end;
}


// The run of usual values from p on, each after its separators, read into
// out, out + 1, ... before out_end while they last: a mantissa of up to
// fifteen digits and an exponent of up to four, which one multiplication
// or division by an exact power of ten converts (the mantissa is below
// 2^53).  In a block whose last byte ends every token (see scan_plain),
// so that no byte needs to be checked against its end e but the
// separators.  Stops at the end of the block or before any other item,
// after its separators; `after` tells whether the last item ended with a
// value and no comma has come since, before and after the run.  p < e.
struct Run {
  const char* p;
  float* out;
  bool after;
};
[[gnu::noinline]] Run scan_usual_run(const char* p, const char* const e, float* out, float* const out_end,
                                     bool after) noexcept {
  const auto byte = [](const char* q) -> unsigned { return static_cast<unsigned char>(*q); };
  do {
    // Separators: blanks, tabs, line feeds and the one comma after a value.
    unsigned c = byte(p);
    for (;;) {
      if (c <= ' ') {
        if ((kWhite >> c & 1) == 0) break;
      } else if (c == ',') [[unlikely]] {
        if (!after) break;
        after = false;
      } else {
        break;
      }
      if (++p == e) return {p, out, after};
      c = byte(p);
    }
    const char* q = p + (c == '-' || c == '+');
    std::uint64_t m = 0;
    const char* const integer = q;
    for (unsigned d; (d = byte(q) - '0') < 10u; ++q) m = m * 10 + d;
    std::ptrdiff_t digits = q - integer;
    int scale = 0;
    if (byte(q) == '.') {
      const char* const fraction = ++q;
      for (unsigned d; (d = byte(q) - '0') < 10u; ++q) m = m * 10 + d;
      scale = static_cast<int>(fraction - q);
      digits -= scale;
    }
    if (static_cast<std::size_t>(digits - 1) >= 15) break;
    if (unsigned t = byte(q); t > ' ') {  // an exponent, or another end
      if ((t | 0x20) == 'e' || (t | 0x20) == 'd' || t == '+' || t == '-') {
        if (t != '+' && t != '-') t = byte(++q);
        const bool negative = t == '-';
        if (negative || t == '+') ++q;
        const char* const exponent = q;
        unsigned x = 0;  // wraps past nine digits, which are refused
        for (unsigned d; (d = byte(q) - '0') < 10u; ++q) x = x * 10 + d;
        if (q == exponent || q - exponent > kPlainExponentDigits) break;
        scale += negative ? -static_cast<int>(x) : static_cast<int>(x);
        t = byte(q);
      }
      if (t == '*') break;
    }
    if (static_cast<unsigned>(scale + 22) > 44u) break;
    const auto d = static_cast<double>(static_cast<std::int64_t>(m));
    const auto f = static_cast<float>(scale < 0 ? d / kPow10[-scale] : d * kPow10[scale]);
    *out++ = c == '-' ? -f : f;
    p = q;
    after = true;
  } while (out != out_end);
  return {p, out, after};
}

// Bits from..to-1 of an assigned mask, those below kMaxListItems.
constexpr std::uint64_t bit_range(std::size_t from, std::size_t to) noexcept {
  const auto below = [](std::size_t i) {
    return i >= kMaxListItems ? ~std::uint64_t{0} : (std::uint64_t{1} << i) - 1;
  };
  return below(to) & ~below(from);
}

// What a byte that cannot begin a value reports.
ReadStatus no_value(int c) noexcept {
  if (c == InStream::kEof) return ReadStatus::end_of_file;
  return c == '*' ? ReadStatus::bad_repetition : ReadStatus::invalid_number;
}

// A byte after "r*" that makes it r null values.
inline bool ends_null_repeat(int c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == ',' || c == '/' || c == InStream::kEof;
}

}  // namespace

ListReadResult list_read_result(InStream& in, std::span<float> items) {
  ListReadResult res;
  const std::size_t k = items.size();
  // Marks items [from, to) as given the value v.
  const auto assign = [&](std::size_t from, std::size_t to, float v) {
    for (std::size_t j = from; j < to; ++j) items[j] = v;
    res.assigned |= bit_range(from, to);
  };
  const auto fail = [&](ReadStatus s) {
    // A byte that is missing because read(2) failed reports that failure.
    if (in.error() != 0) {
      res.status = ReadStatus::read_error;
      res.sys_errno = in.error();
    } else {
      res.status = s;
    }
    return res;
  };

  std::size_t i = 0;
  bool after_value = false;  // the last item ended with a value, no comma since
  while (i < k) {
    // Plain values in the block, one after the other; the general way for
    // any other item, and at the end of input.
    if (in.peek() != InStream::kEof) [[likely]] {
      const char* const e = in.buffer_end();
      const bool bounded = static_cast<unsigned char>(e[-1]) > ' ';
      if (!bounded) {
        const Run run = scan_usual_run(in.buffered(), e, items.data() + i, items.data() + k, after_value);
        in.consume_to(run.p);
        after_value = run.after;
        const auto n = static_cast<std::size_t>(run.out - (items.data() + i));
        res.assigned |= bit_range(i, i + n);
        i += n;
        if (i == k) break;
        if (run.p == e) continue;
      }
      // Any other plain value.
      const char* const p = in.buffered();
      // Words may be loaded up to here (a position before p when none may).
      const char* const loads = e + static_cast<std::ptrdiff_t>(in.load_pad()) - 8;
      float v;
      if (const char* const end = bounded ? scan_plain_value<true>(p, e, loads, v) : scan_plain_value<false>(p, e, loads, v)) {
        in.consume_to(end);
        assign(i, i + 1, v);
        ++i;
        after_value = true;
        continue;
      }
    }
    int c = in.skip_white();
    if (c == ',') {
      in.advance();
      if (!after_value) ++i;  // a null value
      after_value = false;
      continue;
    }
    if (c == '/') {
      in.advance();
      break;
    }
    if (!starts_value(c)) return fail(no_value(c));

    Token t;
    scan_token(in, t);
    if (in.peek() != '*' || is_real_before_star(t)) {
      if (const ReadStatus s = check_real(t); s != ReadStatus::ok) return fail(s);
      assign(i, i + 1, to_float(to_double(t), t.negative));
      ++i;
      after_value = true;
      continue;
    }

    if (!is_count(t)) return fail(ReadStatus::bad_repetition);
    in.advance();
    const std::size_t n = std::min(count_value(t), k - i);
    after_value = true;
    c = in.peek();
    if (ends_null_repeat(c)) {
      i += n;
      continue;
    }
    if (!starts_value(c)) return fail(no_value(c));
    Token v;
    scan_token(in, v);
    if (const ReadStatus s = check_real(v); s != ReadStatus::ok) return fail(s);
    assign(i, i + n, to_float(to_double(v), v.negative));
    i += n;
  }
  in.skip_line();
  if (in.error() != 0) return fail(ReadStatus::read_error);
  return res;
}

FailureText describe(ReadStatus status) {
  switch (status) {
    case ReadStatus::ok:
      break;
    case ReadStatus::end_of_file:
      return {"list in", "end of file"};
    case ReadStatus::bad_repetition:
      return {"bad repetition count", "incomprehensible list input"};
    case ReadStatus::invalid_number:
      return {"invalid number", "incomprehensible list input"};
    case ReadStatus::exponent_field:
      return {"exponent field", "incomprehensible list input"};
    case ReadStatus::read_error:
      return {"list in", nullptr};
  }
  return {"", nullptr};
}

}  // namespace recio
