// Field editors: pure functions that turn one value into the characters of
// one field.  They know nothing of units, lines or formats.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace recio {

// Fw.d: writes exactly `w` characters to `out` (no terminator).
// The magnitude is rounded to `d` decimals exactly as "%#.*f" does (correctly
// rounded, ties to even), always with a decimal point and a "0" before it for
// a magnitude below 1.  A minus sign precedes a negative value unless every
// written digit is zero.  Right-aligned after blanks.  If sign and digits are
// one column too many and begin with "0", that "0" is dropped; if they still
// do not fit, the field is `w` asterisks.  inf, -inf, nan and -nan are
// written as such, right-aligned, or as asterisks when wider than the field.
// Requires 1 <= w and 0 <= d.
void edit_f(char* out, int w, int d, float value);

// Aw: the columns an A field of width `w` takes for `text`; w = 0 takes
// the whole text.
constexpr std::size_t a_width(std::size_t w, std::string_view text) noexcept { return w == 0 ? text.size() : w; }

// Aw after `blanks` blanks: a text shorter than the field right-aligned
// after blanks, a longer one cut to its first w characters.  Writes
// blanks + a_width(w, text) characters to `out`; returns their end.
inline char* edit_a(char* out, std::size_t w, std::size_t blanks, std::string_view text) noexcept {
  const std::size_t width = a_width(w, text);
  const std::size_t shown = std::min(width, text.size());
  const std::size_t pad = blanks + (width - shown);
  if (pad != 0) std::memset(out, ' ', pad);  // (an empty room may have no address)
  out += pad;
  if (shown != 0) std::memcpy(out, text.data(), shown);
  return out + shown;
}

// Free-form (list-directed) rendering of a 32-bit float: one blank, then a
// minus sign or a blank, then the magnitude as "%.9G" writes it with a
// decimal point added where it has none (at the end, or before the "E");
// zero and negative zero are "0.".  Returns the length of the text written
// to `out`, which must have room for kListFloatMax characters: the editor
// may use the room after the text as scratch.
inline constexpr std::size_t kListFloatMax = 24;
std::size_t edit_list_float(char* out, float value);

// Free-form rendering of a 32-bit integer: one blank, a minus sign if
// negative, the decimal digits.  Returns the length; needs kListIntMax room.
inline constexpr std::size_t kListIntMax = 13;
std::size_t edit_list_int(char* out, std::int32_t value);

}  // namespace recio
