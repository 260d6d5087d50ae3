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

  // Reads `fd` (not owned: the unit closes it) in blocks of `block_size`
  // bytes (tests pass a tiny one to cross block boundaries).  The block is
  // allocated on the first read.
  explicit InStream(int fd, std::size_t block_size = kBlock) noexcept;
  // Reads the bytes of `data`, which must outlive the stream.
  explicit InStream(std::string_view data) noexcept;

  InStream(const InStream&) = delete;
  InStream& operator=(const InStream&) = delete;

  // The next byte, or kEof at end of input or on a read error (see error()).
  // End of input is final: once seen, the descriptor is not read again.
  int peek() noexcept { return pos_ < end_ ? static_cast<unsigned char>(*pos_) : refill_and_peek(); }
  int get() noexcept {
    const int c = peek();
    if (c != kEof) ++pos_;
    return c;
  }
  // Consumes the byte that peek() has just returned; that byte must not have
  // been kEof.  Lets a scanner look at a byte once instead of twice.
  void advance() noexcept { ++pos_; }
  // Skips blanks, tabs and line feeds (not carriage returns); returns the
  // next byte or kEof.
  int skip_white() noexcept;
  // Skips up to and including the next line feed, or to end of input.
  void skip_line() noexcept;

  // errno of a failed read(2) (ENOMEM if the block could not be allocated),
  // 0 if none.
  int error() const noexcept { return error_; }

 private:
  int refill_and_peek() noexcept;

  int fd_;
  int error_ = 0;
  bool done_;  // end of input or error seen, or a memory source
  std::size_t block_size_;
  std::unique_ptr<char[]> block_;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
};

}  // namespace recio
