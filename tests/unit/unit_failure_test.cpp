// The unit operations that return their failure instead of ending the run:
// each failure's tag and reason are those the failure report prints.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "recio/failure.hpp"
#include "recio/unit.hpp"

namespace {

using recio::Failure;

std::string text_of(const Failure& f) {
  return recio::message_of(f);
}

TEST(Failure, EachOperationReturnsItsReport) {
  const struct {
    const char* what;
    std::function<Failure()> operation;
    const char* text;
  } cases[] = {
      {"missing file", [] { return recio::try_open_old(95, "/nonexistent/fit.dat"); },
       "open: No such file or directory"},
      {"directory", [] { return recio::try_open_old(95, "/"); }, "open: Is a directory"},
      {"NUL inside the name", [] { return recio::try_open_old(95, std::string_view("a\0b", 3)); },
       "open: No such file or directory"},
      {"unit out of range", [] { return recio::try_open_old(100, "x"); }, "open: unit number out of range"},
      {"close out of range", [] { return recio::try_close_unit(-1); }, "close: unit number out of range"},
      {"read of an unconnected unit",
       [] {
         Failure f;
         EXPECT_EQ(recio::try_input_of(96, f), nullptr);
         return f;
       },
       "list in: unit not connected"},
      {"read of standard output",
       [] {
         Failure f;
         EXPECT_EQ(recio::try_input_of(recio::kStdoutUnit, f), nullptr);
         return f;
       },
       "list in: unit not connected for reading"},
      {"write to standard input", [] { return recio::try_write_bytes(recio::kStdinUnit, "x"); },
       "write: unit not connected for writing"},
      {"write to an unconnected unit", [] { return recio::try_write_bytes(97, "x"); }, "write: unit not connected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Failure f = c.operation();
    ASSERT_TRUE(f);
    EXPECT_EQ(text_of(f), c.text);
  }
}

// After a failed open the unit is free, and an open that succeeds gives a
// stream to read.
TEST(Failure, GoesOnAfterAFailure) {
  EXPECT_TRUE(recio::try_open_old(95, "/nonexistent/fit.dat"));
  EXPECT_FALSE(recio::try_open_old(95, "/dev/null"));
  Failure f;
  recio::InStream* const in = recio::try_input_of(95, f);
  ASSERT_NE(in, nullptr);
  EXPECT_FALSE(f);
  EXPECT_EQ(in->peek(), recio::InStream::kEof);
  EXPECT_FALSE(recio::try_close_unit(95));
  EXPECT_EQ(recio::try_input_of(95, f), nullptr);
}

// A failed open leaves the unit unconnected and unnamed: nothing of the
// caller's name, gone once the call returns, stays in the unit table for a
// later report on the unit.
TEST(Failure, AFailedOpenKeepsNoName) {
  const struct {
    const char* what;
    std::size_t length;  // of the name: 'a's, then "/x" and two blanks
    const char* text;
  } cases[] = {
      {"name too long", PATH_MAX + 10, "open: File name too long"},
      {"missing file", 20, "open: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(recio::try_open_old(95, "/dev/null"));  // named before
    {
      const std::string name = "/nonexistent/" + std::string(c.length, 'a') + "/x  ";
      const Failure f = recio::try_open_old(95, name);
      ASSERT_TRUE(f);
      EXPECT_EQ(text_of(f), c.text);
    }
    EXPECT_EQ(recio::unit_state(95).name, "");
    Failure f;
    EXPECT_EQ(recio::try_input_of(95, f), nullptr);
    EXPECT_EQ(text_of(f), "list in: unit not connected");
  }
  {
    const std::string name("a\0b", 3);
    EXPECT_TRUE(recio::try_open_old(95, name));
  }
  EXPECT_EQ(recio::unit_state(95).name, "");
}

// The fatal open still names the unit by the file it failed to open,
// without the name's trailing blanks.
TEST(Failure, TheFatalOpenReportNamesTheFile) {
  const std::string name = "/nonexistent/" + std::string(PATH_MAX, 'a');
  EXPECT_EXIT(recio::open_old(95, name + "   "), testing::ExitedWithCode(1),
              "^open: File name too long\napparent state: unit 95 named /nonexistent/a+\n");
  EXPECT_EXIT(recio::open_old(95, "/nonexistent/fit.dat "), testing::ExitedWithCode(1),
              "^open: No such file or directory\napparent state: unit 95 named /nonexistent/fit.dat\n");
  EXPECT_EXIT(recio::open_old(100, "x"), testing::ExitedWithCode(1),
              "^open: unit number out of range\napparent state: unit 100 \\(unnamed\\)\n");
}

}  // namespace
