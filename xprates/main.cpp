// xprates: turns the per-bin fits to MC and data into rates per unit xp,
// compares them with the generator rates before and after the bias
// correction, and lists the corrected data rates and fragmentation function
// with their errors.
#include "recio/io.hpp"
#include "recio/start.hpp"
#include "xprates/state.hpp"
#include "xprates/xprates.hpp"

// xprates reads no argument: any given are ignored.
int program_body(ProgramArguments /*args*/) {
  using namespace xprates;
  RunState s;

  print_header();
  read_mc_fits(s);
  read_data_fits(s);
  compute_ger(s);
  compute_mcr(s);
  compute_dar(s);
  report_pass1(s);
  apply_bias_correction(s);
  report_pass2(s);
  final_listing(s);
  return 0;
}
