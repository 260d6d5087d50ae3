// The steps of the rate correction run, in the order the run takes them,
// and the pure pieces they are built from.  Every line goes to standard
// output; a failed open or read of a fit-result file ends the run through
// the failure report.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "fitfiles/fitfiles.hpp"
#include "xprates/state.hpp"
#include "xprates/tables.hpp"

namespace xprates {

// ---- Header (header.cpp)

// The title, BR and the bias factor of every bin.
void print_header();

// ---- Fit-result files (fit_results.cpp)

// The files, units and places are fitfiles/fitfiles.hpp's.
static_assert(fitfiles::kBins == kBins);

// Opens the nine MC files, then reads and closes them in bin order: fills
// mcref and mcyield.
void read_mc_fits(RunState& s);
// The same for the nine data files: fills dayield.
void read_data_fits(RunState& s);

// ---- Rates (rates.cpp)

// ((gen / 1000000) * 1.1257458) / dxp, evaluated in extended precision.
float generator_rate(float gen, float dxp);
// (((gen / mcref) * 1.1257458) * (yield / 1000000)) / dxp, evaluated in
// extended precision; 0 for a yield that is not greater than 0 (a bin with
// no fitted signal).
float fitted_rate(float gen, float mcref, float yield, float dxp);

// Each fills its array for all nine bins, then prints its progress line.
void compute_ger(RunState& s);
void compute_mcr(RunState& s);
void compute_dar(RunState& s);

// ---- Comparison report (report.cpp)

// The six values of a per-bin row: bins 4 to 9.
using Row = std::array<float, kAnalysisBins>;
Row ratio_row(const BinArray& x, const BinArray& ger);  // x(i) / ger(i)
Row rate_row(const BinArray& x);                        // x(i) * dxp(i)
Row xsec_row(const BinArray& x);                        // x(i)

// dxp-weighted sums over the analysis bins (…6) and over all bins (…9).
struct Sums {
  float ger6, ger9;
  float mcr6, mcr9;
  float dar6, dar9;
};
// Sum of dxp(i) * x(i) over bins first + 1 to 9, rounded to float after
// every addition.
float weighted_sum(const BinArray& x, std::size_t first);
Sums sums_of(const RunState& s);

// Pass 1, before the bias correction: ratios, rates, totals, cross-sections.
void report_pass1(const RunState& s);
// Pass 2, after it: rates, totals, cross-sections, ratios of mcr and dar.
void report_pass2(const RunState& s);

// ---- Bias correction and final listing (listing.cpp)

// Announces the correction and divides ger, mcr and dar by bias in place.
void apply_bias_correction(RunState& s);

// The corrected data rates and fragmentation function of the analysis
// bins with their errors.  Leaves the rate, then the fragmentation function,
// in dar.
void final_listing(RunState& s);

}  // namespace xprates
