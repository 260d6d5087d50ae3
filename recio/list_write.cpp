// Free-form output records.
#include "recio/list_write.hpp"

#include <algorithm>
#include <cstring>

#include "recio/edit.hpp"

namespace recio {

char* render_list(std::span<const ListItem> items, std::span<char> room) noexcept {
  char* out = room.data();
  char* const end = out + room.size();
  char* line = out;  // where the current line starts
  auto room_for = [&](std::size_t n) { return n <= static_cast<std::size_t>(end - out); };
  for (const ListItem& item : items) {
    if (item.type() == ListItem::Type::text) {
      const std::string_view text = item.text();
      // The text, a line feed before it and the blank of a line it opens.
      if (!room_for(text.size() + 2)) return nullptr;
      const auto used = static_cast<std::size_t>(out - line);
      if (used != 0 && used + text.size() >= kListLineLimit) {
        *out++ = '\n';
        line = out;
      }
      if (out == line) *out++ = ' ';
      if (!text.empty()) std::memcpy(out, text.data(), text.size());
      out += text.size();
      continue;
    }
    // A number is edited in place; in the rare case that it starts a new
    // line, it moves one column for the line feed.
    constexpr std::size_t kMax = std::max(kListFloatMax, kListIntMax);
    if (!room_for(kMax + 1)) return nullptr;
    const std::size_t size = item.type() == ListItem::Type::integer ? edit_list_int(out, item.integer())
                                                                     : edit_list_float(out, item.real());
    if (out != line && static_cast<std::size_t>(out - line) + size >= kListLineLimit) {
      std::memmove(out + 1, out, size);
      *out++ = '\n';
      line = out;
    }
    out += size;
  }
  if (out == end) return nullptr;
  *out++ = '\n';
  return out;
}

}  // namespace recio
