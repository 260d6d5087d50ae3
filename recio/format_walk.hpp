// The format interpreter's logic, apart from what it writes: one pass over
// a format's compiled steps against a count of items, telling a sink what
// goes into the records.  The run-time interpreter (format.cpp) hands it a
// sink that writes bytes; the compiled writes (compiled_format.hpp) run it
// at compile time with one that records what to do, so both follow the
// same rules by construction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "recio/format.hpp"

namespace recio::detail {

// The type of item a field's descriptor edits: F a real, A a text.  An
// item of the other type ends the write with a type mismatch.
constexpr Item::Type edited_type(StepKind kind) noexcept {
  return kind == StepKind::edit_f ? Item::Type::real : Item::Type::text;
}

// The sink:
//   bool text(std::string_view text, TextKind kind, std::size_t blanks)
//     `blanks` blanks (X skips not yet written over), then the step's text
//     (joined, or quoted as in the source).  False when out of room.
//   Item::Type type(std::size_t item)
//     the type of item number `item`, asked before it is edited.
//   bool field(const Step& step, std::size_t item, std::size_t blanks)
//     `blanks` blanks, then item number `item` under the step's A or F
//     descriptor, whose type suits it.  False when out of room.
//   bool line_feed()
//     ends a record.
// The walk returns whether the sink had room, and the error that ended the
// write (its last record is ended all the same).
struct Walked {
  bool room;
  RenderError error;
};

template <bool kLoops, class Sink>
constexpr Walked walk(const Format& format, std::size_t item_count, Sink& sink) noexcept {
  const std::span<const Step> steps = format.steps();
  std::array<std::uint16_t, Format::kMaxOps / 2> passes_left{};  // per open group, innermost last
  std::size_t depth = 0;
  unsigned fields_left = 0;  // of a repeated field step under way
  std::size_t next = 0;      // the next item
  std::size_t pending = 0;   // columns skipped by X and not yet written over
  bool took_item = false;    // an item was used since the format (re)started
  const auto finish = [&sink](RenderError error) { return Walked{sink.line_feed(), error}; };

  for (std::size_t pc = 0;;) {
    const Step& s = steps[pc++];
    if (s.text_kind != TextKind::none) {
      if (!sink.text(format.text_of(s), s.text_kind, pending)) return {false, RenderError::none};
      pending = 0;
    }
    pending += s.skip;
    switch (s.kind) {
      case StepKind::text_only:
        continue;
      case StepKind::edit_f:
      case StepKind::edit_a:
        if (next == item_count) return finish(RenderError::none);  // the record ends here
        if (sink.type(next) != edited_type(s.kind)) return finish(RenderError::type_mismatch);
        if (!sink.field(s, next++, pending)) return {false, RenderError::none};
        break;
      case StepKind::group_open:
        if constexpr (kLoops) passes_left[depth++] = s.rep;
        continue;
      case StepKind::group_close:
        if constexpr (kLoops) {
          if (--passes_left[depth - 1] > 0) {
            pc = s.body;
          } else {
            --depth;
          }
        }
        continue;
      case StepKind::end:
        if (next == item_count) return finish(RenderError::none);
        // Items remain: start again at the last top-level group, unless that
        // would go round without ever using an item.
        if (!took_item) return finish(RenderError::no_data_edit);
        if (!sink.line_feed()) return {false, RenderError::none};
        pending = 0;
        took_item = false;
        if constexpr (kLoops) depth = 0;
        pc = format.restart();
        continue;
    }
    // A field is written.
    pending = 0;
    took_item = true;
    if constexpr (kLoops) {
      if (s.rep > 1) {
        if (fields_left == 0) fields_left = s.rep;
        if (--fields_left > 0) --pc;  // the same step again
      }
    }
  }
}

}  // namespace recio::detail
