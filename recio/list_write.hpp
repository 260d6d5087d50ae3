// Free-form (list-directed) output records.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

// The same, appended to `out`.
void render_list(std::span<const ListItem> items, std::string& out);

}  // namespace recio
