// Numbers as text: the shortest decimal that reads back to the same double,
// and the scanners of the integers and reals of event listings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xpmc {

// Appends the shortest text that reads back to exactly x ("nan", "inf" and
// "-inf" for the others): the same bytes on every platform.
void append_shortest(std::string& out, double x);

// A field scanned from the front of a line: the value and the text after
// it, or no value (ok false) where the text does not start with one.
struct ScannedInt {
  std::int64_t value;
  const char* end;
  bool ok;
};
struct ScannedReal {
  double value;
  const char* end;
  bool ok;
};

// A decimal integer with an optional sign, of at most 18 digits, ending at
// a blank, a tab, the end or one of `stops`.
inline ScannedInt scan_int(const char* p, const char* end, std::string_view stops = {}) {
  const char* q = p;
  const bool negative = q < end && *q == '-';
  q += q < end && (*q == '-' || *q == '+');
  const char* const digits = q;
  std::uint64_t v = 0;
  while (q < end && static_cast<unsigned char>(*q - '0') < 10) v = v * 10 + static_cast<unsigned>(*q++ - '0');
  const bool ended = q == end || *q == ' ' || *q == '\t' || (!stops.empty() && stops.find(*q) != std::string_view::npos);
  if (q == digits || q - digits > 18 || !ended) return {0, p, false};
  const auto s = static_cast<std::int64_t>(v);
  return {negative ? -s : s, q, true};
}
// A finite real in decimal or exponent notation, ending at a blank, a tab
// or the end.
ScannedReal scan_real(const char* p, const char* end);

// Skips blanks and tabs.
inline const char* skip_blanks(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  return p;
}
// Skips one field (up to a blank, a tab or another control character)
// and the blanks after it.
inline const char* skip_field(const char* p, const char* end) {
  while (p < end && static_cast<unsigned char>(*p) > ' ') ++p;
  return skip_blanks(p, end);
}

}  // namespace xpmc
