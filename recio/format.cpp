// The format interpreter at run time: the walk over the compiled steps
// against the items, writing straight into the caller's room.
#include "recio/format.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "recio/edit.hpp"
#include "recio/format_walk.hpp"

namespace recio {
namespace {

// The part of the room not yet written.  Every write is checked with
// fits() first.
class Cursor {
 public:
  explicit Cursor(std::span<char> room) noexcept : pos_(room.data()), end_(room.data() + room.size()) {}

  char* pos() const noexcept { return pos_; }
  bool fits(std::size_t n) const noexcept { return n <= static_cast<std::size_t>(end_ - pos_); }

  // Short runs of blanks and joined texts are written with one move of a
  // fixed size where there is room for it: what it writes past them is
  // written over or not committed.
  static constexpr std::size_t kShort = Format::kJoinedTextReadAhead;

  void blanks(std::size_t n) noexcept {
    static constexpr auto kBlanks = [] {
      std::array<char, kShort> a{};
      a.fill(' ');
      return a;
    }();
    if (n <= kShort && fits(kShort)) {
      std::memcpy(pos_, kBlanks.data(), kShort);
    } else if (n != 0) {  // (the room may be empty, with no address)
      std::memset(pos_, ' ', n);
    }
    pos_ += n;
  }
  void copy(std::string_view s) noexcept {
    if (s.empty()) return;
    std::memcpy(pos_, s.data(), s.size());
    pos_ += s.size();
  }
  // A joined text, which can be read kShort bytes past its start.
  void copy_joined(std::string_view s) noexcept {
    if (s.size() <= kShort && fits(kShort)) {
      std::memcpy(pos_, s.data(), kShort);
      pos_ += s.size();
    } else {
      copy(s);
    }
  }
  // Quoted text as written in the source (QuotedText).
  void copy_quoted(std::string_view raw) noexcept {
    QuotedText::for_each(raw, [this](char c) { *pos_++ = c; });
  }
  char* take(std::size_t n) noexcept {
    char* const at = pos_;
    pos_ += n;
    return at;
  }
  void put(char c) noexcept { *pos_++ = c; }

 private:
  char* pos_;
  char* end_;
};

// The sink of the run-time interpreter: bytes into the room, each write
// checked with fits() first.
class Writer {
 public:
  Writer(std::span<char> room, std::span<const Item> items) noexcept : out_(room), items_(items) {}

  char* pos() const noexcept { return out_.pos(); }

  bool text(std::string_view text, TextKind kind, std::size_t blanks) noexcept {
    // (A quoted text writes at most its size in the source.)
    if (!out_.fits(blanks + text.size())) return false;
    out_.blanks(blanks);
    if (kind == TextKind::joined) {
      out_.copy_joined(text);
    } else {
      out_.copy_quoted(text);
    }
    return true;
  }

  Item::Type type(std::size_t index) const noexcept { return items_[index].type(); }

  bool field(const Step& s, std::size_t index, std::size_t blanks) noexcept {
    const Item& item = items_[index];
    if (s.kind == StepKind::edit_f) {
      if (!out_.fits(blanks + s.width)) return false;
      out_.blanks(blanks);
      edit_f(out_.take(s.width), s.width, s.decimals, item.real());
      return true;
    }
    const std::size_t size = blanks + a_width(s.width, item.text());
    if (!out_.fits(size)) return false;
    edit_a(out_.take(size), s.width, blanks, item.text());
    return true;
  }

  bool line_feed() noexcept {
    if (!out_.fits(1)) return false;
    out_.put('\n');
    return true;
  }

 private:
  Cursor out_;
  std::span<const Item> items_;
};

// Without `kLoops` for steps with no group and no repeated field, which
// leaves the walk less to keep track of.
template <bool kLoops>
Rendered render(const Format& format, std::span<const Item> items, std::span<char> room) noexcept {
  Writer writer(room, items);
  const detail::Walked w = detail::walk<kLoops>(format, items.size(), writer);
  return {w.room ? writer.pos() : nullptr, w.error};
}

}  // namespace

Rendered render_formatted(const Format& format, std::span<const Item> items, std::span<char> room) noexcept {
  return format.loops() ? render<true>(format, items, room) : render<false>(format, items, room);
}

}  // namespace recio
