#include "arith/ieee.hpp"
#include "recio/format.hpp"
#include "xprates/formats.hpp"
#include "xprates/output.hpp"
#include "xprates/xprates.hpp"

namespace xprates {
namespace {

// The value of bin `index`, then its statistical and systematic error.
template <const recio::Format& kLine>
void print_with_errors(float value, std::size_t index) {
  recio::fmt_write<kLine>(kOut, value, arith::ieee::mul(value, stat[index]), arith::ieee::mul(value, syst[index]));
}

}  // namespace

void apply_bias_correction(RunState& s) {
  separator();
  say("apply correction now");
  for (std::size_t i = 0; i < kBins; ++i) {
    s.ger[i] = arith::ieee::div(s.ger[i], bias[i]);
    s.mcr[i] = arith::ieee::div(s.mcr[i], bias[i]);
    s.dar[i] = arith::ieee::div(s.dar[i], bias[i]);
  }
}

void final_listing(RunState& s) {
  separator();
  say("THESE ARE THE BIAS-CORRECTED RATES AND FRAG FUNCTION");
  say("now for the systematic and stat errors :");
  say("rates");
  for (std::size_t i = kFirstAnalysisBin; i < kBins; ++i) {
    s.dar[i] = arith::ieee::mul(s.dar[i], dxp[i]);
    print_with_errors<kRateLine>(s.dar[i], i);
  }
  // The fragmentation function is the rounded rate divided back by the
  // width, not a copy of the cross-section kept from before.
  say("frags");
  for (std::size_t i = kFirstAnalysisBin; i < kBins; ++i) {
    s.dar[i] = arith::ieee::div(s.dar[i], dxp[i]);
    print_with_errors<kFragLine>(s.dar[i], i);
  }
}

}  // namespace xprates
