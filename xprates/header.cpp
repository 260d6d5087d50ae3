/*
 * Opens the report from the constant tables alone, before any fit file is read.
 */
#include "xprates/output.hpp"
#include "xprates/xprates.hpp"

namespace xprates {

void print_header() {
  say("THIS GIVES THE BIAS-CORRECTED RATES AND FRAG FUNCTION");
  recio::list_write(kOut, "BR =", BR);
  say("ger, mcr and dar are corrected for biases");
  say("by dividing by :");
  // Labels are one-based: element 0 prints as bin 1 with 0.99.
  for (std::size_t i = 0; i < kBins; ++i) recio::list_write(kOut, bin_number(i), bias[i]);
}

}  // namespace xprates
