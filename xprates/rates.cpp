#include "arith/extended.hpp"
#include "xprates/output.hpp"
#include "xprates/xprates.hpp"

namespace xprates {

// The formulas are evaluated in extended precision, operand by operand in
// the order written, and rounded to float once, on return.
using ext = arith::Extended;

float generator_rate(float gen, float dxp) {
  return arith::evaluate([](ext g, ext d) { return (g / ext{scale} * ext{inv_br} / d).to_float(); }, gen, dxp);
}

float fitted_rate(float gen, float mcref, float yield, float dxp) {
  if (!(yield > 0.f)) return 0.f;
  return arith::evaluate(
      [](ext g, ext m, ext y, ext d) { return (g / m * ext{inv_br} * (y / ext{scale}) / d).to_float(); }, gen, mcref,
      yield, dxp);
}

void compute_ger(RunState& s) {
  for (std::size_t i = 0; i < kBins; ++i) s.ger[i] = generator_rate(gen[i], dxp[i]);
  say("gen done");
}

void compute_mcr(RunState& s) {
  for (std::size_t i = 0; i < kBins; ++i) s.mcr[i] = fitted_rate(gen[i], s.mcref[i], s.mcyield[i], dxp[i]);
  say("mcf done");
}

void compute_dar(RunState& s) {
  for (std::size_t i = 0; i < kBins; ++i) s.dar[i] = fitted_rate(gen[i], s.mcref[i], s.dayield[i], dxp[i]);
  say("daf done");
}

}  // namespace xprates
