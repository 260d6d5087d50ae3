// Writes on standard output (unit 6) through its buffer: the records a
// write puts in place and those of a write handed over whole, where the
// buffer ends or that is larger than the buffer, arrive in order; a write
// that fails adds nothing; a commit adds to the unit it names alone.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "recio/io.hpp"
#include "systab/formats.hpp"
#include "xprates/formats.hpp"

namespace {

using recio::Format;
using recio::Item;
using recio::ListItem;

// The programs' own formats.
using systab::kSourceRow;
using xprates::kRow;

// Standard output redirected to a file for the test.
class StandardOutput : public testing::Test {
 protected:
  void SetUp() override {
    std::fflush(stdout);
    recio::close_all_units();  // what the buffer held goes where it belongs
    // A file of its own: ctest runs the tests of this fixture side by side.
    std::string name = testing::TempDir() + "recio_write_test.XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    ASSERT_GE(fd_, 0);
    path_ = name;
    saved_ = ::dup(STDOUT_FILENO);
    ASSERT_GE(saved_, 0);
    ASSERT_EQ(::dup2(fd_, STDOUT_FILENO), STDOUT_FILENO);
  }

  void TearDown() override {
    recio::close_all_units();
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    ::close(fd_);
    ::unlink(path_.c_str());
  }

  // What has reached the file, after a flush of the buffer.
  std::string written() {
    EXPECT_EQ(recio::close_all_units(), 0);
    std::string all;
    char buf[65536];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
      if (n <= 0) break;
      all.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
    return all;
  }

  std::string path_;
  int fd_ = -1;
  int saved_ = -1;
};

TEST_F(StandardOutput, RecordsArriveInOrderAcrossTheBufferEnd) {
  std::string want;
  // Lines of three lengths, so that they meet the end of the buffer at
  // different places: about 3.5 times its size.
  for (std::int32_t i = 0; want.size() < 7 * recio::kStdoutBuffer / 2; ++i) {
    const float x = static_cast<float>(i) / 8.0f;
    recio::fmt_write(6, kRow, x, -x, 1.0f / (1.0f + x));
    recio::render_formatted(kRow, std::vector<Item>{x, -x, 1.0f / (1.0f + x)}, want);
    recio::fmt_write(6, kSourceRow, "d0 ", x, 8.5f, 4.2f, 4.0f, 3.0f, 2.2f, 2.5f, "  end");
    recio::render_formatted(kSourceRow, std::vector<Item>{"d0 ", x, 8.5f, 4.2f, 4.0f, 3.0f, 2.2f, 2.5f, "  end"},
                            want);
    recio::list_write(6, "line", i, x);
    recio::render_list(std::vector<ListItem>{"line", i, x}, want);
  }
  // One write larger than the whole buffer.
  std::vector<Item> many;
  for (int i = 0; i < 20000; ++i) many.emplace_back(static_cast<float>(i % 1000) / 1000.0f);
  recio::fmt_write_items(6, kRow, many);
  recio::render_formatted(kRow, many, want);
  recio::list_write(6, "done");
  recio::render_list(std::vector<ListItem>{"done"}, want);

  EXPECT_TRUE(written() == want) << "the output differs from the records written";
}

TEST_F(StandardOutput, AWriteThatFailsAddsNothing) {
  EXPECT_EXIT(
      {
        recio::fmt_write(6, kRow, 1.0f);
        recio::fmt_write(6, kRow, 2.0f, "not a number");
      },
      testing::ExitedWithCode(1), "formatted write: item does not match its edit descriptor");
  EXPECT_EQ(written(), "  1.00000\n");
}

// A write in place commits the unit it names: standard output's buffer
// takes nothing that a commit of another unit hands over.
TEST_F(StandardOutput, ACommitAddsToTheUnitItNames) {
  EXPECT_TRUE(recio::start_write(recio::kStderrUnit, false).empty());
  const std::span<char> room = recio::start_write(recio::kStdoutUnit, false);
  ASSERT_GE(room.size(), 4u);
  std::memcpy(room.data(), "abc\n", 4);
  recio::commit_output(recio::kStderrUnit, 4);
  recio::commit_output(recio::kStdoutUnit, 0);
  EXPECT_EQ(written(), "");
  const std::span<char> again = recio::start_write(recio::kStdoutUnit, false);
  std::memcpy(again.data(), "abc\n", 4);
  recio::commit_output(recio::kStdoutUnit, 4);
  EXPECT_EQ(written(), "abc\n");
}

}  // namespace
