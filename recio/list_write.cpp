// Free-form output records.
#include "recio/list_write.hpp"

#include <algorithm>

#include "recio/edit.hpp"

namespace recio {

void render_list(std::span<const ListItem> items, std::string& out) {
  std::size_t line_start = out.size();
  char buf[std::max(kListFloatMax, kListIntMax)];
  for (const ListItem& item : items) {
    std::string_view piece;
    switch (item.type()) {
      case ListItem::Type::integer:
        piece = {buf, edit_list_int(buf, item.integer())};
        break;
      case ListItem::Type::real:
        piece = {buf, edit_list_float(buf, item.real())};
        break;
      case ListItem::Type::text:
        piece = item.text();
        break;
    }
    const bool text = item.type() == ListItem::Type::text;
    const std::size_t used = out.size() - line_start;
    // A text opening a line gets one blank in front.
    const std::size_t len = piece.size() + (text && used == 0 ? 1 : 0);
    if (used != 0 && used + len >= kListLineLimit) {
      out.push_back('\n');
      line_start = out.size();
    }
    if (text && out.size() == line_start) out.push_back(' ');
    out.append(piece);
  }
  out.push_back('\n');
}

}  // namespace recio
