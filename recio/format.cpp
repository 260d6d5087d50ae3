// The format interpreter: one pass over the compiled steps against the
// items, writing straight into the caller's room.
#include "recio/format.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "recio/edit.hpp"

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
  // Quoted text as written: a doubled apostrophe stands for one.
  void copy_quoted(std::string_view raw) noexcept {
    for (std::size_t i = 0; i < raw.size(); ++i) {
      *pos_++ = raw[i];
      if (raw[i] == '\'') ++i;
    }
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

constexpr Rendered kNoRoom{nullptr, RenderError::none};

// Ends the record and the write.
Rendered finish(Cursor& out, RenderError error) noexcept {
  if (!out.fits(1)) return kNoRoom;
  out.put('\n');
  return {out.pos(), error};
}

// The interpreter; without `kLoops` for steps with no group and no repeated
// field, which leaves it less to keep track of.
template <bool kLoops>
Rendered render(const Format& format, std::span<const Item> items, std::span<char> room) noexcept {
  const std::span<const Step> steps = format.steps();
  Cursor out(room);
  std::array<std::uint16_t, Format::kMaxOps / 2> passes_left{};  // per open group, innermost last
  std::size_t depth = 0;
  unsigned fields_left = 0;  // of a repeated field step under way
  std::size_t next = 0;      // the next item
  std::size_t pending = 0;   // columns skipped by X and not yet written over
  bool took_item = false;    // an item was used since the format (re)started

  for (std::size_t pc = 0;;) {
    const Step& s = steps[pc++];
    if (s.text_kind != TextKind::none) {
      const std::string_view text = format.text_of(s);
      if (!out.fits(pending + text.size())) return kNoRoom;
      out.blanks(pending);
      pending = 0;
      if (s.text_kind == TextKind::joined) {
        out.copy_joined(text);
      } else {
        out.copy_quoted(text);
      }
    }
    pending += s.skip;
    switch (s.kind) {
      case StepKind::text_only:
        continue;
      case StepKind::edit_f: {
        if (next == items.size()) return finish(out, RenderError::none);  // the record ends here
        const Item& item = items[next++];
        if (item.type() != Item::Type::real) return finish(out, RenderError::type_mismatch);
        if (!out.fits(pending + s.width)) return kNoRoom;
        out.blanks(pending);
        edit_f(out.take(s.width), s.width, s.decimals, item.real());
        break;
      }
      case StepKind::edit_a: {
        // Aw: a shorter text right-aligned after blanks, a longer one cut to
        // its first w characters; w = 0 writes the whole text.
        if (next == items.size()) return finish(out, RenderError::none);
        const Item& item = items[next++];
        if (item.type() != Item::Type::text) return finish(out, RenderError::type_mismatch);
        const std::string_view text = item.text();
        const std::size_t width = s.width == 0 ? text.size() : s.width;
        if (!out.fits(pending + width)) return kNoRoom;
        out.blanks(pending + (width - std::min(width, text.size())));
        out.copy(text.substr(0, width));
        break;
      }
      case StepKind::group_open:
        if constexpr (kLoops) passes_left[depth++] = s.rep;
        continue;
      case StepKind::group_close:
        if constexpr (kLoops) {
          if (--passes_left[depth - 1] > 0) {
            pc = s.body;
          } else {
            --depth;
          }
        }
        continue;
      case StepKind::end:
        if (next == items.size()) return finish(out, RenderError::none);
        // Items remain: start again at the last top-level group, unless that
        // would go round without ever using an item.
        if (!took_item) return finish(out, RenderError::no_data_edit);
        if (!out.fits(1)) return kNoRoom;
        out.put('\n');
        pending = 0;
        took_item = false;
        if constexpr (kLoops) depth = 0;
        pc = format.restart();
        continue;
    }
    // A field is written.
    pending = 0;
    took_item = true;
    if constexpr (kLoops) {
      if (s.rep > 1) {
        if (fields_left == 0) fields_left = s.rep;
        if (--fields_left > 0) --pc;  // the same step again
      }
    }
  }
}

}  // namespace

Rendered render_formatted(const Format& format, std::span<const Item> items, std::span<char> room) noexcept {
  return format.loops() ? render<true>(format, items, room) : render<false>(format, items, room);
}

RenderError render_formatted(const Format& format, std::span<const Item> items, std::string& out) {
  const std::size_t at = out.size();
  // Rendered again into twice the room until it fits.
  for (std::size_t room = std::max<std::size_t>(out.capacity() - at, 128);; room *= 2) {
    out.resize(at + room);
    const Rendered r = render_formatted(format, items, std::span(out).subspan(at));
    if (r.end != nullptr) {
      out.resize(static_cast<std::size_t>(r.end - out.data()));
      return r.error;
    }
  }
}

}  // namespace recio
