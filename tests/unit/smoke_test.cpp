/*
 * Checks the compiled form of a repeated format group.
 */
#include <gtest/gtest.h>
#include "recio/format.hpp"
namespace {
constexpr auto kRow = recio::Format::compile("(9(1X,F8.5))");
TEST(FormatCompile, GroupsAndReversion) {
  ASSERT_EQ(kRow.ops().size(), 4u);
  // Items left over resume at op 0, its repeat of 9 included.
  EXPECT_EQ(kRow.reversion(), 0u);
  EXPECT_EQ(kRow.ops()[0].rep, 9);
}
}  // namespace
