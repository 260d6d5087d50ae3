#include "recio/instream.hpp"

#include <cerrno>
#include <cstring>
#include <new>

#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace recio {

namespace {

// Blanks, tabs and line feeds separate values; a carriage return does not.
inline bool skippable(char c) noexcept { return c == ' ' || c == '\t' || c == '\n'; }

// The first byte of [p, e) that is not skippable, or e.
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
  while (p < e && skippable(*p)) ++p;
  return p;
}

}  // namespace

InStream::InStream(int fd, std::size_t block_size) noexcept
    : fd_(fd), done_(false), block_size_(block_size == 0 ? 1 : block_size) {}

InStream::InStream(std::string_view data) noexcept
    : fd_(-1), done_(true), block_size_(0), pos_(data.data()), end_(data.data() + data.size()) {}

int InStream::refill_and_peek() noexcept {
  if (done_) return kEof;
  if (!block_) {
    block_.reset(new (std::nothrow) char[block_size_]);
    if (!block_) {
      error_ = ENOMEM;
      done_ = true;
      return kEof;
    }
  }
  ssize_t n;
  do {
    n = ::read(fd_, block_.get(), block_size_);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    if (n < 0) error_ = errno;
    done_ = true;
    pos_ = end_ = block_.get();
    return kEof;
  }
  pos_ = block_.get();
  end_ = pos_ + n;
  return static_cast<unsigned char>(*pos_);
}

int InStream::skip_white() noexcept {
  for (;;) {
    pos_ = scan_skippable(pos_, end_);
    if (pos_ < end_) return static_cast<unsigned char>(*pos_);
    if (refill_and_peek() == kEof) return kEof;
  }
}


void InStream::skip_line() noexcept {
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

}  // namespace recio
