// arith::ieee: the plain float and double operations of the programs give
// the NaN x86 gives, whatever NaN the host's unit makes.
#include "arith/ieee.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace {

namespace ieee = arith::ieee;

float f(std::uint32_t b) { return std::bit_cast<float>(b); }
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

constexpr std::uint32_t kDefaultNan = 0xFFC00000u;  // sign set: "-nan"
constexpr std::uint32_t kInf = 0x7F800000u;

struct FloatCase {
  const char* what;
  char op;
  std::uint32_t a, b, want;
};

TEST(Ieee, FloatOperationsGiveTheNanOfX86) {
  const FloatCase cases[] = {
      // an invalid operation: the default NaN, sign set
      {"0/0", '/', 0x00000000u, 0x00000000u, kDefaultNan},
      {"-0/0", '/', 0x80000000u, 0x00000000u, kDefaultNan},
      {"inf/inf", '/', kInf, kInf, kDefaultNan},
      {"0*inf", '*', 0x00000000u, kInf, kDefaultNan},
      {"-inf*0", '*', 0xFF800000u, 0x00000000u, kDefaultNan},
      {"inf+-inf", '+', kInf, 0xFF800000u, kDefaultNan},
      // a NaN operand passes with its sign and payload, quieted
      {"+nan/2", '/', 0x7FC00000u, 0x40000000u, 0x7FC00000u},
      {"2/-nan", '/', 0x40000000u, 0xFFC00000u, 0xFFC00000u},
      {"-nan*0", '*', 0xFFC00000u, 0x00000000u, 0xFFC00000u},
      {"1*+nan(payload)", '*', 0x3F800000u, 0x7FC12345u, 0x7FC12345u},
      {"snan+1", '+', 0xFF800001u, 0x3F800000u, 0xFFC00001u},
      // two NaNs: the first operand
      {"+nan/-nan", '/', 0x7FC00001u, 0xFFC00002u, 0x7FC00001u},
      {"-nan*+nan", '*', 0xFFC00002u, 0x7FC00001u, 0xFFC00002u},
      {"+nan+-nan", '+', 0x7FC00000u, 0xFFC00000u, 0x7FC00000u},
      // everything else as the host computes it: correctly rounded, x/0 infinite
      {"1/0", '/', 0x3F800000u, 0x00000000u, kInf},
      {"1/-0", '/', 0x3F800000u, 0x80000000u, 0xFF800000u},
      {"denormal*0.5", '*', 0x00000003u, 0x3F000000u, 0x00000002u},
      {"0.1*0.2", '*', bits(0.1f), bits(0.2f), bits(0.1f * 0.2f)},
  };
  for (const FloatCase& c : cases) {
    float r = 0;
    switch (c.op) {
      case '+': r = ieee::add(f(c.a), f(c.b)); break;
      case '*': r = ieee::mul(f(c.a), f(c.b)); break;
      default: r = ieee::div(f(c.a), f(c.b)); break;
    }
    EXPECT_EQ(bits(r), c.want) << c.what << std::hex << ": got 0x" << bits(r);
  }
}

TEST(Ieee, DoubleOperationsAndConversionsKeepTheNanSign) {
  const auto d = [](std::uint64_t b) { return std::bit_cast<double>(b); };
  const auto dbits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  EXPECT_EQ(dbits(ieee::mul(d(0), d(0x7FF0000000000000u))), 0xFFF8000000000000u);
  EXPECT_EQ(dbits(ieee::mul(d(0xFFF8000000000000u), d(0xFFF8000000000000u))), 0xFFF8000000000000u);
  EXPECT_EQ(dbits(ieee::mul(d(0x7FF8000000000001u), d(0x4000000000000000u))), 0x7FF8000000000001u);
  // narrow: correctly rounded, NaN with its sign and the top of its payload
  EXPECT_EQ(bits(ieee::narrow(d(0xFFF8000000000000u))), 0xFFC00000u);
  EXPECT_EQ(bits(ieee::narrow(d(0x7FF0000020000001u))), 0x7FC00001u);
  EXPECT_EQ(bits(ieee::narrow(0.1)), bits(0.1f));
  EXPECT_EQ(bits(ieee::narrow(1e300)), kInf);
  EXPECT_EQ(bits(ieee::narrow(-1e-50)), 0x80000000u);
  // widen: exact, NaN with its sign and payload
  EXPECT_EQ(dbits(ieee::widen(f(0xFFC00000u))), 0xFFF8000000000000u);
  EXPECT_EQ(dbits(ieee::widen(f(0x7F800001u))), 0x7FF8000020000000u);
  EXPECT_EQ(ieee::widen(0.1f), static_cast<double>(0.1f));
  EXPECT_EQ(dbits(ieee::widen(-0.0f)), 0x8000000000000000u);
}

}  // namespace
