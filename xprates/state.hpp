// The run state: what the fit-result files supply and the three rates.
#pragma once

#include "xprates/tables.hpp"

namespace xprates {

struct RunState {
  BinArray mcref{};    // reference count of each MC fit (1st number)
  BinArray mcyield{};  // fitted yield of each MC fit (5th number)
  BinArray dayield{};  // fitted yield of each data fit (5th number)
  BinArray ger{};      // generator rate
  BinArray mcr{};      // MC rate
  BinArray dar{};      // data rate
};

}  // namespace xprates
