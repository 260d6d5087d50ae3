// Fuzz target for arith::Extended against the x87 (x86 only; elsewhere it
// accepts every input and checks nothing).
//
// The input is read as two operands of ten bytes each, significand first
// (eight bytes, least significant first), then sign and exponent (two
// bytes); missing bytes are zero.  The integer bit is set as the exponent
// requires, so every operand is a canonical encoding.  Each of +, -, *, /,
// sqrt and the store to float of the operands and results must give the
// x87's bits; the first four and the first eight bytes, as a float and as a
// double, must convert exactly; the first twelve bytes, as three floats s,
// a and b, must give the bits of float(s + a * b) and of a + s through the
// running sums' shortcuts.  A disagreement is printed and aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/unit/x87_check.hpp"

#ifdef ARITH_HAVE_X87
namespace {

arith::Extended operand(const std::uint8_t* p) {
  std::uint64_t sig = 0;
  for (int i = 7; i >= 0; --i) sig = sig << 8 | p[i];
  const auto se = static_cast<std::uint16_t>(p[8] | p[9] << 8);
  if ((se & 0x7FFF) == 0) {
    sig &= ~(std::uint64_t{1} << 63);
  } else {
    sig |= std::uint64_t{1} << 63;
  }
  return arith::Extended::from_fields(se, sig);
}

void check(const std::string& s) {
  if (s.empty()) return;
  std::fprintf(stderr, "disagreement with the x87: %s\n", s.c_str());
  std::abort();
}

}  // namespace
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#ifdef ARITH_HAVE_X87
  std::uint8_t bytes[20] = {};
  std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
  const arith::Extended a = operand(bytes);
  const arith::Extended b = operand(bytes + 10);
  check(x87check::check_pair(a, b));
  check(x87check::check_pair(b, a));
  float f[3];
  double d;
  std::memcpy(f, bytes, sizeof f);
  std::memcpy(&d, bytes, sizeof d);
  check(x87check::check_from(f[0]));
  check(x87check::check_from(d));
  check(x87check::check_add_product(f[0], f[1], f[2]));
  check(x87check::check_sum(f[1], f[0]));
#else
  (void)data;
  (void)size;
#endif
  return 0;
}
