#include "recio/instream.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdlib>

#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace recio {

namespace detail {
namespace {

// Blanks, tabs and line feeds separate values; a carriage return does not.
inline bool skippable(char c) noexcept { return c == ' ' || c == '\t' || c == '\n'; }

// Eight bytes at a time, on any host.  Only whole words are decided by the
// bit tricks below (every byte of the word passes, or the word is looked at
// byte by byte), so nothing depends on the byte order, and the bytes are
// compared as unsigned values, whatever the signedness of char.
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;
constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7Fu;

inline std::uint64_t load(const char* p) noexcept {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// 0x80 in each byte of w that is zero, 0 in the others (exact: no borrow
// runs from one byte into the next).
constexpr std::uint64_t zero_bytes(std::uint64_t w) noexcept { return ~(((w & kLows) + kLows) | w | kLows); }

// Whether every byte of w is a blank, a tab or a line feed.
constexpr bool all_skippable(std::uint64_t w) noexcept {
  return (zero_bytes(w ^ (kOnes * ' ')) | zero_bytes(w ^ (kOnes * '\t')) | zero_bytes(w ^ (kOnes * '\n'))) == kHighs;
}

// Whether every byte of w lies in [lo, hi] (ASCII, lo >= 1): no byte from
// 0x80 up, none above hi, none below lo.  A byte that fails sets its high
// bit in one of the tests; a borrow or carry only ever starts at such a
// byte, so a word that passes holds no failing byte.
constexpr bool all_in_range(std::uint64_t w, unsigned lo, unsigned hi) noexcept {
  const std::uint64_t above = ((w & kLows) + kOnes * (127 - hi)) | w;  // high bit: byte > hi or >= 0x80
  const std::uint64_t below = (w - kOnes * lo) & ~w;                   // high bit: some byte < lo
  return ((above | below) & kHighs) == 0;
}

}  // namespace

const char* scan_skippable_portable(const char* p, const char* e) noexcept {
  while (e - p >= 8 && all_skippable(load(p))) p += 8;
  while (p < e && skippable(*p)) ++p;
  return p;
}

const char* scan_range_portable(const char* p, const char* e, char lo, char hi) noexcept {
  const auto ulo = static_cast<unsigned char>(lo);
  const auto uhi = static_cast<unsigned char>(hi);
  while (e - p >= 8 && all_in_range(load(p), ulo, uhi)) p += 8;
  while (p < e && static_cast<unsigned char>(*p) >= ulo && static_cast<unsigned char>(*p) <= uhi) ++p;
  return p;
}

}  // namespace detail

namespace {

// The first byte of [p, e) that is not a blank, a tab or a line feed, or e.
const char* scan_skippable(const char* p, const char* e) noexcept {
#ifdef __SSE2__
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i lf = _mm_set1_epi8('\n');
  while (e - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tab)), _mm_cmpeq_epi8(v, lf));
    const unsigned miss = ~static_cast<unsigned>(_mm_movemask_epi8(hit)) & 0xFFFFu;
    if (miss != 0) return p + __builtin_ctz(miss);
    p += 16;
  }
#endif
  return detail::scan_skippable_portable(p, e);
}

// The first byte of [p, e) outside [lo, hi], or e; lo and hi are ASCII.
// Made for runs of many thousand bytes: 64 bytes a step while they last.
const char* scan_range(const char* p, const char* e, char lo, char hi) noexcept {
#ifdef __SSE2__
  // Signed byte compares: bytes from 0x80 up are negative, below lo.
  const __m128i below = _mm_set1_epi8(static_cast<char>(lo - 1));
  const __m128i above = _mm_set1_epi8(static_cast<char>(hi + 1));
  const auto in_range = [below, above](const char* q) noexcept {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    return _mm_and_si128(_mm_cmpgt_epi8(v, below), _mm_cmplt_epi8(v, above));
  };
  while (e - p >= 64) {
    const __m128i all = _mm_and_si128(_mm_and_si128(in_range(p), in_range(p + 16)),
                                      _mm_and_si128(in_range(p + 32), in_range(p + 48)));
    if (_mm_movemask_epi8(all) != 0xFFFF) break;
    p += 64;
  }
  while (e - p >= 16) {
    const unsigned miss = ~static_cast<unsigned>(_mm_movemask_epi8(in_range(p))) & 0xFFFFu;
    if (miss != 0) return p + __builtin_ctz(miss);
    p += 16;
  }
#endif
  return detail::scan_range_portable(p, e, lo, hi);
}

// The block of the stream that asks first, taken back when it ends.  Zero
// and untouched until then, so it costs no memory where nothing is read.
char static_block[InStream::kBlock];
// An int, not a bool: a one-byte exchange needs libatomic on riscv64.
static_assert(std::atomic<int>::is_always_lock_free);
constinit std::atomic<int> static_block_taken{0};

char* take_block(std::size_t size) noexcept {
  if (size <= InStream::kBlock && static_block_taken.exchange(1, std::memory_order_acquire) == 0) return static_block;
  return static_cast<char*>(std::malloc(size));
}

}  // namespace

void InStream::give_back(char* block) noexcept {
  if (block == static_block)
    static_block_taken.store(0, std::memory_order_release);
  else
    std::free(block);
}

InStream::InStream(std::string_view data) noexcept
    : fd_(-1),
      done_(true),
      block_size_(0),
      pos_(data.data()),
      end_(data.data() + data.size()),
      begin_(data.data()) {}

InStream::InStream(Source& source, std::size_t block_size) noexcept
    : fd_(-1), source_(&source), done_(false), block_size_(block_size == 0 ? 1 : block_size) {}

int InStream::refill_and_peek() noexcept {
  if (done_) return kEof;
  if (!block_) {
    block_ = take_block(block_size_);
    if (!block_) {
      error_ = ENOMEM;
      done_ = true;
      return kEof;
    }
  }
  // Every byte of the block before is consumed: it counts for the offset.
  before_ += static_cast<std::uint64_t>(end_ - begin_);
  ssize_t n;
  do {
    n = source_ ? source_->read(block_, block_size_) : ::read(fd_, block_, block_size_);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    if (n < 0) error_ = errno;
    done_ = true;
    pos_ = end_ = begin_ = block_;
    return kEof;
  }
  pos_ = begin_ = block_;
  end_ = pos_ + n;
  return static_cast<unsigned char>(*pos_);
}

int InStream::skip_white_bulk() noexcept {
  for (;;) {
    pos_ = scan_skippable(pos_, end_);
    if (pos_ < end_) return static_cast<unsigned char>(*pos_);
    if (refill_and_peek() == kEof) return kEof;
  }
}

void InStream::skip_line_slow() noexcept {
  for (;;) {
    if (pos_ < end_) {
      const void* lf = std::memchr(pos_, '\n', static_cast<std::size_t>(end_ - pos_));
      if (lf) {
        pos_ = static_cast<const char*>(lf) + 1;
        return;
      }
      pos_ = end_;
    }
    if (refill_and_peek() == kEof) return;
  }
}

std::uint64_t InStream::skip_run(char lo, char hi) noexcept {
  std::uint64_t n = 0;
  for (;;) {
    const char* const p = scan_range(pos_, end_, lo, hi);
    n += static_cast<std::uint64_t>(p - pos_);
    pos_ = p;
    if (pos_ < end_ || refill_and_peek() == kEof) return n;
  }
}

}  // namespace recio
