// Format strings: parsing, and rendering records against items.
#include "recio/format.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using recio::Format;
using recio::FormatError;
using recio::Item;
using recio::OpKind;
using recio::RenderError;

constexpr auto kRow = Format::compile("(9(1X,F8.5))");

TEST(FormatCompile, GroupsAndReversion) {
  ASSERT_EQ(kRow.ops().size(), 4u);
  EXPECT_EQ(kRow.ops()[0].kind, OpKind::group_open);
  EXPECT_EQ(kRow.ops()[0].rep, 9);
  EXPECT_EQ(kRow.ops()[0].a, 3);
  EXPECT_EQ(kRow.ops()[3].kind, OpKind::group_close);
  EXPECT_EQ(kRow.reversion(), 0u);
  EXPECT_TRUE(kRow.has_data_edit());
}

TEST(FormatParse, ReversionIsTheLastTopLevelGroup) {
  const struct {
    const char* src;
    std::size_t reversion;
  } cases[] = {
      {"(1X,F4.1,2(' &',F4.1))", 2},
      {"(2X,A3,' & ',F4.1,'(Q)',6(' &',F4.1),A10)", 5},
      {"(2(1X,3(F4.1)),1X,2(A))", 7},
      {"(F4.1,1X)", 0},
  };
  for (const auto& c : cases) {
    const auto p = Format::parse(c.src);
    ASSERT_EQ(p.error, FormatError::none) << c.src;
    EXPECT_EQ(p.format.reversion(), c.reversion) << c.src;
    EXPECT_EQ(p.format.ops()[c.reversion].kind, c.reversion ? OpKind::group_open : p.format.ops()[0].kind);
  }
}

std::string repeated(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

TEST(FormatParse, Errors) {
  const struct {
    std::string src;
    FormatError error;
    std::size_t where;
  } cases[] = {
      {"9(1X,F8.5)", FormatError::missing_parenthesis, 0},
      {"", FormatError::missing_parenthesis, 0},
      {"(9(1X,F8.5)", FormatError::missing_parenthesis, 11},
      {"(1X,F8.5))", FormatError::missing_parenthesis, 9},
      {"(F8.5", FormatError::missing_parenthesis, 5},
      {"(1X,Q4)", FormatError::bad_descriptor, 4},
      {"(F8)", FormatError::bad_descriptor, 1},
      {"(F.5)", FormatError::bad_descriptor, 1},
      {"(F8.)", FormatError::bad_descriptor, 1},
      {"(3)", FormatError::bad_descriptor, 1},
      {"(2'ab')", FormatError::bad_descriptor, 1},
      {"(0X)", FormatError::bad_count, 1},
      {"(0(F4.1))", FormatError::bad_count, 1},
      {"(A0)", FormatError::bad_count, 1},
      {"(F0.1)", FormatError::bad_count, 1},
      {"(F8.1001)", FormatError::bad_count, 1},
      {"(1001X)", FormatError::bad_count, 1},
      {"(1X,'abc)", FormatError::unterminated_text, 4},
      {"('it''s)", FormatError::unterminated_text, 1},
      {std::string("(").append(repeated("1X,", 65)).append(")"), FormatError::too_long, 193},
      // More nested groups than ops: must fail cleanly, not overrun the
      // table of open groups.
      {repeated("(", 70) + repeated(")", 70), FormatError::too_long, 65},
  };
  for (const auto& c : cases) {
    const auto p = Format::parse(c.src);
    EXPECT_EQ(p.error, c.error) << c.src;
    EXPECT_EQ(p.where, c.where) << c.src;
  }
  for (const char* good : {"()", " ( 1 X , F 8 . 5 ) ", "(f4.1,a,x)", "('''')", "(64(1X))"})
    EXPECT_EQ(Format::parse(good).error, FormatError::none) << good;
}

struct RenderCase {
  std::string format;
  std::vector<Item> items;
  std::string want;  // every record with its line feed: trailing blanks show
};

// Renders `items` under `src` with its groups unrolled and as loops, into
// a string and into rooms of every size up to twice the records' length,
// each followed by guard bytes.  Every way must give the same records and
// error, and leave the guard alone; a room that is too small must be
// reported as such, and twice the records' length must be enough.
std::string render(const std::string& src, const std::vector<Item>& items,
                   RenderError want_error = RenderError::none) {
  std::string first;
  for (const recio::Groups groups : {recio::Groups::unrolled_if_they_fit, recio::Groups::loops}) {
    SCOPED_TRACE(groups == recio::Groups::loops ? "groups as loops" : "groups unrolled");
    const auto p = Format::parse(src, groups);
    EXPECT_EQ(p.error, FormatError::none) << src;
    std::string out;
    EXPECT_EQ(recio::render_formatted(p.format, items, out), want_error) << src;
    if (groups == recio::Groups::unrolled_if_they_fit) first = out;
    EXPECT_EQ(out, first) << src;
    const std::string guard(32, '#');
    for (std::size_t size = 0; size <= 2 * out.size(); ++size) {
      std::string buffer = std::string(size, '\0') + guard;
      const recio::Rendered r = recio::render_formatted(p.format, items, {buffer.data(), size});
      EXPECT_EQ(buffer.substr(size), guard) << src << " writes past a room of " << size;
      if (r.end == nullptr) {
        EXPECT_LT(size, 2 * out.size()) << src << " does not fit in twice its length";
        continue;
      }
      EXPECT_EQ(buffer.substr(0, static_cast<std::size_t>(r.end - buffer.data())), out)
          << src << " in a room of " << size;
      EXPECT_EQ(r.error, want_error) << src << " in a room of " << size;
    }
  }
  return first;
}

void check_render_table(const std::vector<RenderCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(render(c.format, c.items), c.want) << c.format;
}

TEST(RenderFormatted, FormatsOfThePrograms) {
  check_render_table({
      {"(9(1X,F8.5))",
       {0.8883f, 1.0134f, 0.5f, -0.25f, 12.0f, 123.0f},
       "  0.88830  1.01340  0.50000 -0.25000 12.00000 ********\n"},
      {"(9(1X,F8.5))", {0.8883f, 1.0134f, 0.5f}, "  0.88830  1.01340  0.50000\n"},
      {"(9(1X,F8.5))", {0.8883f, 1.0134f}, "  0.88830  1.01340\n"},
      {"(3(1X,F6.4))", {0.8883f, 1.0134f, -0.25f}, " 0.8883 1.0134 -.2500\n"},
      {"(3(1X,F5.3))", {0.8883f, 12.5f, -0.0f}, " 0.888 ***** 0.000\n"},
      {"(6(2X,F9.6))",
       {1.0f, -2.5f, 0.123456789f, 99.5f, -9.25f, 0.0000005f},
       "   1.000000  -2.500000   0.123457  99.500000  -9.250000   0.000000\n"},
      {"(2X,A3,' & ',F4.1,'(Q)',6(' &',F4.1),A10)",
       {"d0 ", 3.4f, 8.5f, 4.2f, 4.0f, 3.0f, 2.2f, 2.5f},
       "  d0  &  3.4(Q) & 8.5 & 4.2 & 4.0 & 3.0 & 2.2 & 2.5\n"},
      {"(2X,'sys ','& ',F4.1,'(V)',6(' &',F4.1))",
       {5.6f, 13.9f, 6.4f, 6.1f, 4.8f, 3.7f, 5.9f},
       "  sys &  5.6(V) &13.9 & 6.4 & 6.1 & 4.8 & 3.7 & 5.9\n"},
  });
  EXPECT_EQ(render("(9(1X,F8.5))", {1.f, 2.f, 3.f, 4.f, 5.f, 6.f}).size(), 54u + 1u);
}

TEST(RenderFormatted, RunningOutOfItems) {
  check_render_table({
      // Text and X up to the next data descriptor; pending X stays unwritten.
      {"(F4.1,' end',2X)", {1.0f}, " 1.0 end\n"},
      {"('a',F4.1,'b',1X,F4.1,'c')", {1.0f}, "a 1.0b\n"},
      {"(1X,F4.1,5X)", {1.0f}, "  1.0\n"},
      {"(2X,'hi',F4.1)", {}, "  hi\n"},
      {"(F4.1)", {}, "\n"},
      {"(2X,A3,' & ',F4.1,'(Q)',6(' &',F4.1),A10)", {"d0 ", 3.4f}, "  d0  &  3.4(Q) &\n"},
  });
}

TEST(RenderFormatted, Reversion) {
  check_render_table({
      // Back to the last top-level group, its repeat count included.
      {"(1X,F4.1,2(' &',F4.1))", {1.f, 2.f, 3.f, 4.f, 5.f}, "  1.0 & 2.0 & 3.0\n & 4.0 & 5.0\n"},
      {"(1X,F4.1,2(' &',F4.1))", {1.f, 2.f, 3.f, 4.f}, "  1.0 & 2.0 & 3.0\n & 4.0 &\n"},
      // No group: back to the start.
      {"(F4.1)", {1.f, 2.f, 3.f}, " 1.0\n 2.0\n 3.0\n"},
      {"('<',F4.1,'>')", {1.f, 2.f}, "< 1.0>\n< 2.0>\n"},
      // Items exactly used up at the end: one record.
      {"(3(1X,F5.3))", {1.f, 2.f, 3.f}, " 1.000 2.000 3.000\n"},
      {"(3(1X,F5.3))", {1.f, 2.f, 3.f, 4.f}, " 1.000 2.000 3.000\n 4.000\n"},
  });
}

TEST(RenderFormatted, TextGroupsAndA) {
  check_render_table({
      {"('it''s',';')", {}, "it's;\n"},
      {"('''',A,'''')", {"q"}, "'q'\n"},
      {"(3X,'a')", {}, "   a\n"},
      {"(A3,';')", {"d0"}, " d0;\n"},
      {"(A3,';')", {"abcdef"}, "abc;\n"},
      {"(A,';')", {"xy "}, "xy ;\n"},
      {"(2A2,';')", {"a", "bcd"}, " abc;\n"},
      {"(2(1X,2(F3.0)),';')", {1.f, 2.f, 3.f, 4.f}, "  1. 2.  3. 4.;\n"},
      {"(2F4.1,';')", {1.f, 2.f}, " 1.0 2.0;\n"},
  });
}

// Texts and skips on either side of a group's bounds, which the compiled
// format joins into one piece where it unrolls the group.
TEST(RenderFormatted, TextAndSkipsAcrossGroupBounds) {
  check_render_table({
      {"(2(F3.0,1X),'|')", {1.f, 2.f}, " 1.  2. |\n"},
      {"(2(F3.0,1X),'|')", {1.f}, " 1.\n"},
      {"(2('a',F3.0,'b'))", {1.f, 2.f}, "a 1.ba 2.b\n"},
      {"(2('a',F3.0,'b'),'c')", {1.f, 2.f, 3.f}, "a 1.ba 2.bc\na 3.ba\n"},
      {"(1X,'',F3.0)", {}, " \n"},
      {"(1X,2('',F3.0))", {}, " \n"},
      // The text or skip before the group the format returns to is not
      // written again.
      {"('<',2(F3.0),'>')", {1.f, 2.f, 3.f}, "< 1. 2.>\n 3.\n"},
      {"(F3.0,2X,2(F3.0))", {1.f, 2.f, 3.f, 4.f}, " 1.   2. 3.\n 4.\n"},
  });
}

// Texts longer than a format keeps joined are copied from the source as
// they are written there, and a format too long to unroll keeps its groups
// as loops.
TEST(RenderFormatted, LongTextsAndLongFormats) {
  const std::string its = repeated("it''s ", 60);  // 300 characters as written
  const std::string ab = repeated("ab''", 50);
  const std::string its_text = repeated("it's ", 60);
  const std::string ab_text = repeated("ab'", 50);
  check_render_table({
      {"(1X,'" + its + "',2X,'x',F4.1,2('" + ab + "',F3.0))",
       {1.f, 2.f, 3.f, 4.f},
       " " + its_text + "  x 1.0" + ab_text + " 2." + ab_text + " 3.\n" + ab_text + " 4." + ab_text + "\n"},
  });

  std::vector<Item> items;
  std::string first = "< 0.0";
  for (int k = 0; k < 73; ++k) items.emplace_back(static_cast<float>(k % 10));
  for (int k = 1; k <= 70; ++k) first += " & " + std::to_string(k % 10) + ".";
  EXPECT_EQ(render("('<',F4.1,70(' &',F3.0))", items), first + "\n & 1. & 2. &\n");

  // Unrolling gives up on passes that write nothing, however many.
  EXPECT_EQ(Format::parse("(1000(1000(1000(''))),F4.1)").error, FormatError::none);
  EXPECT_EQ(render("(100(100('')),F4.1)", {1.f}), " 1.0\n");

  // More blanks before a field than a step counts: the group stays a loop.
  for (const recio::Groups groups : {recio::Groups::unrolled_if_they_fit, recio::Groups::loops}) {
    std::string out;
    EXPECT_EQ(recio::render_formatted(Format::parse("(70(1000X),F4.1)", groups).format, std::vector<Item>{1.f}, out),
              RenderError::none);
    EXPECT_TRUE(out == std::string(70000, ' ') + " 1.0\n");
  }
}

TEST(RenderFormatted, Errors) {
  EXPECT_EQ(render("(F4.1)", {"abc"}, RenderError::type_mismatch), "\n");
  EXPECT_EQ(render("('x',A)", {1.0f}, RenderError::type_mismatch), "x\n");
  // Items but nothing to take them: an error, never an endless loop.
  EXPECT_EQ(render("('abc')", {1.0f}, RenderError::no_data_edit), "abc\n");
  EXPECT_EQ(render("(1X)", {"a"}, RenderError::no_data_edit), "\n");
  // The group the format returns to holds no data descriptor: one round
  // through it, then the error.
  EXPECT_EQ(render("(F4.1,2('x'))", {1.f, 2.f}, RenderError::no_data_edit), " 1.0xx\nxx\n");
}

}  // namespace
