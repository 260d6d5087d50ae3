#include "recio/io.hpp"

#include <cstdlib>
#include <string>

#include "recio/failure.hpp"

namespace recio {
namespace {

[[noreturn]] void fail_formatted(int unit, RenderError error) noexcept {
  fatal(unit, {FailureTag::formatted_write,
               error == RenderError::type_mismatch ? FailureReason::item_mismatch : FailureReason::items_remain});
}

}  // namespace

// A write renders its records straight into the unit's buffer and commits
// them there.  One that does not fit (the buffer is nearly full, or the
// unit has none) is rendered apart and handed over whole: write_bytes()
// fills the buffer, flushes it and goes on.  A failed write commits
// nothing either way.

void list_write_items(int unit, std::span<const ListItem> items) {
  const std::span<char> room = start_write(unit, true);
  if (const char* end = render_list(items, room)) {
    commit_output(unit, static_cast<std::size_t>(end - room.data()));
    return;
  }
  std::string out;
  render_list(items, out);
  write_bytes(unit, out);
}

void fmt_write_items(int unit, const Format& format, std::span<const Item> items) {
  const std::span<char> room = start_write(unit, false);
  const Rendered r = render_formatted(format, items, room);
  if (r.end != nullptr) {
    if (r.error != RenderError::none) fail_formatted(unit, r.error);
    commit_output(unit, static_cast<std::size_t>(r.end - room.data()));
    return;
  }
  std::string out;
  if (const RenderError error = render_formatted(format, items, out); error != RenderError::none)
    fail_formatted(unit, error);
  write_bytes(unit, out);
}

void stop() noexcept {
  if (const int err = close_all_units()) fatal(kStdoutUnit, {FailureTag::write, FailureReason::system, err});
  std::exit(0);
}

}  // namespace recio
