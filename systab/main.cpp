// systab: the systematic error table.
//
// Six bins with their cross-section and width; five systematic error
// sources and the statistical error, in percent per bin.  Each source is
// combined over the bins with the bins' rates as weights (hquad), the
// systematic sources per bin (vsum) and overall (hsum), and the results
// printed as ampersand-separated rows.
#include <algorithm>

#include "arith/ieee.hpp"
#include "recio/format.hpp"
#include "recio/io.hpp"
#include "recio/start.hpp"
#include "recio/unit.hpp"
#include "systab/combine.hpp"
#include "systab/formats.hpp"

namespace {

using systab::nbin;
using systab::nsrc;
using systab::kSysRow;
using systab::kValueRow;

// Cross-section and width of the bins.
constexpr float cs[nbin] = {4.4443f, 2.4927f, 1.6503f, 0.8522f, 0.2844f, 0.0278f};
constexpr float binw[nbin] = {0.05f, 0.05f, 0.05f, 0.1f, 0.2f, 0.5f};

// Relative errors in percent: the systematic sources, then the statistical error.
constexpr float err_d0[nbin] = {8.5f, 4.2f, 4.0f, 3.0f, 2.2f, 2.5f};
constexpr float err_eg[nbin] = {10.6f, 2.2f, 2.8f, 1.7f, 0.1f, 1.8f};
constexpr float err_mat[nbin] = {2.5f, 2.8f, 2.8f, 2.5f, 2.9f, 4.8f};
constexpr float err_bra[nbin] = {0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f};
constexpr float err_rng[nbin] = {1.7f, 3.2f, 2.2f, 2.0f, 0.3f, 1.1f};
constexpr float err_sta[nbin] = {7.8f, 4.2f, 3.3f, 2.8f, 2.0f, 2.9f};

constexpr int out = recio::kStdoutUnit;


}  // namespace

// systab reads no argument: any given are ignored.
int program_body(ProgramArguments /*args*/) {
  using systab::hquad;
  using systab::hsum;
  using systab::vsum;

  float rate[nbin];
  for (std::size_t i = 0; i < nbin; ++i) rate[i] = arith::ieee::mul(cs[i], binw[i]);

  recio::list_write(out, "********* cs *** rate **************");
  recio::fmt_write<kValueRow>(out, cs[0], cs[1], cs[2], cs[3], cs[4], cs[5]);
  recio::fmt_write<kValueRow>(out, rate[0], rate[1], rate[2], rate[3], rate[4], rate[5]);
  recio::list_write(out, "************************************");

  float qerr[nsrc];
  hquad(rate, err_d0, "d0 ", qerr[0]);
  hquad(rate, err_eg, "eg ", qerr[1]);
  hquad(rate, err_mat, "mat", qerr[2]);
  hquad(rate, err_bra, "bra", qerr[3]);
  hquad(rate, err_rng, "rng", qerr[4]);

  systab::ErrMatrix sysmat;
  std::copy(std::begin(err_d0), std::end(err_d0), sysmat[0]);
  std::copy(std::begin(err_eg), std::end(err_eg), sysmat[1]);
  std::copy(std::begin(err_mat), std::end(err_mat), sysmat[2]);
  std::copy(std::begin(err_bra), std::end(err_bra), sysmat[3]);
  std::copy(std::begin(err_rng), std::end(err_rng), sysmat[4]);

  recio::list_write(out, " ");

  float err_sys[nbin];
  float sys_tot;
  vsum(sysmat, err_sys);
  hsum(qerr, sys_tot);
  recio::fmt_write<kSysRow>(out, sys_tot, err_sys[0], err_sys[1], err_sys[2], err_sys[3], err_sys[4], err_sys[5]);

  float qsta;
  hquad(rate, err_sta, "sta", qsta);
  return 0;
}
