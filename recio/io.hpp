// The statements the programs use: free-form and formatted writes,
// free-form reads, open and close, stop.  Every failure ends the run
// through the failure report.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "recio/compiled_format.hpp"
#include "recio/config.hpp"
#include "recio/failure.hpp"
#include "recio/format.hpp"
#include "recio/list_read.hpp"
#include "recio/list_write.hpp"
#include "recio/unit.hpp"

namespace recio {

void list_write_items(int unit, std::span<const ListItem> items);
void fmt_write_items(int unit, const Format& format, std::span<const Item> items);

// A free-form write of the items, in order, as one record.  One that is a
// single line whatever its values is written in place, item by item.
// list_write_inline is the same write expanded at the call.
template <class... T>
[[gnu::always_inline]] inline void list_write_inline(int unit, const T&... items) {
  if constexpr (detail::kListOneLine<T...>) {
    const std::span<char> room = start_write(unit, true);
    if (const char* end = render_list_line(room, items...)) {
      commit_output(unit, static_cast<std::size_t>(end - room.data()));
      return;
    }
  }
  const ListItem list[] = {ListItem(items)...};
  list_write_items(unit, list);
}
template <class... T>
void list_write(int unit, const T&... items) {
  list_write_inline(unit, items...);
}

// A formatted write of the items under `format`.
template <class... T>
void fmt_write(int unit, const Format& format, const T&... items) {
  if constexpr (sizeof...(T) == 0) {
    fmt_write_items(unit, format, {});
  } else {
    const Item list[] = {Item(items)...};
    fmt_write_items(unit, format, list);
  }
}

// A formatted write of the items under `kFormat`, a format compiled at
// compile time, with the write compiled for it (see compiled_format.hpp):
//   recio::fmt_write<kRow>(unit, a, b, c);
template <const Format& kFormat, class... T>
void fmt_write(int unit, const T&... items) {
  const std::span<char> room = start_write(unit, false);
  if (const Rendered r = render_compiled<kFormat>(room, items...); r.end != nullptr && r.error == RenderError::none) {
    commit_output(unit, static_cast<std::size_t>(r.end - room.data()));
    return;
  }
  // No room in the buffer, or a failed write: the interpreter's way.
  fmt_write(unit, kFormat, items...);
}

namespace detail {
// Ends the run with the failure report of a failed free-form read.
[[noreturn]] void fail_read(int unit, const ListReadResult& r);
}  // namespace detail

// A free-form read of items.size() floats.  Returns a mask with bit i set
// when items[i] received a value (a null value or a slash leaves an item
// unchanged and its bit clear); only the first 64 items have a bit.  A read
// that fails ends the run through the failure report.
inline std::uint64_t list_read_assigned(int unit, std::span<float> items) {
  const ListReadResult r = list_read_result(start_list_read(unit), items);
  if (r.status != ReadStatus::ok) [[unlikely]]
    detail::fail_read(unit, r);
  return r.assigned;
}

// Normal end of the run: closes every unit, flushes standard output, exits
// with status 0 and prints nothing (or the write failure report, status 1,
// when standard output cannot be written).
[[noreturn]] void stop() noexcept;

}  // namespace recio
