// Free-form input of floats: each case reads k items, preset to a marker,
// and checks their bits, the status and what is left unread.  Every case
// runs on a memory source and on a file read in tiny blocks, so that each
// token, separator and line skip also meets block boundaries.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "recio/instream.hpp"
#include "recio/list_read.hpp"

namespace {

using recio::InStream;
using recio::list_read_result;
using recio::ReadStatus;

constexpr float bits(std::uint32_t b) { return std::bit_cast<float>(b); }
// The value every item holds before the read: a NaN no decimal can give.
constexpr float kOld = bits(0x7FC0FFEEu);
constexpr float kInf = std::numeric_limits<float>::infinity();

// A file holding `text`, positioned at its start, removed when closed.
class TempFile {
 public:
  explicit TempFile(std::string_view text) {
    char name[] = "/tmp/list_read_test.XXXXXX";
    fd_ = ::mkstemp(name);
    EXPECT_GE(fd_, 0);
    ::unlink(name);
    EXPECT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::lseek(fd_, 0, SEEK_SET);
  }
  ~TempFile() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::string drain(InStream& in) {
  std::string rest;
  for (int c; (c = in.get()) != InStream::kEof;) rest.push_back(static_cast<char>(c));
  return rest;
}

// The events of a traced read, as text, and the items its values gave.
struct Events final : recio::ReadTrace {
  std::string text;
  std::uint64_t assigned = 0;
  void value(std::uint64_t b, std::uint64_t e, std::size_t item, std::size_t copies) noexcept override {
    text += " v" + std::to_string(b) + "-" + std::to_string(e) + ":" + std::to_string(item) + "x" + std::to_string(copies);
    for (std::size_t j = item; j < item + copies && j < 64; ++j) assigned |= std::uint64_t{1} << j;
  }
  void repeat(std::uint64_t b, std::uint64_t e, std::size_t count) noexcept override {
    text += " r" + std::to_string(b) + "-" + std::to_string(e) + ":" + std::to_string(count);
  }
  void null(std::uint64_t at, std::size_t item, std::size_t copies) noexcept override {
    text += " n" + std::to_string(at) + ":" + std::to_string(item) + "x" + std::to_string(copies);
  }
  void slash(std::uint64_t at) noexcept override { text += " s" + std::to_string(at); }
  void rest(std::uint64_t b, std::uint64_t e) noexcept override {
    text += " e" + std::to_string(b) + "-" + std::to_string(e);
  }
  void failure(std::uint64_t at, ReadStatus st) noexcept override {
    text += " f" + std::to_string(at) + ":" +
            (st == ReadStatus::invalid_number ? "invalid" : st == ReadStatus::end_of_file ? "eof" : "other");
  }
};

struct Case {
  const char* name;
  std::string_view input;
  std::vector<float> expect;  // one per item; kOld: left unchanged, no bit
  ReadStatus status;
  std::string_view rest;      // unread after the read
};

const Case kCases[] = {
    // Separators.
    {"blanks_tabs_lines_commas", "1 2\t3\n4,5 , 6\n", {1, 2, 3, 4, 5, 6}, ReadStatus::ok, ""},
    // The last digit of the input, in blocks of 16 followed by the stale
    // digits of the block before, which no scanner may take in.
    {"digit_before_stale_digits", "1234567890123456 5", {bits(0x588C5AA8u), 5}, ReadStatus::ok, ""},
    {"leading_blank_lines", " \n\t\n  7\n", {7}, ReadStatus::ok, ""},
    {"comma_at_line_end_separates", "1,2,\n3\n", {1, 2, 3}, ReadStatus::ok, ""},
    {"comma_then_blank_then_comma", "1, ,3", {1, kOld, 3}, ReadStatus::ok, ""},
    // Null values.
    {"leading_comma_is_null", ",2", {kOld, 2}, ReadStatus::ok, ""},
    {"two_leading_commas", ",,3", {kOld, kOld, 3}, ReadStatus::ok, ""},
    {"double_comma", "1,,3\n", {1, kOld, 3}, ReadStatus::ok, ""},
    {"comma_across_lines", "1 ,\n, 3", {1, kOld, 3}, ReadStatus::ok, ""},
    {"null_last_item", "1,2,,\nnext\n", {1, 2, kOld}, ReadStatus::ok, "next\n"},
    // Slash.
    {"slash_ends_read", "1 2 / 9 9\n5\n", {1, 2, kOld, kOld}, ReadStatus::ok, "5\n"},
    {"slash_first", "/\n1", {kOld, kOld}, ReadStatus::ok, "1"},
    {"slash_after_value", "1/2\n", {1, kOld}, ReadStatus::ok, ""},
    // Repeat counts.
    {"repeat_value", "3*2.5 1", {2.5f, 2.5f, 2.5f, 1}, ReadStatus::ok, ""},
    {"repeat_signed_exponent_value", "2*-1.5e1", {-15, -15}, ReadStatus::ok, ""},
    {"repeat_leading_zero_count", "02*3", {3, 3}, ReadStatus::ok, ""},
    {"repeat_nulls", "2* 7", {kOld, kOld, 7}, ReadStatus::ok, ""},
    {"repeat_nulls_comma_separates", "2*,7", {kOld, kOld, 7}, ReadStatus::ok, ""},
    {"repeat_nulls_then_null", "2*,,7", {kOld, kOld, kOld, 7}, ReadStatus::ok, ""},
    {"repeat_nulls_at_end_of_input", "1 2*", {1, kOld, kOld}, ReadStatus::ok, ""},
    {"repeat_nulls_then_slash", "2*/ 4\n", {kOld, kOld, kOld}, ReadStatus::ok, ""},
    {"repeat_beyond_items", "5*1 9\nZ", {1, 1}, ReadStatus::ok, "Z"},
    {"repeat_count_saturates", "99999999999999999999999999*4\n", {4, 4}, ReadStatus::ok, ""},
    // Value syntax.
    {"exponent_forms", "1.5E3 1.5e+3 1.5D-3 1.5d3 1.5-3 1.5+3 -.5E1 5743 5. +.25",
     {1500, 1500, static_cast<float>(0.0015), 1500, static_cast<float>(0.0015), 1500, -5, 5743, 5,
      0.25f},
     ReadStatus::ok, ""},
    {"negative_zero", "-0 -0.0e5", {bits(0x80000000u), bits(0x80000000u)}, ReadStatus::ok, ""},
    {"float_limits", "3.4028235e38 3.4028236e38 1.4e-45 1e-46 -1e39",
     {bits(0x7F7FFFFFu), kInf, bits(0x00000001u), 0, -kInf}, ReadStatus::ok, ""},
    {"double_overflow_and_underflow", "1e400 -1e400 1e-400", {kInf, -kInf, 0}, ReadStatus::ok, ""},
    {"exponent_saturates", "1e999999999999 1e-99999999999 0e999999999999", {kInf, 0, 0},
     ReadStatus::ok, ""},
    {"exponent_past_int64", "1e99999999999999999999999 1e-99999999999999999999999 0e99999999999999999999999",
     {kInf, 0, 0}, ReadStatus::ok, ""},
    // Exponents whose digits, taken modulo 2^64, are 2^63: no negation of
    // the most negative integer on the way.
    {"exponent_of_2_to_the_63", "1e-9223372036854775808 1e9223372036854775808 1e-27670116110564327424",
     {0, kInf, 0}, ReadStatus::ok, ""},
    {"exponent_leading_zeros", "5e0000000000000000000000000000000000000001 5d-000000000000000000000000000000000001",
     {50, 0.5f}, ReadStatus::ok, ""},
    {"leading_zeros_not_significant", "0000000000000000000000000000000000000000000000000000000012.5",
     {12.5f}, ReadStatus::ok, ""},
    {"integer_digits_past_40_scale", "1000000000000000000000000000000000000000000000e-40", {1e5f},
     ReadStatus::ok, ""},
    // A decimal just above the midpoint of the floats 1 and 1+2^-23 whose
    // nearest double is that midpoint: through the double it ties to even.
    // Rounded straight to float it would give 0x3F800001.
    {"double_rounding_ties_to_even", "1.00000005960464477539062500001", {bits(0x3F800000u)},
     ReadStatus::ok, ""},
    {"clearly_above_midpoint", "1.00000006", {bits(0x3F800001u)}, ReadStatus::ok, ""},
    // 1 + 2^-24 + 2^-53 exactly (54 digits) and then a 1: all digits put it
    // above a double midpoint (float 0x3F800001); 40 digits put it below
    // (double 1+2^-24, a float midpoint, tying to 0x3F800000).
    {"digits_past_40_dropped", "1.000000059604644886412927462515654042363166809082031251",
     {bits(0x3F800000u)}, ReadStatus::ok, ""},
    {"digits_past_40_dropped_integer", "1000000059604644886412927462515654042363166809082031251E-54",
     {bits(0x3F800000u)}, ReadStatus::ok, ""},
    {"digits_past_40_after_leading_zeros",
     "0.00000000001000000059604644886412927462515654042363166809082031251e11",
     {bits(0x3F800000u)}, ReadStatus::ok, ""},
    // Only the next item looks at the byte after a value.
    {"cr_after_last_value", "1 2 3 4 5 6\r\n7\n", {1, 2, 3, 4, 5, 6}, ReadStatus::ok, "7\n"},
    {"junk_after_last_value", "1.5x rest\nnext", {1.5f}, ReadStatus::ok, "next"},
    {"value_ends_where_syntax_ends", "1.5.25 1-2-3", {1.5f, 0.25f, static_cast<float>(0.01), -3}, ReadStatus::ok, ""},
    // Failures.
    {"cr_between_values", "1\r\n2", {1, kOld}, ReadStatus::invalid_number, "\r\n2"},
    {"letter", "1 abc", {1, kOld}, ReadStatus::invalid_number, "abc"},
    {"quote", "'1'", {kOld}, ReadStatus::invalid_number, "'1'"},
    {"form_feed", "\f1", {kOld}, ReadStatus::invalid_number, "\f1"},
    {"sign_alone", "- 1", {kOld}, ReadStatus::invalid_number, " 1"},
    {"point_alone", ".", {kOld}, ReadStatus::invalid_number, ""},
    {"point_then_exponent", "-.e5", {kOld}, ReadStatus::invalid_number, "e5"},
    {"repeat_then_letter", "2*x", {kOld, kOld}, ReadStatus::invalid_number, "x"},
    {"repeat_then_cr", "2*\r\n", {kOld, kOld}, ReadStatus::invalid_number, "\r\n"},
    {"star_first", "*3", {kOld}, ReadStatus::bad_repetition, "*3"},
    {"zero_count", "0*3", {kOld}, ReadStatus::bad_repetition, "*3"},
    {"signed_count", "+2*3", {kOld}, ReadStatus::bad_repetition, "*3"},
    {"point_alone_then_star", ".*3", {kOld}, ReadStatus::bad_repetition, "*3"},
    {"exponent_without_digits_then_star", "2e*3", {kOld}, ReadStatus::bad_repetition, "*3"},
    // A count is digits alone: a number with a point or an exponent is a
    // value, and the '*' after it begins the next item, a repeat without a
    // count.  After the last item it is never looked at.
    {"real_then_star_last_item", "1 2 3 4 5 2.5*4\n7", {1, 2, 3, 4, 5, 2.5f}, ReadStatus::ok, "7"},
    {"point_then_star_last_item", "1.*4 x\n", {1}, ReadStatus::ok, ""},
    {"exponent_then_star_last_item", "1e2*4", {100}, ReadStatus::ok, ""},
    {"signed_real_then_star_last_item", "-2.5*3", {-2.5f}, ReadStatus::ok, ""},
    {"real_then_star_not_last", "2.5*4 1", {2.5f, kOld}, ReadStatus::bad_repetition, "*4 1"},
    {"point_then_star_not_last", "1.*4", {1, kOld}, ReadStatus::bad_repetition, "*4"},
    {"exponent_then_star_not_last", "1 1e2*4", {1, 100, kOld}, ReadStatus::bad_repetition, "*4"},
    {"repeated_real_then_star", "2*1.5*4", {1.5f, 1.5f, kOld}, ReadStatus::bad_repetition, "*4"},
    {"repeat_then_star", "2**", {kOld, kOld}, ReadStatus::bad_repetition, "*"},
    {"exponent_letter_alone", "1.5E", {kOld}, ReadStatus::exponent_field, ""},
    {"exponent_sign_alone", "1.5+ 3", {kOld}, ReadStatus::exponent_field, " 3"},
    {"exponent_letter_blank", "1.5E 3", {kOld}, ReadStatus::exponent_field, " 3"},
    {"exponent_letter_sign_letter", "1e+x", {kOld}, ReadStatus::exponent_field, "x"},
    {"repeat_bad_exponent", "2*1d", {kOld, kOld}, ReadStatus::exponent_field, ""},
    {"empty_input", "", {kOld}, ReadStatus::end_of_file, ""},
    {"too_few_values", "1 2\n", {1, 2, kOld}, ReadStatus::end_of_file, ""},
    {"trailing_comma_at_end", "1,\n", {1, kOld}, ReadStatus::end_of_file, ""},
    {"repeat_nulls_then_end", "1 2*", {1, kOld, kOld, kOld}, ReadStatus::end_of_file, ""},
};

struct Source {
  const char* name;
  std::size_t block;  // 0: memory
};
// Blocks of 16 bytes hold whole tokens, and the last one the stale bytes
// of the one before after its end.
constexpr Source kSources[] = {{"memory", 0}, {"file_block_1", 1}, {"file_block_5", 5}, {"file_block_16", 16}};

TEST(ListRead, Cases) {
  for (const Case& c : kCases) {
    for (const Source& s : kSources) {
      SCOPED_TRACE(std::string(c.name) + " on " + s.name);
      TempFile file(c.input);
      InStream mem(c.input);
      InStream fd(file.fd(), s.block);
      InStream& in = s.block == 0 ? mem : fd;

      std::vector<float> items(c.expect.size(), kOld);
      const recio::ListReadResult r = list_read_result(in, items);
      EXPECT_EQ(r.status, c.status);
      std::uint64_t mask = 0;
      for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(items[i]), std::bit_cast<std::uint32_t>(c.expect[i]))
            << "item " << i << ": " << items[i] << " expected " << c.expect[i];
        if (std::bit_cast<std::uint32_t>(c.expect[i]) != std::bit_cast<std::uint32_t>(kOld))
          mask |= std::uint64_t{1} << i;
      }
      EXPECT_EQ(r.assigned, mask);
      EXPECT_EQ(drain(in), c.rest);

      // The traced read reads the same, and its values are the items it
      // assigned.
      TempFile file2(c.input);
      InStream mem2(c.input);
      InStream fd2(file2.fd(), s.block);
      InStream& in2 = s.block == 0 ? mem2 : fd2;
      Events trace;
      std::vector<float> traced(c.expect.size(), kOld);
      const recio::ListReadResult t = recio::list_read_traced(in2, traced, trace);
      EXPECT_EQ(t.status, r.status);
      EXPECT_EQ(t.assigned, r.assigned);
      EXPECT_EQ(std::memcmp(traced.data(), items.data(), items.size() * sizeof(float)), 0);
      EXPECT_EQ(trace.assigned, r.assigned);
      EXPECT_EQ(drain(in2), c.rest);
    }
  }
}

// What a traced read tells, as offsets in the input, the same whatever
// the blocks: v begin-end item xcopies, r begin-end count, n at item
// xcopies, s at, e begin-end (the rest of the line), f at status.
TEST(ListRead, TracedEvents) {
  const struct {
    std::string_view input;
    std::size_t items;
    std::string_view events;
  } cases[] = {
      {"12 -3.5e2\n", 2, "v0-2:0x1 v3-9:1x1 e9-10"},
      {"1, ,3 2*4 3*, 7 ! rest\nnext\n", 9, "v0-1:0x1 n3:1x1 v4-5:2x1 r6-8:2 v8-9:3x2 r10-12:3 n12:5x3 v14-15:8x1 e15-23"},
      {"1 2*3 x", 4, "v0-1:0x1 r2-4:2 v4-5:1x2 f6:invalid"},
      {"1.5-3 / 9\n", 3, "v0-5:0x1 s6 e7-10"},
      {"9*1", 2, "r0-2:9 v2-3:0x2 e3-3"},
      {"1\r\n2", 2, "v0-1:0x1 f1:invalid"},
      {"1 2", 3, "v0-1:0x1 v2-3:1x1 f3:eof"},
  };
  for (const auto& c : cases) {
    for (const Source& s : kSources) {
      SCOPED_TRACE(std::string(c.input) + " on " + s.name);
      TempFile file(c.input);
      InStream mem(c.input);
      InStream fd(file.fd(), s.block);
      InStream& in = s.block == 0 ? mem : fd;
      Events trace;
      std::vector<float> items(c.items, kOld);
      recio::list_read_traced(in, items, trace);
      EXPECT_EQ(trace.text.substr(trace.text.empty() ? 0 : 1), c.events);
    }
  }
}

TEST(ListRead, SuccessiveReadsStartOnTheNextLine) {
  InStream in("1 2 3\n4 5\n\n6\n");
  float a[2], b[1], c[1];
  ASSERT_EQ(list_read_result(in, a).status, ReadStatus::ok);
  ASSERT_EQ(list_read_result(in, b).status, ReadStatus::ok);
  ASSERT_EQ(list_read_result(in, c).status, ReadStatus::ok);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[1], 2);
  EXPECT_EQ(b[0], 4);
  EXPECT_EQ(c[0], 6);
}

TEST(ListRead, NoItemsSkipsOneLine) {
  InStream in("1 2\n3\n");
  EXPECT_EQ(list_read_result(in, std::span<float>{}).status, ReadStatus::ok);
  EXPECT_EQ(drain(in), "3\n");
}

// A file of six numbers is read with one read(2): nothing past the line
// feed of the sixth is asked for.  On a non-blocking pipe with its writer
// still open, any further read would fail with EAGAIN.
TEST(ListRead, StopsAtTheLineFeedOfTheLastValue) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_NONBLOCK), 0);
  const std::string_view text = "5743 0.5\n1 2,3\n7.25\n";
  ASSERT_EQ(::write(p[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  InStream in(p[0]);
  float v[6];
  const recio::ListReadResult r = list_read_result(in, v);
  EXPECT_EQ(r.status, ReadStatus::ok);
  EXPECT_EQ(in.error(), 0);
  EXPECT_EQ(v[0], 5743);
  EXPECT_EQ(v[5], 7.25f);
  ::close(p[0]);
  ::close(p[1]);
}

// Lines much longer than the block: the value after a long run of blanks,
// the value split over a block boundary, and a long line skipped after the
// last value, in blocks of 16 bytes.
TEST(ListRead, LinesLongerThanTheBlock) {
  std::string text(1000, ' ');
  text += "12345.6875";                 // crosses a 16-byte boundary
  text.append(" 2 tail").append(5000, 'x').append("\n");
  text.append("\n").append(3000, '\t').append("-3.5e-1/").append(700, '9').append("\nlast\n");
  TempFile file(text);
  InStream in(file.fd(), 16);
  float a[2];
  const recio::ListReadResult r1 = list_read_result(in, a);
  EXPECT_EQ(r1.status, ReadStatus::ok);
  EXPECT_EQ(a[0], 12345.6875f);
  EXPECT_EQ(a[1], 2);
  float b[2] = {kOld, kOld};
  const recio::ListReadResult r2 = list_read_result(in, b);
  EXPECT_EQ(r2.status, ReadStatus::ok);
  EXPECT_EQ(r2.assigned, 1u);
  EXPECT_EQ(b[0], static_cast<float>(-0.35));
  EXPECT_EQ(drain(in), "last\n");
}

// A value of thousands of digits is read in constant memory, its 40 leading
// significant digits used.
TEST(ListRead, VeryLongValue) {
  const std::string text = std::string("0.").append(3000, '0').append("25").append(3000, '7').append("e3002");
  TempFile file(text);
  InStream in(file.fd(), 64);
  float v[1];
  EXPECT_EQ(list_read_result(in, v).status, ReadStatus::ok);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(v[0]), 0x41CE38E4u);  // 25.777777...
}

// A token of ten billion digits, far more than memory or disk could hold:
// a source makes up `prefix`, a run of '0' bytes and `suffix` as they are
// read.  Exponent and digit counts past 32 bits must stay exact, so that an
// exponent as long as the token balances its scale.
class ZeroRun final : public InStream::Source {
 public:
  ZeroRun(std::string_view prefix, std::uint64_t zeros, std::string_view suffix)
      : prefix_(prefix), zeros_(zeros), suffix_(suffix) {}

  ssize_t read(char* buf, std::size_t size) noexcept override {
    std::size_t n = 0;
    const auto take = [&](std::string_view& text) {
      const std::size_t k = std::min(size - n, text.size());
      std::memcpy(buf + n, text.data(), k);
      text.remove_prefix(k);
      n += k;
    };
    take(prefix_);
    const std::size_t z = static_cast<std::size_t>(std::min<std::uint64_t>(size - n, zeros_));
    std::memset(buf + n, '0', z);
    zeros_ -= z;
    n += z;
    if (zeros_ == 0) take(suffix_);
    return static_cast<ssize_t>(n);
  }

 private:
  std::string_view prefix_;
  std::uint64_t zeros_;
  std::string_view suffix_;
};

TEST(ListRead, TenBillionDigitToken) {
  constexpr std::uint64_t kZeros = 10'000'000'000;
  struct {
    const char* name;
    std::string_view prefix, suffix;
    float expect;
  } const cases[] = {
      {"zeros_after_the_point", "-0.", "485e10000000001 10\n", static_cast<float>(-4.85)},
      {"integer_digits_past_the_40th", "485", "e-10000000001 10\n", 48.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZeroRun source(c.prefix, kZeros, c.suffix);
    InStream in(source);
    float v[2] = {kOld, kOld};
    ASSERT_EQ(list_read_result(in, v).status, ReadStatus::ok);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(v[0]), std::bit_cast<std::uint32_t>(c.expect)) << v[0];
    EXPECT_EQ(v[1], 10);
  }
}

// The limits of the one-operation conversion: a usual value (at most 15
// digits, leading zeros included, an exponent of at most four digits, and
// a power of ten of at most 22 from the point and the exponent together,
// in a block that a blank or a control character ends) is read in the run
// of the block entry and converted with one multiplication or division;
// any other goes the general way.  Each case lies on one side of a limit,
// or is one that a conversion with a wrong limit or rounding gets wrong
// (named after that fault).
struct PlainCase {
  const char* name;
  std::string_view token;
  std::uint32_t bits;
};

const PlainCase kPlainCases[] = {
    {"nineteen_digits_with_leading_zeros", "0.000000000000000001", 0x219392EFu},
    {"twenty_digits_with_leading_zeros", "0.0000000000000000001", 0x1FEC1E4Au},
    {"fifteen_digits", "123456789012345", 0x56E0910Cu},
    {"sixteen_digits", "1234567890123456", 0x588C5AA8u},
    {"nineteen_digits_above_2p53", "1234567890123456789", 0x5D891088u},
    {"twenty_digits", "12345678901234567890", 0x5F2B54AAu},
    {"mantissa_2p53", "9007199254740992", 0x5A000000u},
    {"mantissa_2p53_plus_1", "9007199254740993", 0x5A000000u},
    {"mantissa_2p53_smallest_power", "9007199254740992e-22", 0x3571C901u},
    {"power_22", "1e22", 0x64078678u},
    {"power_23", "1e23", 0x65A96816u},
    {"power_minus_22", "1e-22", 0x1AF1C901u},
    {"power_minus_23", "1e-23", 0x19416D9Au},
    {"four_exponent_digits", "3e0022", 0x64CB49B4u},
    {"five_exponent_digits", "3e00022", 0x64CB49B4u},
    {"negative_zero", "-0.0e5", 0x80000000u},
    {"signed_d_exponent", "-2.5d-3", 0xBB23D70Au},
    {"sign_alone_exponent", "7.25+1", 0x42910000u},
    {"ties_to_even_down", "16777217", 0x4B800000u},
    {"ties_to_even_up", "16777219", 0x4B800002u},
    // Faults of a fast path: digits or exponent digits taken past what
    // their integers hold (2^64 + 1, 2^32 + 1) wrap to 1.
    {"mantissa_wrapping_64_bits", "18446744073709551617", 0x5F800000u},
    {"exponent_wrapping_32_bits", "1e4294967297", 0x7F800000u},
    // The mantissa taken past 2^53 (its conversion
    // to double then rounds too), with 17 and with 19 digits.
    {"rounded_mantissa_17_digits", "1.0000002980232239", 0x3F800002u},
    {"rounded_mantissa_19_digits", "1.000000059604644887", 0x3F800001u},
    // The powers of ten taken past 10^22, which is the last exact double.
    {"inexact_power_minus_23", "5960473359323260e-23", 0x3380000Cu},
    {"inexact_power_23", "106317225184968e23", 0x7CFFF30Du},
    // A division by 10^k made a multiplication by the double nearest 10^-k.
    {"reciprocal_power_16", "0.5000049769878387", 0x3F000054u},
    {"reciprocal_power_22", "4768373003116722e-22", 0x35000002u},
    // The decimal rounded straight to float instead of through the double.
    {"straight_to_float_point", "0.5000000298023224", 0x3F000000u},
    {"straight_to_float_power_5", "5901550904625364e5", 0x61FFF060u},
    {"straight_to_float_power_22", "8505032199713697e22", 0x7E7FF062u},
    // The limits of the usual values, which the reader converts in one
    // operation as it goes: fifteen digits, leading zeros included, and the
    // power of ten that the point and the exponent make together.
    {"fifteen_digits_power_7", "123456789012345e7", 0x6285DA24u},
    {"fifteen_digits_point_power_minus_7", "1.23456789012345e-7", 0x34048F8Bu},
    {"fifteen_digits_leading_zeros", "0.00000000000001", 0x283424DCu},
    {"sixteen_digits_leading_zeros", "0.000000000000001", 0x26901D7Du},
    {"seven_digits_point_seven", "1234567.1234567", 0x4996B439u},
    {"scale_minus_22_by_point", "1.5e-21", 0x1CE2AC70u},
    {"scale_minus_23_by_point", "1.5e-22", 0x1B3556C0u},
    {"scale_22_with_point", "12.5e21", 0x64296816u},
    {"sign_alone_four_exponent_digits", "5.25-0007", 0x350CEDBAu},
    // Runs of eight digits and more, whole or cut by the point.
    {"eight_digits", "12345678", 0x4B3C614Eu},
    {"nine_digits", "123456789", 0x4CEB79A3u},
    {"eight_fraction_digits", "0.12345678", 0x3DFCD6E9u},
    {"two_words_of_digits", "1234567812345678", 0x588C5AA7u},
    {"eight_digit_runs_about_the_point", "12345678.12345678", 0x4B3C614Eu},
};

// A source that hands out `text` as read(2) would, in pieces as large as
// the stream asks for; then the end of input, or the failure
// `error_at_end` (an errno).
class TextSource final : public InStream::Source {
 public:
  explicit TextSource(std::string_view text, int error_at_end = 0) : text_(text), error_at_end_(error_at_end) {}
  ssize_t read(char* buf, std::size_t size) noexcept override {
    if (text_.empty() && error_at_end_ != 0) {
      errno = error_at_end_;
      return -1;
    }
    const std::size_t n = std::min(size, text_.size());
    std::memcpy(buf, text_.data(), n);
    text_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }

 private:
  std::string_view text_;
  int error_at_end_;
};

// Each token is read: followed by ",8" at the end of the input (the block
// ends with a digit, so every byte is checked against the end); followed
// by " 8\n" (the block ends with a line feed: no byte is); and alone at the
// end of the input.  Each from memory and in blocks of every size up to
// the text's, so that the token starts, ends and is cut at a block's end.
TEST(ListRead, PlainValueLimits) {
  struct Layout {
    const char* name;
    std::string_view before, after;
    bool second;  // an 8 follows the token
  };
  const Layout layouts[] = {
      {"digit_at_the_end", "", ",8", true},
      {"line_feed_at_the_end", "\t", " 8\n", true},
      {"token_at_the_end", " ", "", false},
  };
  for (const PlainCase& c : kPlainCases) {
    for (const Layout& l : layouts) {
      const std::string text = std::string(l.before).append(c.token).append(l.after);
      for (std::size_t block = 0; block <= text.size(); ++block) {
        SCOPED_TRACE(std::string(c.name) + ", " + l.name + ", block " + std::to_string(block));
        TextSource source(text);
        InStream mem(text);
        InStream blocks(source, block);
        InStream& in = block == 0 ? mem : blocks;
        float v[2] = {kOld, kOld};
        const recio::ListReadResult r = list_read_result(in, std::span<float>(v, l.second ? 2 : 1));
        ASSERT_EQ(r.status, ReadStatus::ok);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(v[0]), c.bits) << v[0];
        if (l.second) {
          EXPECT_EQ(v[1], 8);
        }
        EXPECT_EQ(drain(in), "");
      }
    }
  }
}

// Random decimals of up to 40 significant digits, in every written form,
// against the C library's correctly rounded strtod followed by the rounding
// to float.
TEST(ListRead, AgreesWithStrtodThroughDouble) {
  std::mt19937_64 rng(20240611);
  const auto digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + rng() % 10));
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    const int int_digits = static_cast<int>(rng() % 21);
    const int frac_digits = static_cast<int>(rng() % (41 - int_digits));
    std::string text = rng() % 2 ? "-" : "";
    text += digits(int_digits);
    if (frac_digits > 0 || int_digits == 0) text.append(".").append(digits(frac_digits == 0 ? 1 : frac_digits));
    const int exponent = static_cast<int>(rng() % 90) - 45;
    const char* const forms[] = {"e", "E", "d", "D", ""};
    const char* form = forms[rng() % 5];
    if (exponent != 0 || *form != '\0') {
      text += form;
      text += (exponent >= 0 && (*form == '\0' || rng() % 2)) ? "+" : "";
      text += std::to_string(exponent);
    }
    std::string c_text = text;
    for (char& ch : c_text)
      if (ch == 'd' || ch == 'D') ch = 'e';
    if (*form == '\0' && exponent != 0) c_text.insert(c_text.find_last_of("+-"), 1, 'e');
    const float expect = static_cast<float>(std::strtod(c_text.c_str(), nullptr));

    InStream in(text);
    float v[1] = {kOld};
    ASSERT_EQ(list_read_result(in, v).status, ReadStatus::ok) << text;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(v[0]), std::bit_cast<std::uint32_t>(expect))
        << text << " (" << c_text << ")";
  }
}

TEST(ListRead, ReadErrorCarriesErrno) {
  const int fd = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  InStream in(fd);
  float v[6];
  const recio::ListReadResult r = list_read_result(in, v);
  EXPECT_EQ(r.status, ReadStatus::read_error);
  EXPECT_EQ(r.sys_errno, EISDIR);
  ::close(fd);
}

// Every value read, and the read fails in the rest of the line (or in the
// byte after the last value): the read reports the failure, not success.
TEST(ListRead, ReadErrorAfterTheLastValue) {
  for (std::string_view text : {"1 2 ", "1 2 rest of the line", "1 2"}) {
    TextSource source(text, EIO);
    InStream in(source);
    float v[2] = {kOld, kOld};
    const recio::ListReadResult r = list_read_result(in, v);
    EXPECT_EQ(r.status, ReadStatus::read_error) << text;
    EXPECT_EQ(r.sys_errno, EIO) << text;
    EXPECT_EQ(v[0], 1.0f) << text;
    EXPECT_EQ(v[1], 2.0f) << text;
  }
  // Traced: the rest of the line once, then the failure.
  const struct {
    std::string_view text, events;
  } traced[] = {
      {"1 2 ", "v0-1:0x1 v2-3:1x1 e3-4 f4:other"},
      {"1 2 rest of the line", "v0-1:0x1 v2-3:1x1 e3-20 f20:other"},
      {"1 2", "v0-1:0x1 v2-3:1x1 e3-3 f3:other"},
  };
  for (const auto& c : traced) {
    TextSource source(c.text, EIO);
    InStream in(source);
    Events trace;
    float v[2] = {kOld, kOld};
    const recio::ListReadResult r = recio::list_read_traced(in, v, trace);
    EXPECT_EQ(r.status, ReadStatus::read_error) << c.text;
    EXPECT_EQ(trace.text.substr(1), c.events) << c.text;
  }
}

TEST(ListRead, FailureOfAFailedRead) {
  struct {
    ReadStatus status;
    int sys_errno;
    std::string message;
  } const table[] = {
      {ReadStatus::end_of_file, 0, "list in: end of file"},
      {ReadStatus::bad_repetition, 0, "bad repetition count: incomprehensible list input"},
      {ReadStatus::invalid_number, 0, "invalid number: incomprehensible list input"},
      {ReadStatus::exponent_field, 0, "exponent field: incomprehensible list input"},
      {ReadStatus::read_error, EIO, "list in: " + std::string(std::strerror(EIO))},
  };
  for (const auto& t : table) {
    recio::ListReadResult r{};
    r.status = t.status;
    r.sys_errno = t.sys_errno;
    EXPECT_EQ(recio::message_of(recio::failure_of(r)), t.message);
  }
  EXPECT_FALSE(recio::failure_of(recio::ListReadResult{}));
}

}  // namespace
