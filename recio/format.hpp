// Format strings for formatted records, parsed once into a `Format`.
//
//   inline constexpr auto kRow = recio::Format::compile("(9(1X,F8.5))");
//
// `compile` runs at compile time, so a malformed format string fails the
// build.  `parse` is the same scanner usable at run time (tests, fuzzing);
// it reports errors as a value.
//
// Accepted descriptors, separated by commas (blanks outside quotes are
// ignored): nX, 'quoted text' (a doubled apostrophe stands for one),
// [r]A[w], [r]Fw.d and r(...) groups, nested.
//
// A format holds its descriptors twice, each form made by a part of its
// own: as parsed (`ops`, one per descriptor, the shape of the source; the
// scanner parse_ops) and as the interpreter runs them (`steps`; the
// StepCompiler): each run of quoted texts and X skips is joined into the
// step that follows it, with its apostrophes resolved, and groups are
// unrolled where all their passes fit, so that a record costs about one
// step per field.  The rule of quoted text is QuotedText's alone.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace recio {

enum class OpKind : std::uint8_t {
  text,         // quoted text: `a` = offset of its first character in the source, `b` = raw length
  skip,         // nX: `a` = n
  edit_a,       // Aw: `rep` repeats, `a` = w (0 = the item's length)
  edit_f,       // Fw.d: `rep` repeats, `a` = w, `b` = d
  group_open,   // r(: `rep` = r, `a` = index of the matching group_close
  group_close,  // ): `a` = index of the matching group_open
};

struct Op {
  OpKind kind{};
  std::uint16_t rep = 1;
  std::uint16_t a = 0;
  std::uint16_t b = 0;
};

// What a step does after its text.
enum class StepKind : std::uint8_t {
  text_only,    // nothing more
  edit_a,       // `rep` A fields of `width` (0 = the item's length)
  edit_f,       // `rep` F fields of `width`.`decimals`
  group_open,   // starts `rep` passes through the steps up to its group_close
  group_close,  // ends a pass; the next one starts at step `body`
  end,          // the final parenthesis
};

// Where a step's text is.
enum class TextKind : std::uint8_t {
  none,
  joined,  // in the format's text pool, ready to copy
  quoted,  // in the source as written: a doubled apostrophe stands for one
};

// One step of the interpreter.  Its text is written first (and any blanks
// of X skips before it); then its `skip` columns are noted, to be written
// only if text or a field follows in the record; then its kind acts.  A
// step of `rep` > 1 fields has no text and no skip.
struct Step {
  StepKind kind{};
  TextKind text_kind = TextKind::none;
  std::uint16_t rep = 1;
  std::uint16_t skip = 0;
  std::uint16_t text = 0;  // offset of the text in the pool or the source
  std::uint16_t text_size = 0;
  std::uint16_t width = 0;
  std::uint16_t decimals = 0;
  std::uint16_t body = 0;
};

enum class FormatError : std::uint8_t {
  none,
  missing_parenthesis,  // not enclosed in ( ), or unbalanced
  bad_descriptor,       // an unknown letter or a missing width
  bad_count,            // a zero or too large repeat count, width or decimal count
  unterminated_text,
  too_long,             // more ops than a Format holds
};

// How a format's groups become steps: unrolled when all their passes fit
// (the faster form), or kept as loops (what a format too long to unroll
// gets; the tests run each format both ways).
enum class Groups : std::uint8_t { unrolled_if_they_fit, loops };

namespace detail {
inline constexpr std::size_t kFormatMaxOps = 64;
inline constexpr std::uint16_t kFormatMaxCount = 1000;
inline constexpr std::size_t kMaxJoinedText = 256;
inline constexpr std::size_t kJoinedTextReadAhead = 16;
}  // namespace detail

// Quoted text in a format, as written between its apostrophes: a doubled
// apostrophe stands for one.  The one place of that rule: the parse finds
// the end of a text with it, and whatever puts a text's characters
// anywhere (the pool of joined text, the interpreter, a compiled write's
// plan) takes them from for_each().
struct QuotedText {
  // The bytes of the character at `i` of `s`: 2 for a doubled apostrophe.
  static constexpr std::size_t char_size(std::string_view s, std::size_t i) noexcept {
    return s[i] == '\'' && i + 1 < s.size() && s[i + 1] == '\'' ? 2 : 1;
  }
  // The closing apostrophe of the text that starts at `start` of `src`
  // (after its opening one), or npos when there is none.
  static constexpr std::size_t end(std::string_view src, std::size_t start) noexcept {
    for (std::size_t i = start; i < src.size(); i += char_size(src, i))
      if (src[i] == '\'' && char_size(src, i) == 1) return i;
    return std::string_view::npos;
  }
  // Calls put(c) for each character that the text `raw` (between its
  // apostrophes) stands for.
  template <class Put>
  static constexpr void for_each(std::string_view raw, Put put) {
    for (std::size_t i = 0; i < raw.size(); i += char_size(raw, i)) put(raw[i]);
  }
  // How many characters that is.
  static constexpr std::size_t size(std::string_view raw) noexcept {
    std::size_t n = 0;
    for_each(raw, [&n](char) { ++n; });
    return n;
  }
};

namespace detail {

// A format's two forms, each the work of its own part below.

// The descriptors as parsed (parse_ops): one op per descriptor, the shape
// of the source.
struct OpList {
  std::string_view src{};
  std::array<Op, kFormatMaxOps> ops{};
  std::uint16_t count = 0;
  std::uint16_t reversion = 0;  // see Format::reversion()
  bool has_data_edit = false;
};

// The steps as the interpreter runs them (StepCompiler), with the pool of
// their joined text.  With its groups as loops, each step but the last
// takes at least one op of its own: every format fits.
struct StepList {
  std::array<Step, kFormatMaxOps + 1> steps{};
  std::uint16_t count = 0;
  std::uint16_t restart = 0;  // see Format::restart()
  bool loops = false;
  std::array<char, kMaxJoinedText + kJoinedTextReadAhead> pool{};
  std::uint16_t pool_size = 0;
};

// The scanner: a format string into its ops, or the error that stops it
// and where.
struct ParsedOps {
  OpList ops{};
  FormatError error = FormatError::none;
  std::size_t where = 0;
};
constexpr ParsedOps parse_ops(std::string_view src) noexcept;

// The scanner's pass over the source: each member takes one piece of the
// list and returns false on the error it records.
class OpScanner {
 public:
  constexpr explicit OpScanner(std::string_view src) noexcept : src_(src) { r_.ops.src = src; }
  constexpr ParsedOps scan() noexcept;

 private:
  constexpr bool item() noexcept;
  constexpr bool close_group() noexcept;
  constexpr bool quoted_text() noexcept;
  constexpr bool repeated(std::size_t at, std::uint16_t rep) noexcept;
  constexpr bool edit_f(std::size_t at, std::uint16_t rep) noexcept;

  constexpr bool fail(FormatError e, std::size_t at) noexcept {
    r_.error = e;
    r_.where = at;
    return false;
  }
  constexpr void skip_blanks() noexcept {
    while (i_ < src_.size() && src_[i_] == ' ') ++i_;
  }
  constexpr bool is_digit() const noexcept { return i_ < src_.size() && src_[i_] >= '0' && src_[i_] <= '9'; }
  // An unsigned count, blanks allowed among its digits; -1 if there is
  // none, kFormatMaxCount + 1 if too large.
  constexpr int number() noexcept {
    skip_blanks();
    if (!is_digit()) return -1;
    int n = 0;
    while (is_digit()) {
      n = n * 10 + (src_[i_++] - '0');
      if (n > kFormatMaxCount) n = kFormatMaxCount + 1;
      skip_blanks();
    }
    return n;
  }
  constexpr bool push(Op op) noexcept {
    if (r_.ops.count >= kFormatMaxOps) return false;
    r_.ops.ops[r_.ops.count++] = op;
    return true;
  }

  std::string_view src_;
  std::size_t i_ = 0;
  ParsedOps r_{};
  std::array<std::uint16_t, kFormatMaxOps> open_{};  // indices of the open groups
  std::size_t depth_ = 0;
  bool closed_ = false;  // the outer parenthesis is closed
};

// The compiler of the steps: the ops of a well-formed format into steps.
class StepCompiler {
 public:
  constexpr explicit StepCompiler(const OpList& ops) noexcept : ops_(ops) {}
  constexpr StepList compile(Groups groups) noexcept;

 private:
  constexpr bool compile_ops(std::size_t first, std::size_t last, bool unroll, std::size_t& visits,
                             Step& run) noexcept;
  constexpr bool emit(StepKind kind, Step& run) noexcept;
  constexpr bool emit_run(Step& run) noexcept;
  constexpr bool add_text(const Op& op, Step& run) noexcept;

  const OpList& ops_;
  StepList out_{};
};

}  // namespace detail

class Format {
 public:
  static constexpr std::size_t kMaxOps = detail::kFormatMaxOps;
  static constexpr std::uint16_t kMaxCount = detail::kFormatMaxCount;
  // Characters of joined text a format holds; a text that does not fit is
  // copied from the source.
  static constexpr std::size_t kMaxJoinedText = detail::kMaxJoinedText;
  // Bytes after any joined text that can be read, so that a short one is
  // copied in a single move of this size.
  static constexpr std::size_t kJoinedTextReadAhead = detail::kJoinedTextReadAhead;

  struct Parsed;
  static constexpr Parsed parse(std::string_view src, Groups groups = Groups::unrolled_if_they_fit) noexcept;

  // Compile-time parse; a malformed format is a compile error.
  static consteval Format compile(std::string_view src);

  constexpr std::string_view source() const noexcept { return ops_.src; }
  constexpr std::span<const Op> ops() const noexcept { return {ops_.ops.data(), ops_.count}; }
  // Index of the op where the format starts again when items remain at its
  // final parenthesis: the last group of the top level, or 0 if none.
  constexpr std::size_t reversion() const noexcept { return ops_.reversion; }
  constexpr bool has_data_edit() const noexcept { return ops_.has_data_edit; }

  // The steps, ending with the one of kind `end`.
  constexpr std::span<const Step> steps() const noexcept { return {steps_.steps.data(), steps_.count}; }
  // Whether the steps hold a group or a repeated field.
  constexpr bool loops() const noexcept { return steps_.loops; }
  // The step where the format starts again (that of the reversion op).
  constexpr std::size_t restart() const noexcept { return steps_.restart; }
  // The text of a step (as written in the source for TextKind::quoted).
  constexpr std::string_view text_of(const Step& s) const noexcept {
    return {(s.text_kind == TextKind::joined ? steps_.pool.data() : ops_.src.data()) + s.text, s.text_size};
  }

 private:
  detail::OpList ops_{};
  detail::StepList steps_{};
};

struct Format::Parsed {
  Format format{};
  FormatError error = FormatError::none;
  std::size_t where = 0;  // offset in the source where the error was seen
};

constexpr Format::Parsed Format::parse(std::string_view src, Groups groups) noexcept {
  detail::ParsedOps p = detail::parse_ops(src);
  Parsed r;
  r.format.ops_ = p.ops;
  r.error = p.error;
  r.where = p.where;
  if (p.error == FormatError::none) r.format.steps_ = detail::StepCompiler(r.format.ops_).compile(groups);
  return r;
}

namespace detail {

constexpr ParsedOps parse_ops(std::string_view src) noexcept { return OpScanner(src).scan(); }

// "(" list ")", blanks around and inside it.
constexpr ParsedOps OpScanner::scan() noexcept {
  skip_blanks();
  if (i_ >= src_.size() || src_[i_] != '(') {
    fail(FormatError::missing_parenthesis, i_);
    return r_;
  }
  ++i_;
  while (!closed_)
    if (!item()) return r_;
  skip_blanks();
  if (i_ != src_.size()) fail(FormatError::missing_parenthesis, i_);
  return r_;
}

// One item of the list: a comma, a group's close, a quoted text, or a
// descriptor with its repeat count.
constexpr bool OpScanner::item() noexcept {
  skip_blanks();
  if (i_ >= src_.size()) return fail(FormatError::missing_parenthesis, i_);
  switch (src_[i_]) {
    case ',':
      ++i_;
      return true;
    case ')':
      ++i_;
      return close_group();
    case '\'':
      return quoted_text();
    default:
      break;
  }
  const std::size_t at = i_;
  const int count = number();
  if (count == 0 || count > kFormatMaxCount) return fail(FormatError::bad_count, at);
  return repeated(at, static_cast<std::uint16_t>(count < 0 ? 1 : count));
}

// The close of the innermost open group, or of the format.
constexpr bool OpScanner::close_group() noexcept {
  if (depth_ == 0) {
    closed_ = true;
    return true;
  }
  const std::uint16_t o = open_[--depth_];
  r_.ops.ops[o].a = r_.ops.count;
  return push({OpKind::group_close, 1, o, 0}) || fail(FormatError::too_long, i_);
}

// 'text', its quotes doubled inside.
constexpr bool OpScanner::quoted_text() noexcept {
  const std::size_t start = ++i_;
  i_ = QuotedText::end(src_, start);
  if (i_ == std::string_view::npos) return fail(FormatError::unterminated_text, start - 1);
  if (i_ - start > 0xFFFF || start > 0xFFFF) return fail(FormatError::too_long, start);
  if (!push({OpKind::text, 1, static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(i_ - start)}))
    return fail(FormatError::too_long, i_);
  ++i_;
  return true;
}

// What a repeat count (`rep`, from `at`) goes with: a group, nX, rAw or rFw.d.
constexpr bool OpScanner::repeated(std::size_t at, std::uint16_t rep) noexcept {
  if (i_ >= src_.size()) return fail(FormatError::missing_parenthesis, i_);
  const char d = src_[i_++];
  if (d == '(') {
    // Push first: a successful push guarantees room in `open_` as well.
    const std::uint16_t here = r_.ops.count;
    if (!push({OpKind::group_open, rep, 0, 0})) return fail(FormatError::too_long, at);
    if (depth_ == 0) r_.ops.reversion = here;
    open_[depth_++] = here;
    return true;
  }
  if (d == 'X' || d == 'x') return push({OpKind::skip, 1, rep, 0}) || fail(FormatError::too_long, at);
  if (d == 'A' || d == 'a') {
    const int w = number();
    if (w == 0 || w > kFormatMaxCount) return fail(FormatError::bad_count, at);
    r_.ops.has_data_edit = true;
    return push({OpKind::edit_a, rep, static_cast<std::uint16_t>(w < 0 ? 0 : w), 0}) ||
           fail(FormatError::too_long, at);
  }
  if (d == 'F' || d == 'f') return edit_f(at, rep);
  return fail(FormatError::bad_descriptor, at);
}

// The w.d of rFw.d.
constexpr bool OpScanner::edit_f(std::size_t at, std::uint16_t rep) noexcept {
  const int w = number();
  if (w < 0) return fail(FormatError::bad_descriptor, at);
  if (w == 0 || w > kFormatMaxCount) return fail(FormatError::bad_count, at);
  skip_blanks();
  if (i_ >= src_.size() || src_[i_] != '.') return fail(FormatError::bad_descriptor, at);
  ++i_;
  const int d = number();
  if (d < 0) return fail(FormatError::bad_descriptor, at);
  if (d > kFormatMaxCount) return fail(FormatError::bad_count, at);
  r_.ops.has_data_edit = true;
  return push({OpKind::edit_f, rep, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(d)}) ||
         fail(FormatError::too_long, at);
}

// Each run of texts and skips goes with the step that follows it: the next
// field, group close or the end.  Blanks of skips that precede text in the
// run become part of the text; those after its last text stay a count.
// The groups are unrolled when all their passes fit in the steps, and else
// kept as loops.
constexpr StepList StepCompiler::compile(Groups groups) noexcept {
  static_assert(kFormatMaxOps * kFormatMaxCount <= 0xFFFF && kMaxJoinedText <= 0xFFFF);
  Step run{};
  std::size_t visits = 0;
  if (groups == Groups::unrolled_if_they_fit && compile_ops(0, ops_.count, true, visits, run) &&
      emit(StepKind::end, run))
    return out_;
  out_ = {};
  run = {};
  visits = 0;
  compile_ops(0, ops_.count, false, visits, run);
  emit(StepKind::end, run);
  for (std::size_t k = 0; k < out_.count; ++k) {
    const Step& s = out_.steps[k];
    out_.loops = out_.loops || s.kind == StepKind::group_open || s.rep > 1;
  }
  return out_;
}

// Compiles ops [first, last), a whole number of groups; false when the
// steps are full, or when unrolling has visited so many ops (passes that
// write nothing, say) that it gives up.  `visits` counts the ops visited.
constexpr bool StepCompiler::compile_ops(std::size_t first, std::size_t last, bool unroll, std::size_t& visits,
                                         Step& run) noexcept {
  constexpr std::size_t kMaxVisits = 16 * kFormatMaxOps;  // every op once, without unrolling
  for (std::size_t i = first; i < last; ++i) {
    if (++visits > kMaxVisits) return false;
    const Op& op = ops_.ops[i];
    switch (op.kind) {
      case OpKind::text:
        if (!add_text(op, run)) return false;
        break;
      case OpKind::skip:
        // (Only an unrolled run can hold more skips than kFormatMaxOps.)
        if (run.skip + op.a > 0xFFFF) return false;
        run.skip = static_cast<std::uint16_t>(run.skip + op.a);
        break;
      case OpKind::edit_a:
      case OpKind::edit_f:
        // A repeated step is run again as it is: it takes no run.
        if (!unroll && op.rep > 1 && !emit_run(run)) return false;
        for (unsigned r = 0; r < (unroll ? op.rep : 1u); ++r) {
          if (!emit(op.kind == OpKind::edit_a ? StepKind::edit_a : StepKind::edit_f, run)) return false;
          Step& s = out_.steps[out_.count - 1];
          s.rep = unroll ? 1 : op.rep;
          s.width = op.a;
          s.decimals = op.b;
        }
        break;
      case OpKind::group_open: {
        const std::size_t close = op.a;
        // Where the format starts again: without the run before the group.
        if (i == ops_.reversion) {
          if (!emit_run(run)) return false;
          out_.restart = out_.count;
        }
        if (unroll) {
          for (unsigned r = 0; r < op.rep; ++r)
            if (!compile_ops(i + 1, close, true, visits, run)) return false;
        } else {
          if (!emit_run(run)) return false;
          const std::uint16_t open = out_.count;
          if (!emit(StepKind::group_open, run)) return false;
          out_.steps[open].rep = op.rep;
          if (!compile_ops(i + 1, close, false, visits, run) || !emit(StepKind::group_close, run)) return false;
          out_.steps[out_.count - 1].body = static_cast<std::uint16_t>(open + 1);
        }
        i = close;
        break;
      }
      case OpKind::group_close:  // passed over by its group_open
        break;
    }
  }
  return true;
}

// Adds a step of `kind` with the run as its text, and starts a new run.
constexpr bool StepCompiler::emit(StepKind kind, Step& run) noexcept {
  if (out_.count == out_.steps.size()) return false;
  if (run.text_kind == TextKind::joined) {
    // The run's text is at the end of the pool: kept once if the pool
    // holds it already (an unrolled group repeats its texts).
    const std::string_view text(out_.pool.data() + run.text, run.text_size);
    const std::size_t at = std::string_view(out_.pool.data(), run.text).find(text);
    if (at != std::string_view::npos) {
      out_.pool_size = run.text;
      run.text = static_cast<std::uint16_t>(at);
    }
  }
  Step& s = out_.steps[out_.count++];
  s = run;
  s.kind = kind;
  run = {};
  return true;
}

// Makes the run a step of its own, if it holds anything.
constexpr bool StepCompiler::emit_run(Step& run) noexcept {
  return (run.text_kind == TextKind::none && run.skip == 0) || emit(StepKind::text_only, run);
}

// Adds quoted text to the run: joined in the pool with its apostrophes
// resolved, or, when it cannot be joined there, in a run of its own that
// copies it from the source.  False when the steps are full.
constexpr bool StepCompiler::add_text(const Op& op, Step& run) noexcept {
  const std::string_view raw = ops_.src.substr(op.a, op.b);
  const std::size_t size = QuotedText::size(raw);
  if (run.text_kind == TextKind::quoted && !emit_run(run)) return false;  // it joins nothing
  if (out_.pool_size + run.skip + size > kMaxJoinedText) {
    if (!emit_run(run)) return false;
    run.text_kind = TextKind::quoted;
    run.text = op.a;
    run.text_size = op.b;
    return true;
  }
  if (run.text_kind == TextKind::none) {
    run.text_kind = TextKind::joined;
    run.text = out_.pool_size;
  }
  for (; run.skip > 0; --run.skip) out_.pool[out_.pool_size++] = ' ';
  QuotedText::for_each(raw, [this](char c) { out_.pool[out_.pool_size++] = c; });
  run.text_size = static_cast<std::uint16_t>(out_.pool_size - run.text);
  return true;
}

}  // namespace detail

namespace detail {
// Not constexpr: calling it from `compile` makes a malformed format a
// compile-time error that names this function.
void malformed_format_string();
}  // namespace detail

consteval Format Format::compile(std::string_view src) {
  const Parsed p = parse(src);
  if (p.error != FormatError::none) detail::malformed_format_string();
  return p.format;
}

// One item of a formatted write: a 32-bit float or a text.
class Item {
 public:
  enum class Type : std::uint8_t { real, text };
  constexpr Item(float v) noexcept : type_(Type::real), real_(v) {}  // NOLINT(google-explicit-constructor)
  constexpr Item(std::string_view t) noexcept : type_(Type::text), text_(t) {}  // NOLINT
  constexpr Item(const char* t) noexcept : Item(std::string_view(t)) {}  // NOLINT
  // Values of the analysis are 32-bit floats; any other type is a mistake.
  Item(double) = delete;
  Item(int) = delete;

  constexpr Type type() const noexcept { return type_; }
  // Only for an item of that type.
  constexpr float real() const noexcept { return real_; }
  constexpr std::string_view text() const noexcept { return text_; }

 private:
  Type type_;
  union {
    float real_;
    std::string_view text_;
  };
};

enum class RenderError : std::uint8_t {
  none,
  type_mismatch,  // an F descriptor met a text item, or an A descriptor a float
  no_data_edit,   // items remain but the format has no data descriptor
};

// Writes the records of one formatted write of `items` under `format` to
// `room`, each ended by a line feed.  `end` is past the last byte written,
// or null when the records do not fit in the room (then its bytes are
// undefined).  A record is ended before an error is returned, so the bytes
// are always whole lines.  Pure: no unit is touched.
struct Rendered {
  char* end;
  RenderError error;
};
Rendered render_formatted(const Format& format, std::span<const Item> items, std::span<char> room) noexcept;

// The same, appended to `out` (rendered again into twice the room until
// it fits).
inline RenderError render_formatted(const Format& format, std::span<const Item> items, std::string& out) {
  const std::size_t at = out.size();
  for (std::size_t room = std::max<std::size_t>(out.capacity() - at, 128);; room *= 2) {
    out.resize(at + room);
    const Rendered r = render_formatted(format, items, std::span(out).subspan(at));
    if (r.end != nullptr) {
      out.resize(static_cast<std::size_t>(r.end - out.data()));
      return r.error;
    }
  }
}

}  // namespace recio
