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

// The grammar of a number token, one for both ways of reading: [sign]
// digits [. [digits]] | [sign] . digits, then, after at least one mantissa
// digit, an exponent: a letter E, e, D or d with an optional sign, or a
// sign alone, then digits.  scan_number walks it over a cursor (the stream,
// or a pointer into a block that a byte no token holds ends) and stops at
// the first byte that does not fit, which it returns and does not consume.
// What it finds it hands to a Number, which keeps what its way of reading
// needs (scanning apart from converting): Token below, which keeps every
// significant digit there is room for and passes long runs over in bulk,
// and UsualNumber in the fast path, which accumulates the mantissa of a
// usual value and gives up on any other.  A Number's mantissa() says
// whether an exponent (exponent_part) may follow: there is a mantissa
// digit, and the Number has not given up.
// `c` is the byte at the cursor.
template <class Cursor, class Number>
[[gnu::always_inline]] inline int scan_number(Cursor& in, Number& t, int c) noexcept {
  if (!is_digit(c) && (c == '+' || c == '-')) [[unlikely]] {  // nearly always a digit comes first
    t.sign(c == '-');
    in.advance();
    c = in.peek();
  }
  c = t.integer(in, c);
  if (c == '.') {
    t.point();
    in.advance();
    c = t.fraction(in, in.peek());
  }
  if (!t.mantissa()) return c;
  if (c <= ' ') return c;  // the usual end: a blank, a control character or the end of input
  bool negative;
  if ((c | 0x20) == 'e' || (c | 0x20) == 'd') {
    in.advance();
    c = in.peek();
    negative = c == '-';
    if (negative || c == '+') {
      in.advance();
      c = in.peek();
    }
  } else if (c == '+' || c == '-') {
    negative = c == '-';
    in.advance();
    c = in.peek();
  } else {
    return c;
  }
  return t.exponent_part(in, c, negative);  // no digit at c: an exponent without digits
}

// A run length as a count, saturated.
inline std::int64_t counted(std::uint64_t n) noexcept {
  return n < static_cast<std::uint64_t>(kCountCap) ? static_cast<std::int64_t>(n) : kCountCap;
}

// One number token as the general way scans it: a real value, or a repeat
// count when a '*' follows it.  Scanning never fails; the caller decides
// what the token is and whether it is well formed.  Runs of leading zeros
// and of digits past the 40th significant one are passed over in bulk and
// only counted, so a token of any length costs no memory and little time.
struct Token {
  char digits[kMaxDigits];  // significant digits, leading zeros dropped
  int nd = 0;
  std::int64_t scale = 0;     // value = digits * 10^(scale +/- exponent)
  std::int64_t exponent = 0;  // both saturated at +/-kCountCap
  bool negative = false;
  bool exponent_negative = false;
  bool has_sign = false;
  bool has_point = false;
  bool has_exponent = false;
  bool has_mantissa = false;  // at least one mantissa digit
  bool exponent_ok = true;    // an exponent has at least one digit

  void sign(bool minus) noexcept {
    has_sign = true;
    negative = minus;
  }
  void point() noexcept { has_point = true; }
  bool mantissa() const noexcept { return has_mantissa; }
  int integer(InStream& in, int c) noexcept {
    if (c == '0') {  // leading zeros are not significant
      has_mantissa = true;
      in.advance();
      in.skip_zeros();
      c = in.peek();
    }
    for (; is_digit(c); in.advance(), c = in.peek()) {
      has_mantissa = true;
      if (nd == kMaxDigits) {  // each integer digit past the 40th is a power of ten
        scale = counted(in.skip_digits());
        return in.peek();
      }
      digits[nd++] = static_cast<char>(c);
    }
    return c;
  }
  int fraction(InStream& in, int c) noexcept {
    if (nd == 0 && c == '0') {  // each leading zero after the point lowers the scale
      has_mantissa = true;
      scale = -counted(in.skip_zeros());
      c = in.peek();
    }
    for (; is_digit(c); in.advance(), c = in.peek()) {
      has_mantissa = true;
      if (nd == kMaxDigits) {  // digits past the 40th are dropped
        in.skip_digits();
        return in.peek();
      }
      digits[nd++] = static_cast<char>(c);
      --scale;
    }
    return c;
  }
  int exponent_part(InStream& in, int c, bool minus) noexcept {
    has_exponent = true;
    exponent_negative = minus;
    if (!is_digit(c)) {
      exponent_ok = false;
      return c;
    }
    in.skip_zeros();
    for (c = in.peek(); is_digit(c); in.advance(), c = in.peek()) {
      if (exponent >= kCountCap / 10) {  // one more digit reaches the cap
        exponent = kCountCap;
        in.skip_digits();
        return in.peek();
      }
      exponent = exponent * 10 + (c - '0');
    }
    return c;
  }
};

inline void scan_token(InStream& in, Token& t) noexcept { scan_number(in, t, in.peek()); }

// A repeat count is an unsigned nonzero integer: no sign, point or exponent.
bool is_count(const Token& t) noexcept {
  return !t.has_sign && !t.has_point && !t.has_exponent && t.nd > 0;
}

// A token with a point or an exponent can be no count: before a '*' it is
// a complete real value when well formed, and the '*' belongs to the next
// item.
bool is_real_before_star(const Token& t) noexcept {
  return (t.has_point || t.has_exponent) && t.has_mantissa && t.exponent_ok;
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
  if (!t.has_mantissa) return ReadStatus::invalid_number;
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

// A cursor over a block whose last byte ends every token: no byte needs
// to be checked against the block's end.
struct BlockCursor {
  const char* q;
  int peek() const noexcept { return static_cast<unsigned char>(*q); }
  void advance() noexcept { ++q; }
};

// A usual value as scan_number finds it: a mantissa of up to fifteen
// digits (leading zeros included), an exponent of up to four and a power
// of ten within 10^-22 to 10^22 in all, which one multiplication or
// division by an exact power of ten converts (the mantissa is below 2^53).
// Gives up (usual false) on any other value, which the general way reads.
struct UsualNumber {
  std::uint64_t m = 0;
  std::ptrdiff_t digits = 0;
  std::ptrdiff_t scale = 0;
  bool usual = true;

  void sign(bool) noexcept {}  // the caller has the sign from the first byte
  void point() noexcept {}
  // The digits from c on into m; returns the byte after them.  Unsigned
  // throughout, so that a digit is one subtraction and one comparison.
  static int accumulate(BlockCursor& in, int c, std::uint64_t& m) noexcept {
    unsigned d = static_cast<unsigned>(c) - '0';
    // Two digits a step: one move of the cursor for both.  The byte after
    // a digit is in the block, whose last byte is no digit.
    while (d < 10u) {
      const unsigned d2 = static_cast<unsigned>(static_cast<unsigned char>(in.q[1])) - '0';
      m = m * 10 + d;
      if (d2 >= 10u) {
        in.advance();
        return static_cast<int>(d2 + '0');
      }
      m = m * 10 + d2;
      in.q += 2;
      d = static_cast<unsigned>(in.peek()) - '0';
    }
    return static_cast<int>(d + '0');
  }
  int integer(BlockCursor& in, int c) noexcept {
    const char* const first = in.q;
    c = accumulate(in, c, m);
    digits = in.q - first;
    return c;
  }
  int fraction(BlockCursor& in, int c) noexcept {
    const char* const first = in.q;
    c = accumulate(in, c, m);
    scale = first - in.q;
    digits -= scale;
    return c;
  }
  // Up to fifteen digits scale by at most 10^-15: only an exponent can
  // take the power of ten out of range.
  bool mantissa() noexcept {
    usual = static_cast<std::size_t>(digits - 1) < kUsualDigits;
    return usual;
  }
  int exponent_part(BlockCursor& in, int c, bool minus) noexcept {
    const char* const first = in.q;
    std::uint64_t x = 0;  // wraps past nineteen digits, which are refused
    c = accumulate(in, c, x);
    const std::ptrdiff_t n = in.q - first;
    usual = n != 0 && n <= kUsualExponentDigits;
    if (usual) [[likely]] {
      scale += minus ? -static_cast<std::ptrdiff_t>(x) : static_cast<std::ptrdiff_t>(x);
      usual = static_cast<std::size_t>(scale + 22) <= 44u;
    }
    return c;
  }
};

// The bytes that separate values, as a set of bits.
constexpr std::uint64_t kWhite = std::uint64_t{1} << ' ' | std::uint64_t{1} << '\t' | std::uint64_t{1} << '\n';

// The run of usual values (UsualNumber) from p on, each after its
// separators, read into out, out + 1, ... before out_end while they last.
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
// Always in line (clang keeps it apart otherwise): its loop is the read of
// nearly every value, and its listener calls then vanish for NoListener.
template <class Listener>
[[gnu::always_inline]] inline Run scan_usual_run(const char* p, const char* const e, float* out, float* const out_end,
                                                 bool after, const InStream& in, const float* const items,
                                                 Listener& listener) noexcept {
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
    // The value, by the grammar of scan_number, straight from the block.
    BlockCursor cursor{p};
    UsualNumber n;
    if (scan_number(cursor, n, static_cast<int>(c)) == '*' || !n.usual) break;
    const char* const q = cursor.q;
    const auto v = static_cast<double>(static_cast<std::int64_t>(n.m));
    const auto f = static_cast<float>(n.scale < 0 ? v / kPow10[-n.scale] : v * kPow10[n.scale]);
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

// The block entry: the run of usual values at the head of the block at
// hand, read into items i, i + 1, ... (i < items.size()) and consumed,
// when the block ends with a blank or a control character (see
// scan_usual_run); nothing is read at the end of input or in a block that
// could end inside a token.  `after` as for scan_usual_run.
struct BlockRun {
  std::size_t n;   // the items read
  bool after;      // as scan_usual_run leaves it (unchanged when none is read)
  bool block_end;  // the run stopped at the end of the block
};
template <class Listener>
[[gnu::always_inline]] inline BlockRun read_block_run(InStream& in, std::span<float> items, std::size_t i, bool after,
                                                      Listener& listener) noexcept {
  if (in.peek() == InStream::kEof) [[unlikely]]
    return {0, after, false};
  const char* const e = in.buffer_end();
  if (static_cast<unsigned char>(e[-1]) > ' ') [[unlikely]]
    return {0, after, false};
  float* const first = items.data() + i;
  const Run run =
      scan_usual_run(in.buffered(), e, first, items.data() + items.size(), after, in, items.data(), listener);
  in.consume_to(run.p);
  return {static_cast<std::size_t>(run.out - first), run.after, run.p == e};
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
    const BlockRun run = read_block_run(in, items, i, after_value, listener);
    after_value = run.after;
    res.assigned |= bit_range(i, i + run.n);
    i += run.n;
    if (i == k) break;
    if (run.block_end) continue;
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
  if (k == 0) [[unlikely]]
    return read_items(in, items, 0, false, ListReadResult{}, listener);
  const BlockRun run = read_block_run(in, items, 0, false, listener);
  ListReadResult res;
  res.assigned = bit_range(0, run.n);
  if (run.n != k) [[unlikely]]
    return read_items(in, items, run.n, run.after, res, listener);
  skip_rest(in, listener);
  if (in.error() == 0) [[likely]]
    return res;
  // The rest of the line is read: the read failed after the last value.
  res.status = ReadStatus::read_error;
  res.sys_errno = in.error();
  listener.failure(in.offset(), res.status);
  return res;
}

}  // namespace

ListReadResult list_read_result(InStream& in, std::span<float> items) {
  NoListener none;
  return read_list(in, items, none);
}

ListReadResult list_read_traced(InStream& in, std::span<float> items, ReadTrace& trace) {
  return read_list(in, items, trace);
}

Failure failure_of(const ListReadResult& r) {
  switch (r.status) {
    case ReadStatus::ok:
      break;
    case ReadStatus::end_of_file:
      return {FailureTag::list_in, FailureReason::end_of_file};
    case ReadStatus::bad_repetition:
      return {FailureTag::bad_repetition, FailureReason::incomprehensible};
    case ReadStatus::invalid_number:
      return {FailureTag::invalid_number, FailureReason::incomprehensible};
    case ReadStatus::exponent_field:
      return {FailureTag::exponent_field, FailureReason::incomprehensible};
    case ReadStatus::read_error:
      return {FailureTag::list_in, FailureReason::system, r.sys_errno};
  }
  return {};
}

}  // namespace recio
