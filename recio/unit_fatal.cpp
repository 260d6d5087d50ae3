// The unit operations of the analysis programs: each is its try_...
// operation (unit.cpp), and a failure ends the run through the failure
// report.
#include "recio/failure.hpp"
#include "recio/unit.hpp"

namespace recio {

void open_old(int unit, std::string_view name) {
  if (const UnitFailure f = try_open_old(unit, name)) [[unlikely]]
    fatal(unit, f);
}

void close_unit(int unit) {
  if (const UnitFailure f = try_close_unit(unit)) [[unlikely]]
    fatal(unit, f);
}

InStream& input_of(int unit) {
  UnitFailure f;
  InStream* const in = try_input_of(unit, f);
  if (in == nullptr) [[unlikely]]
    fatal(unit, f);
  return *in;
}

InStream& start_list_read(int unit) {
  detail::last_transfer = {Direction::reading, true};
  return input_of(unit);
}

void write_bytes(int unit, std::string_view bytes) {
  if (const UnitFailure f = try_write_bytes(unit, bytes)) [[unlikely]]
    fatal(unit, f);
}

}  // namespace recio
