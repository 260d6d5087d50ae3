// Free-form (list-directed) output records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "recio/edit.hpp"

namespace recio {

// One item of a free-form write: a text, a 32-bit integer or a 32-bit float.
class ListItem {
 public:
  enum class Type : std::uint8_t { text, integer, real };
  constexpr ListItem(std::string_view t) noexcept : type_(Type::text), text_(t) {}  // NOLINT
  constexpr ListItem(const char* t) noexcept : ListItem(std::string_view(t)) {}  // NOLINT
  constexpr ListItem(std::int32_t v) noexcept : type_(Type::integer), int_(v) {}  // NOLINT
  constexpr ListItem(float v) noexcept : type_(Type::real), real_(v) {}  // NOLINT
  ListItem(double) = delete;

  constexpr Type type() const noexcept { return type_; }
  // Only for an item of that type.
  constexpr std::string_view text() const noexcept { return text_; }
  constexpr std::int32_t integer() const noexcept { return int_; }
  constexpr float real() const noexcept { return real_; }

 private:
  Type type_;
  union {
    std::string_view text_;
    std::int32_t int_;
    float real_;
  };
};

// Lines of free-form output end before an item that would make them reach
// this many characters.
inline constexpr std::size_t kListLineLimit = 80;

// Writes the record(s) of one free-form write to `room`, each ended by a
// line feed: a text item that opens a line gets one blank before it, a text
// item after another item none; numbers carry their own leading blank.
// Returns the end of the bytes written, or null when they do not fit in the
// room (then its bytes are undefined).  Pure: no unit is touched.
char* render_list(std::span<const ListItem> items, std::span<char> room) noexcept;

// The same, appended to `out` (rendered again into twice the room until
// it fits).
inline void render_list(std::span<const ListItem> items, std::string& out) {
  const std::size_t at = out.size();
  for (std::size_t room = std::max<std::size_t>(out.capacity() - at, 128);; room *= 2) {
    out.resize(at + room);
    if (char* const end = render_list(items, std::span(out).subspan(at))) {
      out.resize(static_cast<std::size_t>(end - out.data()));
      return;
    }
  }
}

namespace detail {

// The most columns an item of type T takes (numbers with their blank), or
// kListLineLimit when its type does not bound it (a text of any length).
template <class T>
constexpr std::size_t list_item_bound() noexcept {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, float>) {
    return kListFloatMax;
  } else if constexpr (std::is_same_v<U, std::int32_t>) {
    return kListIntMax;
  } else if constexpr (std::is_array_v<U> && std::is_same_v<std::remove_extent_t<U>, char>) {
    return std::extent_v<U> - 1;  // a character array holds a shorter text, or one as long
  } else {
    return kListLineLimit;
  }
}

template <class T>
inline constexpr bool kListItemType = std::is_same_v<std::remove_cvref_t<T>, float> ||
                                      std::is_same_v<std::remove_cvref_t<T>, std::int32_t> ||
                                      std::is_convertible_v<const T&, std::string_view>;

// Whether a write of items of these types is one line, whatever their
// values: a single item, or items that together stay below the limit.
template <class... T>
inline constexpr bool kListOneLine =
    (kListItemType<T> && ...) && (sizeof...(T) == 1 || 1 + (list_item_bound<T>() + ...) < kListLineLimit);

// The room an item of a line needs at most, and the item written there.
inline std::size_t list_item_room(std::string_view text) noexcept { return text.size() + 1; }
inline std::size_t list_item_room(std::int32_t) noexcept { return kListIntMax; }
inline std::size_t list_item_room(float) noexcept { return kListFloatMax; }
inline char* put_list_item(char* out, bool opens_line, std::string_view text) noexcept {
  if (opens_line) *out++ = ' ';
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  return out + text.size();
}
inline char* put_list_item(char* out, bool, std::int32_t v) noexcept { return out + edit_list_int(out, v); }
inline char* put_list_item(char* out, bool, float v) noexcept { return out + edit_list_float(out, v); }

}  // namespace detail

// The record of a free-form write that is one line whatever the values
// (see detail::kListOneLine), as render_list writes it, item by item with
// no line to keep track of; null when it does not fit in the room.
template <class... T>
  requires detail::kListOneLine<T...>
char* render_list_line(std::span<char> room, const T&... items) noexcept {
  if (1 + (detail::list_item_room(items) + ...) > room.size()) return nullptr;
  char* out = room.data();
  bool opens_line = true;
  ((out = detail::put_list_item(out, std::exchange(opens_line, false), items)), ...);
  *out++ = '\n';
  return out;
}

}  // namespace recio
