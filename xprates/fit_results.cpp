#include <cstdint>

#include "recio/failure.hpp"
#include "recio/io.hpp"
#include "xprates/xprates.hpp"

namespace xprates {
namespace {

using fitfiles::kRefPlace;
using fitfiles::kYieldPlace;
using fitfiles::unit_of;

// One free-form read of the six numbers by the rule of fitfiles.hpp
// (fitfiles::outcome_of): the reader's failure ends the run in the read, a
// place left empty is a malformed file.  In line in each of its two
// callers, which the compiler would not do of itself: a call of its own
// costs the run about 300 instructions.
[[gnu::always_inline]] inline fitfiles::Values read_fit(int unit) {
  fitfiles::Values v{};
  if (!fitfiles::complete(recio::list_read_assigned(unit, v))) [[unlikely]]
    recio::fatal(unit, fitfiles::kMissingValue);
  return v;
}

// All nine files are open before the first is read; then each is read and
// closed in bin order.
template <class Keep>
void read_fits(const std::array<std::string_view, kBins>& names, Keep keep) {
  for (std::size_t i = 0; i < kBins; ++i) recio::open_old(unit_of(i), names[i]);
  for (std::size_t i = 0; i < kBins; ++i) {
    keep(i, read_fit(unit_of(i)));
    recio::close_unit(unit_of(i));
  }
}

}  // namespace

void read_mc_fits(RunState& s) {
  read_fits(fitfiles::kMcNames, [&s](std::size_t i, const fitfiles::Values& v) {
    s.mcref[i] = v[kRefPlace];
    s.mcyield[i] = v[kYieldPlace];
  });
}

void read_data_fits(RunState& s) {
  read_fits(fitfiles::kDataNames,
            [&s](std::size_t i, const fitfiles::Values& v) { s.dayield[i] = v[kYieldPlace]; });
}

}  // namespace xprates
