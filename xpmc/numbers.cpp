#include "xpmc/numbers.hpp"

#include <fast_float/fast_float.h>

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

ScannedReal scan_real(const char* p, const char* end) {
  const char* q = p + (p < end && *p == '+');  // from_chars takes no plus sign
  double v = 0;
  const auto result = fast_float::from_chars(q, end, v);
  if (result.ec != std::errc{} || result.ptr == q || (result.ptr != end && *result.ptr != ' ' && *result.ptr != '\t') || !std::isfinite(v)) return {0, p, false};
  return {v, result.ptr, true};
}

}  // namespace xpmc
