// The byte source's skips, on memory and on a pipe read in blocks of
// several sizes, so that runs cross both 16-byte scan steps and blocks.
#include <unistd.h>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "recio/instream.hpp"

namespace {

using recio::InStream;

// A pipe holding `text` with its writing end closed.
class FilledPipe {
 public:
  explicit FilledPipe(std::string_view text) {
    EXPECT_EQ(::pipe(fd_), 0);
    EXPECT_EQ(::write(fd_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd_[1]);
  }
  ~FilledPipe() { ::close(fd_[0]); }
  int fd() const { return fd_[0]; }

 private:
  int fd_[2];
};

std::string drain(InStream& in) {
  std::string rest;
  for (int c; (c = in.get()) != InStream::kEof;) rest.push_back(static_cast<char>(c));
  return rest;
}

TEST(InStream, Skips) {
  const std::string blanks = std::string(37, ' ') + "\t \t";
  const std::string text = blanks + "\n" + blanks + "\n\n" + blanks + "\rA" + std::string(50, 'x') +
                           "\nB\n" + blanks;
  for (const std::size_t block : {std::size_t{1}, std::size_t{7}, InStream::kBlock}) {
    SCOPED_TRACE(block);
    FilledPipe pipe(text);
    InStream in(pipe.fd(), block);
    EXPECT_EQ(in.skip_white(), '\r');  // across line ends, not past a carriage return
    in.skip_line();
    EXPECT_EQ(in.get(), 'B');
    in.skip_line();
    EXPECT_EQ(in.skip_white(), InStream::kEof);
    EXPECT_EQ(in.error(), 0);
  }
}

TEST(InStream, SkipLineWithoutLineFeedEndsAtEndOfInput) {
  InStream in(std::string_view("abc"));
  in.skip_line();
  EXPECT_EQ(in.peek(), InStream::kEof);
  InStream empty(std::string_view{});
  empty.skip_line();
  EXPECT_EQ(drain(empty), "");
}

// Runs of zeros and of digits, of lengths around the 16- and 64-byte scan
// steps, each ended by a byte just outside the range ('/' and ':' on either
// side of the digits, '0' and '0' | 0x80) or by end of input.
TEST(InStream, SkipsRunsOfZerosAndDigits) {
  const std::string_view stops[] = {"/", ":", "\xb0", "\x80", ""};
  for (const std::size_t n : {0, 1, 15, 16, 17, 63, 64, 65, 127, 129, 1000}) {
    std::string zeros(n, '0'), digits;
    for (std::size_t i = 0; i < n; ++i) digits.push_back(static_cast<char>('0' + (i * 7 + 3) % 10));
    for (const std::string_view stop : stops) {
      for (const bool digit_run : {false, true}) {
        const std::string text = (digit_run ? digits : zeros) + std::string(stop) + (digit_run ? "" : "1");
        const int next = stop.empty() ? (digit_run ? InStream::kEof : '1') : static_cast<unsigned char>(stop[0]);
        for (const std::size_t block : {std::size_t{0}, std::size_t{7}, InStream::kBlock}) {
          SCOPED_TRACE("run of " + std::to_string(n) + (digit_run ? " digits" : " zeros") + ", block " +
                       std::to_string(block) + ", stop " + std::to_string(next));
          FilledPipe pipe(text);
          InStream from_pipe(pipe.fd(), block);
          InStream from_memory(text);
          InStream& in = block == 0 ? from_memory : from_pipe;
          EXPECT_EQ(digit_run ? in.skip_digits() : in.skip_zeros(), n);
          EXPECT_EQ(in.peek(), next);
          EXPECT_EQ(in.error(), 0);
        }
      }
    }
  }
}

// Byte 0xFF is data, not end of input.
TEST(InStream, HighBytesAreNotEndOfInput) {
  const std::string_view text = "\xff\x80";
  FilledPipe pipe(text);
  InStream from_pipe(pipe.fd(), 1);
  InStream from_memory(text);
  for (InStream* in : {&from_pipe, &from_memory}) {
    EXPECT_EQ(in->get(), 0xFF);
    EXPECT_EQ(in->peek(), 0x80);
    EXPECT_EQ(in->skip_white(), 0x80);
  }
}

}  // namespace
