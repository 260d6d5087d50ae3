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
#include "systab/tables.hpp"

namespace {

using systab::kSysRow;
using systab::kValueRow;
using systab::nbin;
using systab::nsrc;

constexpr int out = recio::kStdoutUnit;

}  // namespace

// systab reads no argument: any given are ignored.
int program_body(ProgramArguments /*args*/) {
  using systab::hquad;
  using systab::hsum;
  using systab::binw;
  using systab::cs;
  using systab::vsum;

  float rate[nbin];
  for (std::size_t i = 0; i < nbin; ++i) rate[i] = arith::ieee::mul(cs[i], binw[i]);

  recio::list_write(out, "********* cs *** rate **************");
  recio::fmt_write<kValueRow>(out, cs[0], cs[1], cs[2], cs[3], cs[4], cs[5]);
  recio::fmt_write<kValueRow>(out, rate[0], rate[1], rate[2], rate[3], rate[4], rate[5]);
  recio::list_write(out, "************************************");

  float qerr[nsrc];
  systab::ErrMatrix sysmat;
  for (std::size_t j = 0; j < nsrc; ++j) {
    const systab::ErrorRow& source = systab::sources[j];
    hquad(rate, source.err, source.label, qerr[j]);
    std::copy(std::begin(source.err), std::end(source.err), sysmat[j]);
  }

  recio::list_write(out, " ");

  float err_sys[nbin];
  float sys_tot;
  vsum(sysmat, err_sys);
  hsum(qerr, sys_tot);
  recio::fmt_write<kSysRow>(out, sys_tot, err_sys[0], err_sys[1], err_sys[2], err_sys[3], err_sys[4], err_sys[5]);

  float qsta;
  hquad(rate, systab::statistical.err, systab::statistical.label, qsta);
  return 0;
}
