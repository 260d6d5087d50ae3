// The statements the programs use: free-form and formatted writes,
// free-form reads, open and close, stop.  Every failure ends the run
// through the failure report.
#pragma once

#include <cstdint>
#include <span>

#include "recio/config.hpp"
#include "recio/format.hpp"
#include "recio/list_write.hpp"
#include "recio/unit.hpp"

namespace recio {

void list_write_items(int unit, std::span<const ListItem> items);
void fmt_write_items(int unit, const Format& format, std::span<const Item> items);

// A free-form write of the items, in order, as one record.
template <class... T>
void list_write(int unit, const T&... items) {
  const ListItem list[] = {ListItem(items)...};
  list_write_items(unit, list);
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

// A free-form read of items.size() floats.  Returns a mask with bit i set
// when items[i] received a value (a null value or a slash leaves an item
// unchanged and its bit clear); only the first 64 items have a bit.  A read
// that fails ends the run through the failure report.
std::uint64_t list_read_assigned(int unit, std::span<float> items);

// Normal end of the run: closes every unit, flushes standard output, exits
// with status 0 and prints nothing (or the write failure report, status 1,
// when standard output cannot be written).
[[noreturn]] void stop() noexcept;

}  // namespace recio
