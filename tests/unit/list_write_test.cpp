// Free-form output records.
#include "recio/list_write.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

using recio::ListItem;

// Renders `items` into a string, and into rooms of every size up to the
// records' length and a little more, each followed by guard bytes.  A room
// must either be reported too small or get the same records, and leave the
// guard alone; 32 bytes to spare (room for any number and a line feed) must
// be enough.
std::string render(const std::vector<ListItem>& items) {
  std::string out;
  recio::render_list(items, out);
  const std::size_t enough = out.size() + 32;
  const std::string guard(32, '#');
  for (std::size_t size = 0; size <= enough; ++size) {
    std::string buffer = std::string(size, '\0') + guard;
    const char* const end = recio::render_list(items, {buffer.data(), size});
    EXPECT_EQ(buffer.substr(size), guard) << "writes past a room of " << size;
    if (end == nullptr) {
      EXPECT_LT(size, enough) << "does not fit in " << enough;
      continue;
    }
    EXPECT_EQ(buffer.substr(0, static_cast<std::size_t>(end - buffer.data())), out) << "in a room of " << size;
  }
  return out;
}

TEST(ListWrite, Items) {
  const struct {
    std::vector<ListItem> items;
    const char* want;  // with the line feeds: trailing blanks show
  } cases[] = {
      {{"BR =", 0.8883f}, " BR =  0.888300002\n"},
      {{3, 1.0134f}, " 3  1.01339996\n"},
      {{" "}, "  \n"},
      {{}, "\n"},
      {{"a", "b "}, " ab \n"},
      {{1.0f, "abc"}, "  1.abc\n"},
      {{-12, -0.0f, 5743.0f}, " -12  0.  5743.\n"},
      {{0.00001f, 1e10f}, "  9.99999975E-06  1.E+10\n"},
      {{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}, "  INF -INF\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.items), c.want);
}

TEST(ListWrite, LineEndsBeforeAnItemThatReaches80Columns) {
  const std::string x70(70, 'x');
  // 71 + 8 = 79 columns: fits.
  EXPECT_EQ(render({x70.c_str(), 1234567}), " " + x70 + " 1234567\n");
  // 71 + 9 = 80 columns: the number starts a new line.
  EXPECT_EQ(render({x70.c_str(), 12345678}), " " + x70 + "\n 12345678\n");
  // A text that moves to a new line opens it, so it gets its blank.
  const std::string x77(77, 'x');
  EXPECT_EQ(render({x77.c_str(), "yz"}), " " + x77 + "\n yz\n");
  EXPECT_EQ(render({x77.c_str(), "y"}), " " + x77 + "y\n");
  // An item too long for any line still goes on the empty line it opens.
  const std::string x100(100, 'x');
  EXPECT_EQ(render({x100.c_str(), 1}), " " + x100 + "\n 1\n");
  // Seven floats of 13 columns: six fit (78), the seventh wraps.
  std::vector<ListItem> seven(7, ListItem(0.8883f));
  const std::string f = "  0.888300002";
  EXPECT_EQ(render(seven), f + f + f + f + f + f + "\n" + f + "\n");
}

// A write that is one line whatever its values, written item by item: the
// record render_list writes, in a room of its size, and none in a room too
// small for its items' most.
template <class... T>
void expect_line_as_rendered(const T&... items) {
  const std::vector<ListItem> list{ListItem(items)...};
  std::string want;
  recio::render_list(list, want);
  SCOPED_TRACE(want);
  std::string room(256, '#');
  const char* const end = recio::render_list_line({room.data(), room.size()}, items...);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(room.substr(0, static_cast<std::size_t>(end - room.data())), want);
  EXPECT_EQ(recio::render_list_line({room.data(), want.size() - 1}, items...), nullptr);
}

TEST(ListWrite, OneLineWrittenItemByItem) {
  expect_line_as_rendered("BR =", 0.8883f);
  expect_line_as_rendered(std::int32_t{3}, 1.0134f);
  expect_line_as_rendered(std::int32_t{-2147483647 - 1}, -std::numeric_limits<float>::infinity());
  expect_line_as_rendered("a", "b ", std::int32_t{12}, "c");
  expect_line_as_rendered(1.0f, "abc", -0.0f);
  expect_line_as_rendered(1e-45f, 3.4028235e38f, std::numeric_limits<float>::quiet_NaN());
  // One item of any length: a text opens its line however long it is.
  expect_line_as_rendered(std::string_view(std::string(100, 'x')));
  expect_line_as_rendered(std::string_view());
  static_assert(!recio::detail::kListOneLine<std::string_view, float>, "a text of any length may wrap");
  static_assert(!recio::detail::kListOneLine<float, float, float, float>, "four floats may reach the limit");
}

TEST(ListWrite, AppendsToExistingOutput) {
  std::string out = "earlier\n";
  recio::render_list(std::vector<ListItem>{"a", 1}, out);
  EXPECT_EQ(out, "earlier\n a 1\n");
}

}  // namespace
