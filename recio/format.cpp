// The format interpreter: one pass over the parsed ops against the items.
#include "recio/format.hpp"

#include <array>
#include <cstdint>

#include "recio/edit.hpp"

namespace recio {
namespace {

// Quoted text as written: a doubled apostrophe stands for one.
void append_text(std::string& out, std::string_view raw) {
  for (std::size_t at = 0;;) {
    const std::size_t quote = raw.find('\'', at);
    if (quote == std::string_view::npos) {
      out.append(raw.substr(at));
      return;
    }
    out.append(raw.substr(at, quote + 1 - at));  // keeps one apostrophe
    at = quote + 2;                              // skips its double
  }
}

// Aw: a shorter text right-aligned after blanks, a longer one cut to its
// first w characters; w = 0 writes the whole text.
void append_a(std::string& out, std::size_t w, std::string_view text) {
  if (w == 0) w = text.size();
  if (text.size() >= w) {
    out.append(text.substr(0, w));
  } else {
    out.append(w - text.size(), ' ');
    out.append(text);
  }
}

}  // namespace

// Records end with a line feed; a record is ended before any error is
// returned, so `out` always holds whole lines.
RenderError render_formatted(const Format& format, std::span<const Item> items, std::string& out) {
  const std::span<const Op> ops = format.ops();
  const std::string_view source = format.source();
  std::array<std::uint16_t, Format::kMaxOps> passes_left{};  // per open group, innermost last
  std::size_t depth = 0;
  std::size_t next = 0;     // the next item
  std::size_t pending = 0;  // columns skipped by X and not yet written over
  bool took_item = false;   // an item was used since the format (re)started
  std::size_t pc = 0;

  for (;;) {
    if (pc == ops.size()) {  // the final parenthesis
      out.push_back('\n');
      if (next == items.size()) return RenderError::none;
      // Items remain: start again at the last top-level group, unless that
      // would go round without ever using an item.
      if (!took_item) return RenderError::no_data_edit;
      pending = 0;
      took_item = false;
      depth = 0;
      pc = format.reversion();
      continue;
    }
    const Op& op = ops[pc];
    switch (op.kind) {
      case OpKind::text:
        out.append(pending, ' ');
        pending = 0;
        append_text(out, source.substr(op.a, op.b));
        ++pc;
        break;
      case OpKind::skip:
        pending += op.a;
        ++pc;
        break;
      case OpKind::group_open:
        passes_left[depth++] = op.rep;
        ++pc;
        break;
      case OpKind::group_close:
        if (--passes_left[depth - 1] > 0) {
          pc = op.a + 1u;
        } else {
          --depth;
          ++pc;
        }
        break;
      case OpKind::edit_a:
      case OpKind::edit_f:
        for (unsigned r = 0; r < op.rep; ++r) {
          if (next == items.size()) {  // out of items: the record ends here
            out.push_back('\n');
            return RenderError::none;
          }
          const Item& item = items[next++];
          const bool is_f = op.kind == OpKind::edit_f;
          if (item.type() != (is_f ? Item::Type::real : Item::Type::text)) {
            out.push_back('\n');
            return RenderError::type_mismatch;
          }
          out.append(pending, ' ');
          pending = 0;
          took_item = true;
          if (is_f) {
            const std::size_t at = out.size();
            out.resize(at + op.a);
            edit_f(out.data() + at, op.a, op.b, item.real());
          } else {
            append_a(out, op.a, item.text());
          }
        }
        ++pc;
        break;
    }
  }
}

}  // namespace recio
