// Formatted writes compiled for their format and their items' types.
//
//   inline constexpr auto kRow = recio::Format::compile("(9(1X,F8.5))");
//   recio::fmt_write<kRow>(unit, a, b, c);
//
// The format's walk (format_walk.hpp) runs at compile time against the
// items' types and leaves a plan: the records' constant text, joined, and
// the fields in order, each with its item, width and decimals.  At run time
// the write is the plan unrolled: a copy of each run of constant text and
// the field editor expanded for its width and decimals, with no steps to
// interpret and no types to check.  The bytes are those of the interpreter, which the plan follows by
// construction; a write that its plan does not cover (more constant text
// than a plan holds, or a type mismatch, which the interpreter reports at
// run time as the failure it is) goes to the interpreter.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "recio/edit.hpp"
#include "recio/edit_fixed.hpp"
#include "recio/format.hpp"
#include "recio/format_walk.hpp"

namespace recio {

namespace detail {

// One thing a plan does: copy constant text from its pool, or edit a field.
struct PlanAction {
  enum class Kind : std::uint8_t { text, edit_f, edit_a };
  Kind kind = Kind::text;
  std::uint16_t at = 0;    // text: offset in the pool
  std::uint16_t size = 0;  // text: length; edit_f, edit_a: width (0: the text's length)
  std::uint16_t decimals = 0;
  std::uint16_t item = 0;    // edit_f, edit_a: the item
  std::uint16_t blanks = 0;  // edit_a: blanks before it
};

// The plan of a write of `kItems` items; `covered` is false when the
// write must go to the interpreter.
template <std::size_t kItems>
struct Plan {
  static constexpr std::size_t kMaxText = 512;
  static constexpr std::size_t kMaxActions = 2 * kItems + 2;
  std::array<PlanAction, kMaxActions> actions{};
  std::size_t count = 0;
  std::array<char, kMaxText> pool{};
  std::size_t pool_size = 0;
  std::size_t fixed_size = 0;  // the bytes written, but those of Aw fields of w = 0
  bool covered = true;
};

// The sink that makes a plan: text and blanks joined in the pool until a
// field ends the run.
template <std::size_t kItems>
class Planner {
 public:
  constexpr explicit Planner(std::span<const Item::Type, kItems> types) noexcept : types_(types) {}

  constexpr bool text(std::string_view text, TextKind kind, std::size_t blanks) noexcept {
    add_blanks(blanks);
    if (kind == TextKind::quoted) {
      QuotedText::for_each(text, [this](char c) { add(c); });
    } else {
      for (const char c : text) add(c);
    }
    return true;
  }

  constexpr Item::Type type(std::size_t index) const noexcept { return types_[index]; }

  constexpr bool field(const Step& s, std::size_t index, std::size_t blanks) noexcept {
    const bool f = s.kind == StepKind::edit_f;
    if (f) add_blanks(blanks);
    end_run();
    if (plan_.count == plan_.actions.size()) {
      plan_.covered = false;
      return true;
    }
    PlanAction& a = plan_.actions[plan_.count++];
    a.kind = f ? PlanAction::Kind::edit_f : PlanAction::Kind::edit_a;
    a.size = s.width;
    a.decimals = s.decimals;
    a.item = static_cast<std::uint16_t>(index);
    a.blanks = f ? 0 : static_cast<std::uint16_t>(std::min<std::size_t>(blanks, 0xFFFF));
    plan_.fixed_size += s.width + (f ? 0 : blanks);
    return true;
  }

  constexpr bool line_feed() noexcept {
    add('\n');
    return true;
  }

  constexpr Plan<kItems> finish(RenderError error) noexcept {
    end_run();
    if (error != RenderError::none) plan_.covered = false;
    return plan_;
  }

 private:
  constexpr void add(char c) noexcept {
    if (plan_.pool_size == plan_.pool.size()) {
      plan_.covered = false;
      return;
    }
    plan_.pool[plan_.pool_size++] = c;
  }
  constexpr void add_blanks(std::size_t n) noexcept {
    for (; n > 0 && plan_.covered; --n) add(' ');
  }
  // The text since the last field becomes one action.
  constexpr void end_run() noexcept {
    if (plan_.pool_size == run_) return;
    if (plan_.count == plan_.actions.size()) {
      plan_.covered = false;
      return;
    }
    PlanAction& a = plan_.actions[plan_.count++];
    a.kind = PlanAction::Kind::text;
    a.at = static_cast<std::uint16_t>(run_);
    a.size = static_cast<std::uint16_t>(plan_.pool_size - run_);
    plan_.fixed_size += a.size;
    run_ = plan_.pool_size;
  }

  std::span<const Item::Type, kItems> types_;
  Plan<kItems> plan_{};
  std::size_t run_ = 0;  // where the text since the last field starts
};

template <class T>
constexpr Item::Type item_type() noexcept {
  if constexpr (std::is_same_v<T, float>) {
    return Item::Type::real;
  } else {
    static_assert(std::is_convertible_v<const T&, std::string_view>, "an item is a float or a text");
    return Item::Type::text;
  }
}

template <const Format& kFormat, Item::Type... kTypes>
consteval auto make_plan() {
  constexpr std::size_t kItems = sizeof...(kTypes);
  constexpr std::array<Item::Type, kItems> types{kTypes...};
  Planner<kItems> planner{std::span<const Item::Type, kItems>(types)};
  const Walked w = kFormat.loops() ? walk<true>(kFormat, kItems, planner) : walk<false>(kFormat, kItems, planner);
  return planner.finish(w.error);
}

template <const Format& kFormat, Item::Type... kTypes>
inline constexpr auto kPlan = make_plan<kFormat, kTypes...>();

// Action `a` of a plan, at `out`; returns the end of what it wrote.
template <const auto& kThePlan, PlanAction a>
inline char* act(char* out, const Item* items) noexcept {
  if constexpr (a.kind == PlanAction::Kind::text) {
    std::memcpy(out, kThePlan.pool.data() + a.at, a.size);
    return out + a.size;
  } else if constexpr (a.kind == PlanAction::Kind::edit_f) {
    const float v = items[a.item].real();
    if constexpr (a.decimals <= kMaxFixedDecimals) {
      edit_f_short<a.decimals>(out, a.size, std::bit_cast<std::uint32_t>(v));
    } else {
      edit_f(out, a.size, a.decimals, v);
    }
    return out + a.size;
  } else {
    return edit_a(out, a.size, a.blanks, items[a.item].text());
  }
}

template <const auto& kThePlan, std::size_t... kIndex>
inline char* run_plan(char* out, const Item* items, std::index_sequence<kIndex...>) noexcept {
  ((out = act<kThePlan, kThePlan.actions[kIndex]>(out, items)), ...);
  return out;
}

// The bytes a covered plan writes for these items.
template <const auto& kThePlan, std::size_t... kIndex>
constexpr std::size_t plan_size(const Item* items, std::index_sequence<kIndex...>) noexcept {
  std::size_t n = kThePlan.fixed_size;
  (
      [&] {
        constexpr PlanAction a = kThePlan.actions[kIndex];
        if constexpr (a.kind == PlanAction::Kind::edit_a && a.size == 0) n += a_width(0, items[a.item].text());
      }(),
      ...);
  return n;
}

}  // namespace detail

// The records of a formatted write of `items` under the format `kFormat`,
// as render_formatted() writes them to `room`.
template <const Format& kFormat, class... T>
Rendered render_compiled(std::span<char> room, const T&... items) noexcept {
  static constexpr const auto& plan = detail::kPlan<kFormat, detail::item_type<T>()...>;
  const Item list[sizeof...(T) + 1] = {Item(items)..., Item(std::string_view{})};
  if constexpr (plan.covered) {
    constexpr auto actions = std::make_index_sequence<plan.count>{};
    if (detail::plan_size<plan>(list, actions) <= room.size())
      return {detail::run_plan<plan>(room.data(), list, actions), RenderError::none};
    return {nullptr, RenderError::none};
  } else {
    return render_formatted(kFormat, std::span<const Item>(list, sizeof...(T)), room);
  }
}

}  // namespace recio
