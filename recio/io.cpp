#include "recio/io.hpp"

#include <cerrno>
#include <cstdlib>

#include "recio/failure.hpp"

namespace recio {
namespace {

// A write that does not fit in the unit's buffer: rendered by `render`
// (room -> the end of its bytes, or null) into memory of its own, twice
// as large until the records fit, and handed over whole.  Memory of the C
// library's, which fails with a null the run can report.
template <class Render>
void write_apart(int unit, Render render) {
  for (std::size_t size = 4096;; size *= 2) {
    char* const room = static_cast<char*>(std::malloc(size));
    if (room == nullptr) fatal(unit, {FailureTag::write, FailureReason::system, ENOMEM});
    if (const char* const end = render(std::span<char>(room, size))) {
      write_bytes(unit, {room, static_cast<std::size_t>(end - room)});
      std::free(room);
      return;
    }
    std::free(room);
  }
}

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
  write_apart(unit, [items](std::span<char> room) { return render_list(items, room); });
}

void fmt_write_items(int unit, const Format& format, std::span<const Item> items) {
  const std::span<char> room = start_write(unit, false);
  const Rendered r = render_formatted(format, items, room);
  if (r.end != nullptr) {
    if (r.error != RenderError::none) fail_formatted(unit, r.error);
    commit_output(unit, static_cast<std::size_t>(r.end - room.data()));
    return;
  }
  write_apart(unit, [unit, &format, items](std::span<char> room) -> const char* {
    const Rendered r = render_formatted(format, items, room);
    if (r.end != nullptr && r.error != RenderError::none) fail_formatted(unit, r.error);
    return r.end;
  });
}

void stop() noexcept {
  if (const int err = close_all_units()) fatal(kStdoutUnit, {FailureTag::write, FailureReason::system, err});
  std::exit(0);
}

}  // namespace recio
