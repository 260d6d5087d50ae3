// The failure of a free-form read statement, apart from the writes: a
// program that reads nothing links neither the reader nor the C library's
// decimal conversion that it falls back on.
#include "recio/failure.hpp"
#include "recio/io.hpp"
#include "recio/list_read.hpp"

namespace recio {

void detail::fail_read(int unit, const ListReadResult& r) {
  const FailureText text = describe(r.status);
  if (r.status == ReadStatus::read_error) fatal_errno(unit, text.tag, r.sys_errno);
  fatal(unit, text.tag, text.reason);
}

}  // namespace recio
