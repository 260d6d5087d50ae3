// Format strings for formatted records, parsed once into a `Format`.
//
//   inline constexpr auto kRow = recio::Format::compile("(9(1X,F8.5))");
//
// `compile` runs at compile time, so a malformed format string fails the
// build.  `parse` is the same scanner usable at run time (tests, fuzzing);
// it reports errors as a value.
//
// Accepted descriptors, separated by commas (blanks outside quotes are
// ignored): nX, 'quoted text' (a doubled apostrophe stands for one),
// [r]A[w], [r]Fw.d and r(...) groups, nested.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace recio {

enum class OpKind : std::uint8_t {
  text,         // quoted text: `a` = offset of its first character in the source, `b` = raw length
  skip,         // nX: `a` = n
  edit_a,       // Aw: `rep` repeats, `a` = w (0 = the item's length)
  edit_f,       // Fw.d: `rep` repeats, `a` = w, `b` = d
  group_open,   // r(: `rep` = r, `a` = index of the matching group_close
  group_close,  // ): `a` = index of the matching group_open
};

struct Op {
  OpKind kind{};
  std::uint16_t rep = 1;
  std::uint16_t a = 0;
  std::uint16_t b = 0;
};

enum class FormatError : std::uint8_t {
  none,
  missing_parenthesis,  // not enclosed in ( ), or unbalanced
  bad_descriptor,       // an unknown letter or a missing width
  bad_count,            // a zero or too large repeat count, width or decimal count
  unterminated_text,
  too_long,             // more ops than a Format holds
};

class Format {
 public:
  static constexpr std::size_t kMaxOps = 64;
  static constexpr std::uint16_t kMaxCount = 1000;

  struct Parsed;
  static constexpr Parsed parse(std::string_view src) noexcept;

  // Compile-time parse; a malformed format is a compile error.
  static consteval Format compile(std::string_view src);

  std::string_view source() const noexcept { return src_; }
  std::span<const Op> ops() const noexcept { return {ops_.data(), count_}; }
  // Index of the op where the format starts again when items remain at its
  // final parenthesis: the last group of the top level, or 0 if none.
  std::size_t reversion() const noexcept { return reversion_; }
  bool has_data_edit() const noexcept { return has_data_edit_; }

 private:
  std::string_view src_{};
  std::array<Op, kMaxOps> ops_{};
  std::uint16_t count_ = 0;
  std::uint16_t reversion_ = 0;
  bool has_data_edit_ = false;
};

struct Format::Parsed {
  Format format{};
  FormatError error = FormatError::none;
  std::size_t where = 0;  // offset in the source where the error was seen
};

constexpr Format::Parsed Format::parse(std::string_view src) noexcept {
  Parsed r;
  Format& f = r.format;
  f.src_ = src;
  auto fail = [&](FormatError e, std::size_t at) {
    r.error = e;
    r.where = at;
    return r;
  };
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < src.size() && src[i] == ' ') ++i;
  };
  auto is_digit = [&](std::size_t k) { return k < src.size() && src[k] >= '0' && src[k] <= '9'; };
  // Reads an unsigned count; -1 if there is none, kMaxCount + 1 if too large.
  auto number = [&]() -> int {
    skip_blanks();
    if (!is_digit(i)) return -1;
    int n = 0;
    while (is_digit(i)) {
      n = n * 10 + (src[i++] - '0');
      if (n > kMaxCount) n = kMaxCount + 1;
      skip_blanks();
    }
    return n;
  };
  auto push = [&](Op op) -> bool {
    if (f.count_ >= kMaxOps) return false;
    f.ops_[f.count_++] = op;
    return true;
  };

  skip_blanks();
  if (i >= src.size() || src[i] != '(') return fail(FormatError::missing_parenthesis, i);
  ++i;
  std::array<std::uint16_t, kMaxOps> open{};  // indices of the open groups
  std::size_t depth = 0;
  bool closed = false;
  while (!closed) {
    skip_blanks();
    if (i >= src.size()) return fail(FormatError::missing_parenthesis, i);
    const char c = src[i];
    if (c == ',') {
      ++i;
      continue;
    }
    if (c == ')') {
      ++i;
      if (depth == 0) {
        closed = true;
        continue;
      }
      const std::uint16_t o = open[--depth];
      f.ops_[o].a = f.count_;
      if (!push({OpKind::group_close, 1, o, 0})) return fail(FormatError::too_long, i);
      continue;
    }
    if (c == '\'') {
      const std::size_t start = ++i;
      for (;;) {
        if (i >= src.size()) return fail(FormatError::unterminated_text, start - 1);
        if (src[i] == '\'') {
          if (i + 1 < src.size() && src[i + 1] == '\'') {
            i += 2;
            continue;
          }
          break;
        }
        ++i;
      }
      if (i - start > 0xFFFF || start > 0xFFFF) return fail(FormatError::too_long, start);
      if (!push({OpKind::text, 1, static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(i - start)}))
        return fail(FormatError::too_long, i);
      ++i;
      continue;
    }
    const std::size_t at = i;
    const int count = number();
    if (count == 0 || count > kMaxCount) return fail(FormatError::bad_count, at);
    const auto rep = static_cast<std::uint16_t>(count < 0 ? 1 : count);
    if (i >= src.size()) return fail(FormatError::missing_parenthesis, i);
    const char d = src[i];
    if (d == '(') {
      ++i;
      // Push first: a successful push guarantees room in `open` as well.
      const std::uint16_t here = f.count_;
      if (!push({OpKind::group_open, rep, 0, 0})) return fail(FormatError::too_long, at);
      if (depth == 0) f.reversion_ = here;
      open[depth++] = here;
      continue;
    }
    ++i;
    if (d == 'X' || d == 'x') {
      if (!push({OpKind::skip, 1, rep, 0})) return fail(FormatError::too_long, at);
      continue;
    }
    if (d == 'A' || d == 'a') {
      const int w = number();
      if (w == 0 || w > kMaxCount) return fail(FormatError::bad_count, at);
      f.has_data_edit_ = true;
      if (!push({OpKind::edit_a, rep, static_cast<std::uint16_t>(w < 0 ? 0 : w), 0}))
        return fail(FormatError::too_long, at);
      continue;
    }
    if (d == 'F' || d == 'f') {
      const int w = number();
      if (w < 0) return fail(FormatError::bad_descriptor, at);
      if (w == 0 || w > kMaxCount) return fail(FormatError::bad_count, at);
      skip_blanks();
      if (i >= src.size() || src[i] != '.') return fail(FormatError::bad_descriptor, at);
      ++i;
      const int dd = number();
      if (dd < 0) return fail(FormatError::bad_descriptor, at);
      if (dd > kMaxCount) return fail(FormatError::bad_count, at);
      f.has_data_edit_ = true;
      if (!push({OpKind::edit_f, rep, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(dd)}))
        return fail(FormatError::too_long, at);
      continue;
    }
    return fail(FormatError::bad_descriptor, at);
  }
  if (depth != 0) return fail(FormatError::missing_parenthesis, i);
  skip_blanks();
  if (i != src.size()) return fail(FormatError::missing_parenthesis, i);
  return r;
}

namespace detail {
// Not constexpr: calling it from `compile` makes a malformed format a
// compile-time error that names this function.
void malformed_format_string();
}  // namespace detail

consteval Format Format::compile(std::string_view src) {
  const Parsed p = parse(src);
  if (p.error != FormatError::none) detail::malformed_format_string();
  return p.format;
}

// One item of a formatted write: a 32-bit float or a text.
class Item {
 public:
  enum class Type : std::uint8_t { real, text };
  constexpr Item(float v) noexcept : type_(Type::real), real_(v) {}  // NOLINT(google-explicit-constructor)
  constexpr Item(std::string_view t) noexcept : type_(Type::text), text_(t) {}  // NOLINT
  constexpr Item(const char* t) noexcept : Item(std::string_view(t)) {}  // NOLINT
  // Values of the analysis are 32-bit floats; any other type is a mistake.
  Item(double) = delete;
  Item(int) = delete;

  constexpr Type type() const noexcept { return type_; }
  constexpr float real() const noexcept { return real_; }
  constexpr std::string_view text() const noexcept { return text_; }

 private:
  Type type_;
  float real_ = 0.0f;
  std::string_view text_{};
};

enum class RenderError : std::uint8_t {
  none,
  type_mismatch,  // an F descriptor met a text item, or an A descriptor a float
  no_data_edit,   // items remain but the format has no data descriptor
};

// Appends the records of one formatted write of `items` under `format` to
// `out`, each ended by a line feed.  Pure: no unit is touched.
RenderError render_formatted(const Format& format, std::span<const Item> items, std::string& out);

}  // namespace recio
