#include "recio/list_read.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "recio/failure_text.hpp"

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
  p = std::to_chars(p, text + sizeof text - 1, e).ptr;
  *p = '\0';
  // The C library's conversion rounds to nearest, to an infinity above the
  // range and to a denormal or zero below it.  The text has no decimal
  // point, so the locale plays no part.  (Not std::from_chars: in a static
  // program that one brings start-up and exit work of its own.)
  return std::strtod(text, nullptr);
}

// The decimal's magnitude rounded to the nearest double, then that to the
// nearest float.  Going through double is deliberate: a decimal just past
// the midpoint of two floats may round to a double that is the midpoint,
// which then rounds to the float with the even significand.
float to_float(double magnitude, bool negative) noexcept {
  const float f = static_cast<float>(magnitude);
  return negative ? -f : f;
}

// The fast path.  Nearly every number of a fit-result file is a handful of
// digits with a point and perhaps a short exponent, inside a block that a
// line feed ends.  scan_usual_run reads such values one after the other,
// with their separators, straight from the block, and converts each with
// one correctly rounded operation.  Any other item, and any item of a
// block that could end inside a token, is left to scan_token and
// to_double above, from its first byte.

constexpr std::size_t kUsualDigits = 15;         // every such mantissa is an exact double
constexpr std::ptrdiff_t kUsualExponentDigits = 4;

inline bool starts_value(int c) noexcept {
  return is_digit(c) || c == '+' || c == '-' || c == '.';
}

// The bytes that separate values, as a set of bits.
constexpr std::uint64_t kWhite = std::uint64_t{1} << ' ' | std::uint64_t{1} << '\t' | std::uint64_t{1} << '\n';

// The run of usual values from p on, each after its separators, read into
// out, out + 1, ... before out_end while they last: a mantissa of up to
// fifteen digits (leading zeros included), an exponent of up to four and a
// power of ten within 10^-22 to 10^22 in all, which one multiplication or
// division by an exact power of ten converts (the mantissa is below 2^53).
// In a block whose last byte is a blank or a control character, which ends
// every token, so that no byte needs to be checked against its end e but
// the separators'.  Stops at the end of the block or before any other item,
// after its separators; `after` tells whether the last item ended with a
// value and no comma has come since, before and after the run.  p < e.
// The listener hears each value read, as the item out - items, by the
// offsets in `in` of its bytes.
struct Run {
  const char* p;
  float* out;
  bool after;
};
template <class Listener>
inline Run scan_usual_run(const char* p, const char* const e, float* out, float* const out_end, bool after,
                          const InStream& in, const float* const items, Listener& listener) noexcept {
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
    // The mantissa: the integer digits, then those after a point.  Nearly
    // always the first byte is a digit, which starts the integer loop.
    const char* q = p;
    unsigned d = c - '0';
    if (d >= 10u && (c == '-' || c == '+')) [[unlikely]]
      d = byte(++q) - '0';
    std::uint64_t m = 0;
    const char* const integer = q;
    for (; d < 10u; d = byte(++q) - '0') m = m * 10 + d;
    std::ptrdiff_t digits = q - integer;
    std::ptrdiff_t scale = 0;
    if (d == static_cast<unsigned>('.' - '0')) {
      const char* const fraction = ++q;
      for (d = byte(q) - '0'; d < 10u; d = byte(++q) - '0') m = m * 10 + d;
      scale = fraction - q;
      digits -= scale;
    }
    if (static_cast<std::size_t>(digits - 1) >= kUsualDigits) break;
    // Up to fifteen digits scale by at most 10^-15: only an exponent can
    // take the power of ten out of range.
    if (unsigned t = d + '0'; t > ' ') {  // an exponent, or another end
      if ((t | 0x20) == 'e' || (t | 0x20) == 'd' || t == '+' || t == '-') {
        if (t != '+' && t != '-') t = byte(++q);
        const bool negative = t == '-';
        if (negative || t == '+') ++q;
        const char* const exponent = q;
        unsigned x = 0;  // wraps past nine digits, which are refused
        for (unsigned e_digit; (e_digit = byte(q) - '0') < 10u; ++q) x = x * 10 + e_digit;
        if (q == exponent || q - exponent > kUsualExponentDigits) break;
        scale += negative ? -static_cast<std::ptrdiff_t>(x) : static_cast<std::ptrdiff_t>(x);
        if (static_cast<std::size_t>(scale + 22) > 44u) break;
        t = byte(q);
      }
      if (t == '*') break;
    }
    const auto v = static_cast<double>(static_cast<std::int64_t>(m));
    const auto f = static_cast<float>(scale < 0 ? v / kPow10[-scale] : v * kPow10[scale]);
    listener.value(in.offset_of(p), in.offset_of(q), static_cast<std::size_t>(out - items), 1);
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

// The rest of the line after the read, told to the listener.
template <class Listener>
inline void skip_rest(InStream& in, Listener& listener) noexcept {
  const std::uint64_t begin = in.offset();
  in.skip_line();
  listener.rest(begin, in.offset());
}

// The read from item i on, the items before it assigned as `res` says;
// `after_value` as for scan_usual_run.  Every item the general way, with
// runs of usual values taken in bulk where they come.
template <class Listener>
[[gnu::noinline]] ListReadResult read_items(InStream& in, std::span<float> items, std::size_t i, bool after_value,
                                            ListReadResult res, Listener& listener) {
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
    listener.failure(in.offset(), res.status);
    return res;
  };

  while (i < k) {
    // The usual values in the block, one after the other; the general way
    // for any other item, in a block that could end inside a token, and at
    // the end of input.
    if (in.peek() != InStream::kEof) [[likely]] {
      const char* const e = in.buffer_end();
      if (static_cast<unsigned char>(e[-1]) <= ' ') [[likely]] {
        const Run run =
            scan_usual_run(in.buffered(), e, items.data() + i, items.data() + k, after_value, in, items.data(), listener);
        in.consume_to(run.p);
        after_value = run.after;
        const auto n = static_cast<std::size_t>(run.out - (items.data() + i));
        res.assigned |= bit_range(i, i + n);
        i += n;
        if (i == k) break;
        if (run.p == e) continue;
      }
    }
    int c = in.skip_white();
    if (c == ',') {
      if (!after_value) {  // a null value
        listener.null(in.offset(), i, 1);
        ++i;
      }
      in.advance();
      after_value = false;
      continue;
    }
    if (c == '/') {
      listener.slash(in.offset());
      in.advance();
      break;
    }
    if (!starts_value(c)) return fail(no_value(c));

    const std::uint64_t begin = in.offset();
    Token t;
    scan_token(in, t);
    if (in.peek() != '*' || is_real_before_star(t)) {
      if (const ReadStatus s = check_real(t); s != ReadStatus::ok) return fail(s);
      listener.value(begin, in.offset(), i, 1);
      assign(i, i + 1, to_float(to_double(t), t.negative));
      ++i;
      after_value = true;
      continue;
    }

    if (!is_count(t)) return fail(ReadStatus::bad_repetition);
    in.advance();
    const std::size_t r = count_value(t);
    listener.repeat(begin, in.offset(), r);
    const std::size_t n = std::min(r, k - i);
    after_value = true;
    c = in.peek();
    if (ends_null_repeat(c)) {
      listener.null(in.offset(), i, n);
      i += n;
      continue;
    }
    if (!starts_value(c)) return fail(no_value(c));
    const std::uint64_t value_begin = in.offset();
    Token v;
    scan_token(in, v);
    if (const ReadStatus s = check_real(v); s != ReadStatus::ok) return fail(s);
    listener.value(value_begin, in.offset(), i, n);
    assign(i, i + n, to_float(to_double(v), v.negative));
    i += n;
  }
  skip_rest(in, listener);
  if (in.error() != 0) return fail(ReadStatus::read_error);
  return res;
}

// Nearly every read: all its values are usual ones in the block at hand,
// read in one run, and the line ends after the last.
template <class Listener>
[[gnu::always_inline]] inline ListReadResult read_list(InStream& in, std::span<float> items, Listener& listener) {
  const std::size_t k = items.size();
  if (k != 0 && in.peek() != InStream::kEof) [[likely]] {
    const char* const e = in.buffer_end();
    if (static_cast<unsigned char>(e[-1]) <= ' ') [[likely]] {
      const Run run = scan_usual_run(in.buffered(), e, items.data(), items.data() + k, false, in, items.data(), listener);
      in.consume_to(run.p);
      const auto n = static_cast<std::size_t>(run.out - items.data());
      ListReadResult res;
      res.assigned = bit_range(0, n);
      if (n == k) [[likely]] {
        skip_rest(in, listener);
        if (in.error() == 0) [[likely]]
          return res;
      }
      return read_items(in, items, n, run.after, res, listener);
    }
  }
  return read_items(in, items, 0, false, ListReadResult{}, listener);
}

}  // namespace

ListReadResult list_read_result(InStream& in, std::span<float> items) {
  NoListener none;
  return read_list(in, items, none);
}

ListReadResult list_read_traced(InStream& in, std::span<float> items, ReadTrace& trace) {
  return read_list(in, items, trace);
}

FailureText describe(ReadStatus status) {
  switch (status) {
    case ReadStatus::ok:
      break;
    case ReadStatus::end_of_file:
      return {text::kListIn, text::kEndOfFile};
    case ReadStatus::bad_repetition:
      return {text::kBadRepetition, text::kIncomprehensible};
    case ReadStatus::invalid_number:
      return {text::kInvalidNumber, text::kIncomprehensible};
    case ReadStatus::exponent_field:
      return {text::kExponentField, text::kIncomprehensible};
    case ReadStatus::read_error:
      return {text::kListIn, nullptr};
  }
  return {"", nullptr};
}

}  // namespace recio
