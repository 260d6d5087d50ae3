#include "xpmc/numbers.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace xpmc {

void append_shortest(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "nan";  // whatever its sign bit: hosts differ in the NaNs they make
    return;
  }
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, x);
  out.append(text, result.ptr);
}

namespace {
bool ends_field(const char* p, const char* end, std::string_view stops) {
  return p == end || *p == ' ' || *p == '\t' || stops.find(*p) != std::string_view::npos;
}
}  // namespace

ScannedInt scan_int(const char* p, const char* end, std::string_view stops) {
  const char* q = p;
  bool negative = false;
  if (q < end && (*q == '-' || *q == '+')) negative = *q++ == '-';
  const char* digits = q;
  std::uint64_t v = 0;
  while (q < end && static_cast<unsigned char>(*q - '0') < 10 && q - digits < 19) v = v * 10 + static_cast<unsigned>(*q++ - '0');
  if (q == digits || q - digits > 18 || !ends_field(q, end, stops)) return {0, p, false};
  const auto s = static_cast<std::int64_t>(v);
  return {negative ? -s : s, q, true};
}

ScannedReal scan_real(const char* p, const char* end) {
  const char* q = p + (p < end && *p == '+');  // from_chars takes no plus sign
  double v = 0;
  const auto result = std::from_chars(q, end, v);
  if (result.ec != std::errc{} || result.ptr == q || !ends_field(result.ptr, end, {}) || !std::isfinite(v)) return {0, p, false};
  return {v, result.ptr, true};
}

}  // namespace xpmc
