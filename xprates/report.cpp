#include <cstddef>
#include <initializer_list>
#include <tuple>

#include "arith/extended.hpp"
#include "arith/ieee.hpp"
#include "recio/format.hpp"
#include "xprates/formats.hpp"
#include "xprates/output.hpp"
#include "xprates/xprates.hpp"

namespace xprates {
namespace {

void print_row(const Row& r) {
  std::apply([](auto... v) { recio::fmt_write<kRow>(kOut, v...); }, r);
}

template <std::size_t N>
void block(const char (&heading)[N]) {
  separator();
  say(heading);
}

void totals_block(const RunState& s) {
  const Sums t = sums_of(s);
  block("total for bin 1-6, total all xp, ratio");
  recio::fmt_write<kRow>(kOut, t.ger6, t.ger9, arith::ieee::div(t.ger6, t.ger9));
  recio::fmt_write<kRow>(kOut, t.mcr6, t.mcr9);
  recio::fmt_write<kRow>(kOut, t.dar6, t.dar9);
}

// One per-bin row each for ger, mcr and dar.
void rows(const RunState& s, Row (*row)(const BinArray&)) {
  for (const BinArray* x : {&s.ger, &s.mcr, &s.dar}) print_row(row(*x));
}

// A block of those rows.
template <std::size_t N>
void rows_block(const RunState& s, const char (&heading)[N], Row (*row)(const BinArray&)) {
  block(heading);
  rows(s, row);
}

}  // namespace

Row ratio_row(const BinArray& x, const BinArray& ger) {
  Row r{};
  for (std::size_t k = 0; k < kAnalysisBins; ++k) {
    r[k] = arith::ieee::div(x[kFirstAnalysisBin + k], ger[kFirstAnalysisBin + k]);
  }
  return r;
}

Row rate_row(const BinArray& x) {
  Row r{};
  for (std::size_t k = 0; k < kAnalysisBins; ++k) {
    r[k] = arith::ieee::mul(x[kFirstAnalysisBin + k], dxp[kFirstAnalysisBin + k]);
  }
  return r;
}

Row xsec_row(const BinArray& x) {
  Row r{};
  for (std::size_t k = 0; k < kAnalysisBins; ++k) r[k] = x[kFirstAnalysisBin + k];
  return r;
}

float weighted_sum(const BinArray& x, std::size_t first) {
  // Each update is one expression evaluated in extended precision: the
  // product of two floats is exact there, the addition is rounded to the
  // 64-bit significand, and the new running sum is that value rounded to
  // float (arith::add_product).
  // Unrolled, the widths are constants: their tests in add_product fold away.
  float sum = 0.f;
#pragma GCC unroll 9
  for (std::size_t i = first; i < kBins; ++i) sum = arith::add_product(sum, dxp[i], x[i]);
  return sum;
}

Sums sums_of(const RunState& s) {
  return {.ger6 = weighted_sum(s.ger, kFirstAnalysisBin), .ger9 = weighted_sum(s.ger, 0),
          .mcr6 = weighted_sum(s.mcr, kFirstAnalysisBin), .mcr9 = weighted_sum(s.mcr, 0),
          .dar6 = weighted_sum(s.dar, kFirstAnalysisBin), .dar9 = weighted_sum(s.dar, 0)};
}

void report_pass1(const RunState& s) {
  block("Ratio of fitted rates");
  print_row(ratio_row(s.ger, s.ger));
  print_row(ratio_row(s.mcr, s.ger));
  print_row(ratio_row(s.dar, s.ger));
  rows_block(s, "Rates (without bias correction)", rate_row);
  totals_block(s);
  rows_block(s, "Cross-sections (without bias correction)", xsec_row);
}

void report_pass2(const RunState& s) {
  rows_block(s, "Rates", rate_row);
  totals_block(s);
  rows_block(s, "Cross-sections", xsec_row);
  block("ratio fitted/matched ");
  print_row(ratio_row(s.mcr, s.ger));
  print_row(ratio_row(s.dar, s.ger));
}

}  // namespace xprates
