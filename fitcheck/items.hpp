// fitcheck's reading of a fit-result file: the bytes as the reader takes
// them (Counter), the reader's events as items with their positions
// (Listener), and what follows the sixth value (Following): what the
// checks (checks.hpp) look at.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fitcheck/check.hpp"
#include "recio/instream.hpp"
#include "recio/list_read.hpp"

namespace fitcheck::detail {

using fitfiles::kPlaces;
using recio::ReadStatus;

// The bytes of a descriptor, as read(2) gives them.
class DescriptorSource final : public recio::InStream::Source {
 public:
  explicit DescriptorSource(int fd) noexcept : fd_(fd) {}
  ssize_t read(char* buf, std::size_t size) noexcept override { return ::read(fd_, buf, size); }

 private:
  int fd_;
};

// The bytes of a buffer in memory.
class MemorySource final : public recio::InStream::Source {
 public:
  explicit MemorySource(std::string_view bytes) noexcept : bytes_(bytes) {}
  ssize_t read(char* buf, std::size_t size) noexcept override {
    const std::size_t k = std::min(size, bytes_.size());
    if (k != 0) std::memcpy(buf, bytes_.data(), k);
    bytes_.remove_prefix(k);
    return static_cast<ssize_t>(k);
  }

 private:
  std::string_view bytes_;
};

// The bytes of a source as the reader takes them, one block at a time.
// Counts the lines as the blocks go by and keeps the last kTail bytes of
// the blocks before the current one, so that the text of a value that
// crosses a block's end is still at hand: memory that does not grow with
// the file.  Positions are 64-bit.
class Counter final : public recio::InStream::Source {
 public:
  explicit Counter(recio::InStream::Source& inner) noexcept : inner_(inner) {}

  ssize_t read(char* buf, std::size_t size) noexcept override {
    retire();
    const ssize_t n = inner_.read(buf, size);
    if (n > 0) {
      block_ = buf;
      len_ = static_cast<std::uint64_t>(n);
    }
    return n;
  }

  struct Position {
    std::uint64_t line = 0, column = 0;  // 0, 0: not known
  };
  // The line and column of the byte at `offset`: one of the current block,
  // or one before it on the line being counted.
  Position position(std::uint64_t offset) noexcept {
    if (offset > counted_ && offset <= base_ + len_) {
      // In bulk: a block may be all line ends.
      const char* const p = block_ + (counted_ - base_);
      const char* const q = block_ + (offset - base_);
      lines_ += static_cast<std::uint64_t>(std::count(p, q, '\n'));
      if (const void* nl = ::memrchr(p, '\n', static_cast<std::size_t>(q - p)))
        line_start_ = base_ + static_cast<std::uint64_t>(static_cast<const char*>(nl) + 1 - block_);
      counted_ = offset;
    }
    if (offset >= line_start_ && offset <= counted_) return {lines_ + 1, offset - line_start_ + 1};
    return {};
  }

  // The bytes [begin, end) as far as they are at hand, at most `limit`;
  // `whole` tells whether all are there.
  struct Text {
    std::string bytes;
    bool whole = false;
  };
  Text text(std::uint64_t begin, std::uint64_t end, std::size_t limit = kTextLimit) const {
    Text t;
    const std::uint64_t tail_base = base_ - tail_.size();
    if (begin < tail_base || end < begin) return t;
    const std::uint64_t stop = std::min({end, base_ + len_, begin + limit});
    for (std::uint64_t o = begin; o < stop; ++o)
      t.bytes += o < base_ ? tail_[static_cast<std::size_t>(o - tail_base)] : block_[o - base_];
    t.whole = stop == end;
    return t;
  }

 private:
  static constexpr std::size_t kTail = 4096;

  // The current block is done with: count its lines, keep its last bytes.
  void retire() noexcept {
    if (len_ != 0) {
      (void)position(base_ + len_);
      const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(len_, kTail));
      if (tail_.size() + keep > kTail) tail_.erase(0, tail_.size() + keep - kTail);
      tail_.append(block_ + (len_ - keep), keep);
    }
    base_ += len_;
    len_ = 0;
  }

  recio::InStream::Source& inner_;
  const char* block_ = nullptr;
  std::uint64_t base_ = 0, len_ = 0;  // the current block's first offset and length
  std::uint64_t counted_ = 0;         // the lines before this offset are counted
  std::uint64_t lines_ = 0;           // line feeds before counted_
  std::uint64_t line_start_ = 0;      // the offset after the last of them
  std::string tail_;
};

// An item of the read: a value (r*value's copies are one item) or an
// empty place, with where its text lies and the separator before it.
struct Item {
  bool empty = false;
  std::uint64_t start = 0;  // its first byte: the count's, or the value's
  std::uint64_t begin = 0, end = 0;
  Counter::Position at, start_at;
  std::string text;        // the value's text
  std::string count_text;  // "3*" of a count, else empty
  std::size_t place = 0, copies = 0, asked = 0;
  Counter::Text separator;  // from the end of the item before
  bool separator_has_line_end = false;
};

// The reader's events become items, with their positions, as they come.
class Listener final : public recio::ReadTrace {
 public:
  explicit Listener(Counter& c) : c_(c) {}

  std::vector<Item> items;  // at most one per place and a few nulls: the read stops at the sixth
  bool slashed = false;
  std::uint64_t slash_at = 0;
  Counter::Position slash_pos, failure_pos, rest_pos;
  std::uint64_t failure_at = 0;
  int failure_byte = -1;
  bool rested = false, rest_ends_line = false;
  std::uint64_t rest_begin = 0;
  Counter::Text rest_text;

  void repeat(std::uint64_t b, std::uint64_t e, std::size_t count) noexcept override {
    pending_ = true;
    count_begin_ = b;
    count_at_ = c_.position(b);
    count_text_ = c_.text(b, e).bytes;
    count_ = count;
  }
  void value(std::uint64_t b, std::uint64_t e, std::size_t item, std::size_t copies) noexcept override {
    Item it;
    it.begin = b;
    it.end = e;
    it.at = c_.position(b);
    it.text = c_.text(b, e).bytes;
    it.place = item;
    it.copies = copies;
    it.asked = copies;
    add(it);
  }
  void null(std::uint64_t at, std::size_t item, std::size_t copies) noexcept override {
    Item it;
    it.empty = true;
    it.begin = at;
    it.end = at + 1;
    it.at = c_.position(at);
    it.place = item;
    it.copies = copies;
    it.asked = copies;
    add(it);
  }
  void slash(std::uint64_t at) noexcept override {
    slashed = true;
    slash_at = at;
    slash_pos = c_.position(at);
  }
  void rest(std::uint64_t b, std::uint64_t e) noexcept override {
    rested = true;
    rest_begin = b;
    rest_pos = c_.position(b);
    rest_text = c_.text(b, e);
    rest_ends_line = e > b && c_.text(e - 1, e).bytes == "\n";
  }
  void failure(std::uint64_t at, ReadStatus) noexcept override {
    failure_at = at;
    failure_pos = c_.position(at);
    const std::string b = c_.text(at, at + 1).bytes;
    failure_byte = b.empty() ? -1 : static_cast<unsigned char>(b[0]);
  }

 private:
  // (Like every event's text, an item that cannot be kept for want of
  // memory ends the run: the events are noexcept.)
  void add(Item& it) noexcept {
    if (pending_) {
      it.start = count_begin_;
      it.start_at = count_at_;
      it.count_text = std::move(count_text_);
      it.asked = count_;
      pending_ = false;
    } else {
      it.start = it.begin;
      it.start_at = it.at;
    }
    const std::uint64_t prev_end = items.empty() ? 0 : items.back().end;
    it.separator = c_.text(prev_end, it.start);
    it.separator_has_line_end =
        items.empty() ? false : it.start_at.line > items.back().at.line || it.separator.bytes.find('\n') != std::string::npos;
    items.push_back(std::move(it));
  }

  Counter& c_;
  bool pending_ = false;
  std::uint64_t count_begin_ = 0;
  Counter::Position count_at_;
  std::string count_text_;
  std::size_t count_ = 0;
};

bool is_digit(int c);
std::string quoted(std::string_view s);
// Whether `t` begins a number: an optional sign, then a digit, or a point
// and a digit.
bool begins_number(std::string_view t);
// The first word of `t` (up to a blank, tab, comma or line end).
std::string_view first_word(std::string_view t);

// What follows the sixth value: the first text after it, on its line or
// on a later one, past blanks, line ends and commas; the first text of the
// later lines; and the file's shape (FileCheck::shape).
struct Word {
  bool known = false;
  std::string text;  // its first word
  Counter::Position at;
};
struct Following {
  Word next;  // after the sixth value
  bool next_on_later_line = false;
  Word later;  // first on the later lines
  std::vector<ShapeLine> shape;
};

// Reads on from where the read of the six values stopped.
Following following_of(const Listener& l, recio::InStream& in, Counter& c);

}  // namespace fitcheck::detail
