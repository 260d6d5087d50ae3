// A buffered byte source for record input: a file descriptor read in large
// blocks, a block of memory (tests, fuzzing), or a source of the caller's
// (tests).  Memory use is fixed by the block size, whatever the length of
// the lines or of the file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace recio {

// The bulk scanners of the stream without the host's vector unit, as they
// run where there is none: the first byte of [p, e) that is not a blank, a
// tab or a line feed; the first outside [lo, hi] (ASCII).  Exposed for the
// tests, which compare them with the vector code on x86.
namespace detail {
const char* scan_skippable_portable(const char* p, const char* e) noexcept;
const char* scan_range_portable(const char* p, const char* e, char lo, char hi) noexcept;
}  // namespace detail

class InStream {
 public:
  static constexpr std::size_t kBlock = 128 * 1024;
  static constexpr int kEof = -1;

  // Reads `fd` (not owned: the unit closes it) in blocks of `block_size`
  // bytes (tests pass a tiny one to cross block boundaries).  The block is
  // taken on the first read: the run-time's one static block of kBlock
  // bytes if no other stream holds it (a program that reads its files one
  // after the other allocates none), else one from the heap.
  explicit InStream(int fd, std::size_t block_size = kBlock) noexcept
      : fd_(fd), done_(false), block_size_(block_size == 0 ? 1 : block_size) {}
  // Reads the bytes of `data`, which must outlive the stream.
  explicit InStream(std::string_view data) noexcept;

  // Bytes made up by the caller, e.g. an input far larger than memory or
  // disk would hold.  read() behaves as read(2) on a descriptor.
  class Source {
   public:
    virtual ssize_t read(char* buf, std::size_t size) noexcept = 0;

   protected:
    ~Source() = default;
  };
  // Reads `source`, which must outlive the stream, in blocks of `block_size`.
  explicit InStream(Source& source, std::size_t block_size = kBlock) noexcept;

  InStream(const InStream&) = delete;
  InStream& operator=(const InStream&) = delete;
  ~InStream() {
    if (block_ != nullptr) give_back(block_);
  }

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
  // next byte or kEof.  Separators are mostly a few bytes: those are looked
  // at here, longer runs and the end of the block in bulk.
  int skip_white() noexcept {
    const char* p = pos_;
    for (std::ptrdiff_t n = kInlineWhite; p < end_ && n > 0; ++p, --n) {
      if (!is_white(*p)) {
        pos_ = p;
        return static_cast<unsigned char>(*p);
      }
    }
    pos_ = p;
    return skip_white_bulk();
  }
  // Skips up to and including the next line feed, or to end of input.
  void skip_line() noexcept {
    if (pos_ < end_ && *pos_ == '\n') [[likely]] {  // the value ended the line
      ++pos_;
      return;
    }
    skip_line_slow();
  }
  // Skip a run of '0' bytes, or of decimal digits, however long, and return
  // its length.  The short runs of zeros that values often hold ("0.05",
  // "E+05") are skipped in line, long ones in bulk.
  std::uint64_t skip_zeros() noexcept {
    std::uint64_t n = 0;
    while (pos_ < end_ && *pos_ == '0') {
      ++pos_;
      if (++n == 8) return n + skip_run('0', '0');
    }
    return pos_ < end_ || done_ ? n : n + skip_run('0', '0');
  }
  std::uint64_t skip_digits() noexcept { return skip_run('0', '9'); }

  // The bytes read and not yet consumed, [buffered(), buffer_end()), for a
  // scanner that takes a token straight from the block; consume_to(p), p
  // in that range, consumes the bytes before p.  A token that reaches
  // buffer_end() may go on in the next block: it is for peek() and
  // advance().
  const char* buffered() const noexcept { return pos_; }
  const char* buffer_end() const noexcept { return end_; }
  void consume_to(const char* p) noexcept { pos_ = p; }

  // The position in the input: the bytes consumed so far (those of the
  // earlier blocks and of this one before the next byte), and that of a
  // byte p of [buffered(), buffer_end()].  For the traced read, whose
  // listener hears where each value lies; a plain read does not ask.
  std::uint64_t offset() const noexcept { return offset_of(pos_); }
  std::uint64_t offset_of(const char* p) const noexcept {
    return before_ + static_cast<std::uint64_t>(p - begin_);
  }

  // The descriptor the stream reads, -1 for memory or a source: for a
  // reader of its own on the same open (fitcheck's, which counts lines).
  int descriptor() const noexcept { return fd_; }

  // errno of a failed read(2) (ENOMEM if the block could not be allocated),
  // 0 if none.
  int error() const noexcept { return error_; }

 private:
  static constexpr std::ptrdiff_t kInlineWhite = 8;
  static bool is_white(char c) noexcept { return c == ' ' || c == '\t' || c == '\n'; }
  int refill_and_peek() noexcept;
  static void give_back(char* block) noexcept;
  int skip_white_bulk() noexcept;
  void skip_line_slow() noexcept;
  // Skips the bytes from `lo` to `hi`.
  std::uint64_t skip_run(char lo, char hi) noexcept;

  int fd_;
  Source* source_ = nullptr;
  int error_ = 0;
  bool done_;  // end of input or error seen, or a memory source
  std::size_t block_size_;
  char* block_ = nullptr;  // the static block or one of the heap
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  const char* begin_ = nullptr;  // the first byte of the current block
  std::uint64_t before_ = 0;     // the bytes of the blocks before it
};

}  // namespace recio
