// The plain float and double operations of the programs, with the NaN of
// their result the same on every host.
//
// The host's +, *, / and the conversions between float and double are
// correctly rounded everywhere; only the NaN they return differs: x86 gives
// the default NaN with its sign set and passes a NaN operand on, others give
// a default NaN with its sign clear, and riscv64 a positive canonical NaN
// even for a NaN operand.  These helpers let the host compute and, when the
// result is a NaN, replace it by the one x86's SSE unit gives: the first
// NaN operand, quieted, with its sign and payload; else (an invalid
// operation) the default NaN, sign set, printed "-nan".
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace arith {

// float and double are IEEE 754 binary32 and binary64: the helpers here
// and Extended's conversions take them apart by their bits.
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "float and double must be IEEE 754 binary32 and binary64");

namespace ieee {

template <class T>
using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;

// The fraction's width: 23 bits for float, 52 for double.
template <class T>
inline constexpr int kFractionBits = sizeof(T) == 4 ? 23 : 52;
template <class T>
inline constexpr Bits<T> kSignBit = Bits<T>{1} << (sizeof(T) * 8 - 1);
template <class T>
inline constexpr Bits<T> kExpBits = (kSignBit<T> - 1) & ~((Bits<T>{1} << kFractionBits<T>) - 1);
template <class T>
inline constexpr Bits<T> kQuietBit = Bits<T>{1} << (kFractionBits<T> - 1);

template <class T>
constexpr bool is_nan(T v) noexcept {
  return (std::bit_cast<Bits<T>>(v) & ~kSignBit<T>) > kExpBits<T>;
}

// x86's default NaN: sign set, quiet, no payload.
template <class T>
constexpr T default_nan() noexcept {
  return std::bit_cast<T>(kSignBit<T> | kExpBits<T> | kQuietBit<T>);
}

template <class T>
constexpr T quieted(T nan) noexcept {
  return std::bit_cast<T>(std::bit_cast<Bits<T>>(nan) | kQuietBit<T>);
}

// The NaN that an operation on a and b returns, once the host said NaN.
template <class T>
constexpr T nan_result(T a, T b) noexcept {
  if (is_nan(a)) return quieted(a);
  if (is_nan(b)) return quieted(b);
  return default_nan<T>();
}

template <class T>
constexpr T add(T a, T b) noexcept {
  const T r = a + b;
  return is_nan(r) ? nan_result(a, b) : r;
}

template <class T>
constexpr T mul(T a, T b) noexcept {
  const T r = a * b;
  return is_nan(r) ? nan_result(a, b) : r;
}

template <class T>
constexpr T div(T a, T b) noexcept {
  const T r = a / b;
  return is_nan(r) ? nan_result(a, b) : r;
}

// double to float, correctly rounded; a NaN keeps its sign and the top of
// its payload.
constexpr float narrow(double v) noexcept {
  if (!is_nan(v)) return static_cast<float>(v);
  const auto b = std::bit_cast<std::uint64_t>(v);
  return std::bit_cast<float>(static_cast<std::uint32_t>((b >> 32) & 0x80000000u) | 0x7FC00000u |
                              static_cast<std::uint32_t>((b >> 29) & 0x3FFFFFu));
}

// float to double, exact; a NaN keeps its sign and payload.
constexpr double widen(float v) noexcept {
  if (!is_nan(v)) return static_cast<double>(v);
  const auto b = std::uint64_t{std::bit_cast<std::uint32_t>(v)};
  return std::bit_cast<double>(((b & 0x80000000u) << 32) | 0x7FF8000000000000u | ((b & 0x7FFFFFu) << 29));
}

}  // namespace ieee
}  // namespace arith
