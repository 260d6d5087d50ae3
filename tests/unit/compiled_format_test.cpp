// Formatted writes compiled for their format and items: the same bytes and
// errors as the interpreter, which is the referee here.
#include "recio/compiled_format.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "systab/formats.hpp"
#include "xprates/formats.hpp"

namespace {

using recio::Format;
using recio::Item;
using recio::RenderError;

// The formats of the programs, as they write with them.
using systab::kSourceRow;
using systab::kSysRow;
using systab::kValueRow;
using xprates::kFragLine;
using xprates::kRateLine;
using xprates::kRow;

// Texts, skips, A fields, groups and reversion.
constexpr auto kTrailing = Format::compile("(F4.1,' end',2X)");
constexpr auto kTwoTexts = Format::compile("('a',F4.1,'b',1X,F4.1,'c')");
constexpr auto kReverts = Format::compile("(1X,F4.1,2(' &',F4.1))");
constexpr auto kApostrophes = Format::compile("('''',A,'''',' it''s')");
constexpr auto kA3 = Format::compile("(A3,';')");
constexpr auto kSkipThenA = Format::compile("(3X,A2,2X,A,';')");
constexpr auto kNested = Format::compile("(2(1X,2(F3.0)),';')");
constexpr auto kLoops = Format::compile("('<',F4.1,70(' &',F3.0))");  // too long to unroll
constexpr auto kManyDecimals = Format::compile("(F14.12)");
constexpr auto kNoData = Format::compile("('abc')");

// A text longer than a format joins, kept as written in the source (with
// its doubled apostrophes); and one longer than a compiled write holds.
template <std::size_t kRepeats>
constexpr auto long_text_format() {
  constexpr std::string_view head = "(1X,'", piece = "it''s ", tail = "',F4.1)";
  std::array<char, head.size() + kRepeats * piece.size() + tail.size()> s{};
  std::size_t n = 0;
  for (char c : head) s[n++] = c;
  for (std::size_t r = 0; r < kRepeats; ++r)
    for (char c : piece) s[n++] = c;
  for (char c : tail) s[n++] = c;
  return s;
}
constexpr auto kQuotedSource = long_text_format<60>();
constexpr auto kQuoted = Format::compile({kQuotedSource.data(), kQuotedSource.size()});
constexpr auto kTooMuchTextSource = long_text_format<120>();
constexpr auto kTooMuchText = Format::compile({kTooMuchTextSource.data(), kTooMuchTextSource.size()});

// The compiled write of `items` under kF against the interpreter's: the
// same bytes and error, no bytes in a room one byte short of them, and,
// where the compiled write does not hand over to the interpreter (which
// checks for the room of a quoted text as written), all in a room of just
// their size.
template <const Format& kF, class... T>
void expect_as_interpreted(const T&... items) {
  const std::vector<Item> list{Item(items)...};
  std::string want;
  const RenderError error = recio::render_formatted(kF, list, want);
  SCOPED_TRACE(std::string(kF.source().substr(0, 60)) + " with " + std::to_string(list.size()) + " items");

  constexpr bool kCompiled = recio::detail::kPlan<kF, recio::detail::item_type<T>()...>.covered;
  std::vector<char> room(want.size() + (kCompiled ? 0 : kF.source().size()));
  const recio::Rendered r = recio::render_compiled<kF>(std::span(room), items...);
  ASSERT_NE(r.end, nullptr);
  EXPECT_EQ(std::string_view(room.data(), static_cast<std::size_t>(r.end - room.data())), want);
  EXPECT_EQ(r.error, error);

  std::vector<char> short_room(want.size() - 1);
  EXPECT_EQ(recio::render_compiled<kF>(std::span(short_room), items...).end, nullptr);
}

TEST(CompiledFormat, WritesWhatTheInterpreterWrites) {
  expect_as_interpreted<kRow>();
  expect_as_interpreted<kRow>(0.8883f, 1.0134f);
  expect_as_interpreted<kRow>(0.8883f, 1.0134f, 0.5f, -0.25f, 12.0f, 123.0f);
  expect_as_interpreted<kRow>(1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f, 9.f, -1e-9f, 1e30f);
  expect_as_interpreted<kRateLine>(0.8883f, 1.0134f, -0.25f);
  expect_as_interpreted<kFragLine>(0.8883f, 12.5f, -0.0f);
  expect_as_interpreted<kValueRow>(1.0f, -2.5f, 0.123456789f, 99.5f, -9.25f, 0.0000005f);
  expect_as_interpreted<kSourceRow>("d0 ", 3.4f, 8.5f, 4.2f, 4.0f, 3.0f, 2.2f, 2.5f);
  expect_as_interpreted<kSourceRow>("d0 ", 3.4f, 8.5f, 4.2f, 4.0f, 3.0f, 2.2f, 2.5f, "  \\\\");
  expect_as_interpreted<kSourceRow>("d0 ", 3.4f);
  expect_as_interpreted<kSysRow>(5.6f, 13.9f, 6.4f, 6.1f, 4.8f, 3.7f, 5.9f);
  expect_as_interpreted<kTrailing>(1.0f);
  expect_as_interpreted<kTwoTexts>(1.0f);
  expect_as_interpreted<kTwoTexts>(1.0f, 2.0f, 3.0f);
  expect_as_interpreted<kReverts>(1.f, 2.f, 3.f, 4.f, 5.f);
  expect_as_interpreted<kApostrophes>("q");
  expect_as_interpreted<kA3>("d0");
  expect_as_interpreted<kA3>("abcdef");
  expect_as_interpreted<kA3>("");
  expect_as_interpreted<kSkipThenA>("abc", "xy ");
  expect_as_interpreted<kNested>(1.f, 2.f, 3.f, 4.f, 5.f);
  expect_as_interpreted<kLoops>(0.f, 1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f, 9.f, 0.f, 1.f, 2.f, 3.f, 4.f, 5.f, 6.f,
                                7.f, 8.f, 9.f, 0.f, 1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f, 9.f, 0.f, 1.f, 2.f, 3.f,
                                4.f, 5.f, 6.f, 7.f, 8.f, 9.f, 0.f, 1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f, 9.f, 0.f,
                                1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f, 9.f, 0.f, 1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f,
                                8.f, 9.f, 0.f, 1.f, 2.f);
  expect_as_interpreted<kManyDecimals>(0.1f);
  expect_as_interpreted<kQuoted>(1.f);
  expect_as_interpreted<kQuoted>(1.f, 2.f);  // the text twice: more than a compiled write holds
  expect_as_interpreted<kTooMuchText>(1.f);
}

// The failures are the interpreter's: the record so far, ended, and the error.
TEST(CompiledFormat, Errors) {
  expect_as_interpreted<kRow>(1.f, "abc");
  expect_as_interpreted<kA3>(1.f);
  expect_as_interpreted<kNoData>(1.f);
}

}  // namespace
