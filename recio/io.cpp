#include "recio/io.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

#include "recio/failure.hpp"
#include "recio/list_read.hpp"

namespace recio {
namespace {

// The records of one write are rendered here and then handed to the unit;
// kept between writes so that its storage is reused.
std::string scratch_buf;

std::string& scratch() {
  scratch_buf.clear();
  return scratch_buf;
}

}  // namespace

void list_write_items(int unit, std::span<const ListItem> items) {
  note_transfer(unit, Direction::writing, true);
  std::string& out = scratch();
  render_list(items, out);
  write_bytes(unit, out);
}

void fmt_write_items(int unit, const Format& format, std::span<const Item> items) {
  note_transfer(unit, Direction::writing, false);
  std::string& out = scratch();
  switch (render_formatted(format, items, out)) {
    case RenderError::none:
      break;
    case RenderError::type_mismatch:
      fatal(unit, "formatted write", "item does not match its edit descriptor");
    case RenderError::no_data_edit:
      fatal(unit, "formatted write", "items remain but the format edits no data");
  }
  write_bytes(unit, out);
}

std::uint64_t list_read_assigned(int unit, std::span<float> items) {
  note_transfer(unit, Direction::reading, true);
  const ListReadResult r = list_read_result(input_of(unit), items);
  if (r.status != ReadStatus::ok) {
    const FailureText text = describe(r.status);
    if (r.status == ReadStatus::read_error) fatal_errno(unit, text.tag, r.sys_errno);
    fatal(unit, text.tag, text.reason);
  }
  return r.assigned;
}

void stop() noexcept {
  if (const int err = close_all_units()) fatal_errno(kStdoutUnit, "write", err);
  std::exit(0);
}

}  // namespace recio
