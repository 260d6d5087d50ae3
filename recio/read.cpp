// The free-form read statement, apart from the writes: a program that reads
// nothing links neither the reader nor the C library's decimal conversion
// that it falls back on.
#include "recio/failure.hpp"
#include "recio/io.hpp"
#include "recio/list_read.hpp"

namespace recio {

std::uint64_t list_read_assigned(int unit, std::span<float> items) {
  const ListReadResult r = list_read_result(start_list_read(unit), items);
  if (r.status != ReadStatus::ok) {
    const FailureText text = describe(r.status);
    if (r.status == ReadStatus::read_error) fatal_errno(unit, text.tag, r.sys_errno);
    fatal(unit, text.tag, text.reason);
  }
  return r.assigned;
}

}  // namespace recio
