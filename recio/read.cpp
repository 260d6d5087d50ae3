// The failure of a free-form read statement, apart from the writes: a
// program that reads nothing links neither the reader nor the C library's
// decimal conversion that it falls back on.
#include "recio/failure.hpp"
#include "recio/io.hpp"
#include "recio/list_read.hpp"

namespace recio {

void detail::fail_read(int unit, const ListReadResult& r) {
  fatal(unit, failure_of(r));
}

}  // namespace recio
