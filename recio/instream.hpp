// A buffered byte source for record input: a file descriptor read in large
// blocks, or a block of memory (tests, fuzzing).  Memory use is fixed by the
// block size, whatever the length of the lines or of the file.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace recio {

class InStream {
 public:
  static constexpr std::size_t kBlock = 128 * 1024;
  static constexpr int kEof = -1;

  // Reads `fd` (not owned: the unit closes it).  The block is allocated on
  // the first read.
  explicit InStream(int fd) noexcept;
  // Reads the bytes of `data`, which must outlive the stream.
  explicit InStream(std::string_view data) noexcept;

  InStream(const InStream&) = delete;
  InStream& operator=(const InStream&) = delete;

  // The next byte, or kEof at end of input or on a read error (see error()).
  int peek() noexcept { return pos_ < end_ ? static_cast<unsigned char>(*pos_) : refill_and_peek(); }
  int get() noexcept {
    const int c = peek();
    if (c != kEof) ++pos_;
    return c;
  }
  // Skips blanks and tabs (not line ends); returns the next byte or kEof.
  int skip_blanks() noexcept;
  // Skips up to and including the next line feed, or to end of input.
  void skip_line() noexcept;

  // errno of a failed read(2), 0 if none.
  int error() const noexcept { return error_; }

 private:
  int refill_and_peek() noexcept;

  int fd_;
  int error_ = 0;
  std::unique_ptr<char[]> block_;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
};

}  // namespace recio
