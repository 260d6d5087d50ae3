#include "fitcheck/check.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "recio/failure.hpp"
#include "recio/list_read.hpp"
#include "recio/unit.hpp"

namespace fitcheck {
namespace {

using fitfiles::kPlaces;
using recio::ReadStatus;

// The bytes of a file as the reader takes them, one block at a time, from
// a descriptor or from memory.  Counts the lines as the blocks go by and
// keeps the last kTail bytes of the blocks before the current one, so that
// the text of a value that crosses a block's end is still at hand: memory
// that does not grow with the file.  Positions are 64-bit.
class Counter final : public recio::InStream::Source {
 public:
  explicit Counter(int fd) noexcept : fd_(fd) {}
  explicit Counter(std::string_view memory) noexcept : memory_(memory), from_memory_(true) {}
  explicit Counter(recio::InStream::Source& inner) noexcept : inner_(&inner) {}

  ssize_t read(char* buf, std::size_t size) noexcept override {
    retire();
    ssize_t n;
    if (inner_ != nullptr) {
      n = inner_->read(buf, size);
    } else if (from_memory_) {
      const std::size_t k = std::min(size, memory_.size());
      std::memcpy(buf, memory_.data(), k);
      memory_.remove_prefix(k);
      n = static_cast<ssize_t>(k);
    } else {
      n = ::read(fd_, buf, size);
    }
    if (n > 0) {
      block_ = buf;
      len_ = static_cast<std::uint64_t>(n);
    }
    return n;
  }

  struct Position {
    std::uint64_t line = 0, column = 0;  // 0, 0: not known
  };
  // The line and column of the byte at `offset`: one of the current block,
  // or one before it on the line being counted.
  Position position(std::uint64_t offset) noexcept {
    if (offset > counted_ && offset <= base_ + len_) {
      // In bulk: a block may be all line ends.
      const char* const p = block_ + (counted_ - base_);
      const char* const q = block_ + (offset - base_);
      lines_ += static_cast<std::uint64_t>(std::count(p, q, '\n'));
      if (const void* nl = ::memrchr(p, '\n', static_cast<std::size_t>(q - p)))
        line_start_ = base_ + static_cast<std::uint64_t>(static_cast<const char*>(nl) + 1 - block_);
      counted_ = offset;
    }
    if (offset >= line_start_ && offset <= counted_) return {lines_ + 1, offset - line_start_ + 1};
    return {};
  }

  // The bytes [begin, end) as far as they are at hand, at most `limit`;
  // `whole` tells whether all are there.
  struct Text {
    std::string bytes;
    bool whole = false;
  };
  Text text(std::uint64_t begin, std::uint64_t end, std::size_t limit = kTextLimit) const {
    Text t;
    const std::uint64_t tail_base = base_ - tail_.size();
    if (begin < tail_base || end < begin) return t;
    const std::uint64_t stop = std::min({end, base_ + len_, begin + limit});
    for (std::uint64_t o = begin; o < stop; ++o)
      t.bytes += o < base_ ? tail_[static_cast<std::size_t>(o - tail_base)] : block_[o - base_];
    t.whole = stop == end;
    return t;
  }

 private:
  static constexpr std::size_t kTail = 4096;

  // The current block is done with: count its lines, keep its last bytes.
  void retire() noexcept {
    if (len_ != 0) {
      (void)position(base_ + len_);
      const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(len_, kTail));
      if (tail_.size() + keep > kTail) tail_.erase(0, tail_.size() + keep - kTail);
      tail_.append(block_ + (len_ - keep), keep);
    }
    base_ += len_;
    len_ = 0;
  }

  int fd_ = -1;
  recio::InStream::Source* inner_ = nullptr;
  std::string_view memory_;
  bool from_memory_ = false;
  const char* block_ = nullptr;
  std::uint64_t base_ = 0, len_ = 0;  // the current block's first offset and length
  std::uint64_t counted_ = 0;         // the lines before this offset are counted
  std::uint64_t lines_ = 0;           // line feeds before counted_
  std::uint64_t line_start_ = 0;      // the offset after the last of them
  std::string tail_;
};

// An item of the read: a value (r*value's copies are one item) or an
// empty place, with where its text lies and the separator before it.
struct Item {
  bool empty = false;
  std::uint64_t start = 0;  // its first byte: the count's, or the value's
  std::uint64_t begin = 0, end = 0;
  Counter::Position at, start_at;
  std::string text;        // the value's text
  std::string count_text;  // "3*" of a count, else empty
  std::size_t place = 0, copies = 0, asked = 0;
  Counter::Text separator;  // from the end of the item before
  bool separator_has_line_end = false;
};

// The reader's events become items, with their positions, as they come.
class Listener final : public recio::ReadTrace {
 public:
  explicit Listener(Counter& c) : c_(c) {}

  std::vector<Item> items;  // at most one per place and a few nulls: the read stops at the sixth
  bool slashed = false;
  std::uint64_t slash_at = 0;
  Counter::Position slash_pos, failure_pos, rest_pos;
  std::uint64_t failure_at = 0;
  int failure_byte = -1;
  bool rested = false, rest_ends_line = false;
  std::uint64_t rest_begin = 0;
  Counter::Text rest_text;

  void repeat(std::uint64_t b, std::uint64_t e, std::size_t count) noexcept override {
    pending_ = true;
    count_begin_ = b;
    count_at_ = c_.position(b);
    count_text_ = c_.text(b, e).bytes;
    count_ = count;
  }
  void value(std::uint64_t b, std::uint64_t e, std::size_t item, std::size_t copies) noexcept override {
    Item it;
    it.begin = b;
    it.end = e;
    it.at = c_.position(b);
    it.text = c_.text(b, e).bytes;
    it.place = item;
    it.copies = copies;
    it.asked = copies;
    add(it);
  }
  void null(std::uint64_t at, std::size_t item, std::size_t copies) noexcept override {
    Item it;
    it.empty = true;
    it.begin = at;
    it.end = at + 1;
    it.at = c_.position(at);
    it.place = item;
    it.copies = copies;
    it.asked = copies;
    add(it);
  }
  void slash(std::uint64_t at) noexcept override {
    slashed = true;
    slash_at = at;
    slash_pos = c_.position(at);
  }
  void rest(std::uint64_t b, std::uint64_t e) noexcept override {
    rested = true;
    rest_begin = b;
    rest_pos = c_.position(b);
    rest_text = c_.text(b, e);
    rest_ends_line = e > b && c_.text(e - 1, e).bytes == "\n";
  }
  void failure(std::uint64_t at, ReadStatus) noexcept override {
    failure_at = at;
    failure_pos = c_.position(at);
    const std::string b = c_.text(at, at + 1).bytes;
    failure_byte = b.empty() ? -1 : static_cast<unsigned char>(b[0]);
  }

 private:
  void add(Item& it) noexcept {
    try {
      if (pending_) {
        it.start = count_begin_;
        it.start_at = count_at_;
        it.count_text = std::move(count_text_);
        it.asked = count_;
        pending_ = false;
      } else {
        it.start = it.begin;
        it.start_at = it.at;
      }
      const std::uint64_t prev_end = items.empty() ? 0 : items.back().end;
      it.separator = c_.text(prev_end, it.start);
      it.separator_has_line_end =
          items.empty() ? false : it.start_at.line > items.back().at.line || it.separator.bytes.find('\n') != std::string::npos;
      items.push_back(std::move(it));
    } catch (...) {
    }
  }

  Counter& c_;
  bool pending_ = false;
  std::uint64_t count_begin_ = 0;
  Counter::Position count_at_;
  std::string count_text_;
  std::size_t count_ = 0;
};

bool is_digit(int c) { return c >= '0' && c <= '9'; }

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Whether `t` begins a number: an optional sign, then a digit, or a point
// and a digit.
bool begins_number(std::string_view t) {
  std::size_t k = 0;
  if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
  if (k < t.size() && t[k] == '.') ++k;
  return k < t.size() && is_digit(t[k]);
}

// The first word of `t` (up to a blank, tab, comma or line end).
std::string_view first_word(std::string_view t) { return t.substr(0, t.find_first_of(" \t,\r\n")); }

// The numbers first on `text` (a line, or the rest of one): its words,
// split at blanks, tabs and commas, counted while each begins a number.
unsigned leading_numbers(std::string_view text) {
  unsigned n = 0;
  for (std::size_t k = 0;;) {
    k = text.find_first_not_of(" \t,\r", k);
    if (k == std::string_view::npos || text[k] == '\n') return n;
    const std::string_view word = first_word(text.substr(k));
    if (!begins_number(word)) return n;
    ++n;
    k += word.size();
  }
}

// What follows the sixth value: the first text after it, on its line or
// on a later one, past blanks, line ends and commas; the first text of the
// later lines; and the file's shape (FileCheck::shape).
struct Word {
  bool known = false;
  std::string text;  // its first word
  Counter::Position at;
};
struct Following {
  Word next;  // after the sixth value
  bool next_on_later_line = false;
  Word later;  // first on the later lines
  std::vector<ShapeLine> shape;
};

// The longest part of a later line read for the shape; the rest is skipped.
constexpr std::size_t kShapeLineBytes = 4096;

Following following_of(const Listener& l, recio::InStream& in, Counter& c) {
  Following f;
  if (!l.rested) return f;
  const std::string& rest = l.rest_text.bytes;
  const std::size_t k = rest.find_first_not_of(" \t,");
  const bool on_line = k != std::string::npos && rest[k] != '\n';
  if (on_line) f.next = {true, std::string(first_word(std::string_view(rest).substr(k))),
                         {l.rest_pos.line, l.rest_pos.column + k}};
  f.shape.push_back({leading_numbers(rest), l.rest_pos.line});
  if (!l.rest_ends_line) return f;
  // The later lines: the stream goes on from where the read left it.
  for (std::size_t n = 0; n < kShapeLines; ++n) {
    int ch = in.skip_white();
    for (int commas = 0; n == 0 && ch == ',' && commas < 64; ++commas) {
      in.advance();
      ch = in.skip_white();
    }
    if (ch == recio::InStream::kEof) break;
    const Counter::Position at = c.position(in.offset());
    std::string line;
    while (ch != recio::InStream::kEof && ch != '\n' && line.size() < kShapeLineBytes) {
      line += static_cast<char>(ch);
      in.advance();
      ch = in.peek();
    }
    if (ch != recio::InStream::kEof && ch != '\n') in.skip_line();
    if (n == 0) {
      f.later = {true, std::string(first_word(line).substr(0, 64)), at};
      // A long run of blanks after the sixth value is not looked into.
      if (!on_line && (l.rest_text.whole || k != std::string::npos)) {
        f.next = f.later;
        f.next_on_later_line = true;
      }
    }
    f.shape.push_back({leading_numbers(line), at.line});
  }
  return f;
}

// What a file alone says of a number after its sixth value, and what its
// set says where its siblings have none there.
constexpr std::string_view kMayHaveMoved = ": a value typed twice, or a number split, would move the values one place on";
constexpr std::string_view kMoved = ": a value too many before it moved the values one place on";

// What a typo did to the values xprates uses, for the warnings of a
// shift: "; the yield xprates uses is now 0.00614".
std::string uses_now(const FileCheck& f) {
  if (!f.role) return "";
  std::string out;
  for (std::size_t j = 0; j < kPlaces; ++j) {
    if (!fitfiles::is_used(f.role->kind, j) || !f.places[j].has_value) continue;
    out += (out.empty() ? "; the " : " and the ") + std::string(fitfiles::place_name(j)) + " xprates uses is now " +
           shortest(f.places[j].value);
  }
  return out;
}

// The check of one file from its items.
class Checker {
 public:
  Checker(FileCheck& f, const Listener& l, const fitfiles::Values& values) : f_(f), l_(l), values_(values) {}

  void run(const recio::ListReadResult& r, const Following& next) {
    fill_places();
    const fitfiles::Outcome outcome = fitfiles::outcome_of(r);
    f_.read = outcome == fitfiles::Outcome::read;
    if (outcome == fitfiles::Outcome::reader_failed) failure(r);
    if (outcome == fitfiles::Outcome::place_left_empty) empty_place(r);
    separators();
    signs();
    counts();
    if (f_.read) {
      // A decimal comma is the one warning of the value it adds.
      if (std::none_of(f_.diagnostics.begin(), f_.diagnostics.end(),
                       [](const Diagnostic& d) { return d.id == Id::decimal_comma; }))
        shifted(next);
      used_values();
      notes(next);
    }
    std::stable_sort(f_.diagnostics.begin(), f_.diagnostics.end(), [](const Diagnostic& a, const Diagnostic& b) {
      return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
  }

 private:
  void add(Counter::Position at, Id id, std::string message) {
    f_.diagnostics.push_back({at.line, at.column, id, std::move(message)});
  }

  void fill_places() {
    for (const Item& it : l_.items) {
      if (it.empty) continue;
      for (std::size_t j = it.place; j < it.place + it.copies && j < kPlaces; ++j) {
        Place& p = f_.places[j];
        p.has_value = true;
        p.value = values_[j];
        p.text = it.text;
        p.line = it.at.line;
        p.column = it.at.column;
        if (!it.count_text.empty()) {
          p.repeat_text = it.count_text;
          p.repeat_line = it.start_at.line;
          p.repeat_column = it.start_at.column;
          p.copy = j - it.place + 1;
          p.copies = it.asked;
        }
      }
    }
  }

  // Errors: what makes xprates fail, with its failure text.
  void failure(const recio::ListReadResult& r) {
    const recio::FailureText t = recio::describe(r.status);
    std::string message = std::string(t.tag) + ": " + std::string(recio::reason_or_system(t.reason, r.sys_errno));
    Id id = Id::invalid_text;
    if (l_.failure_byte == '\r') {
      id = Id::carriage_return;
      message += " (a carriage return is no separator: convert the line ends first, with dos2unix)";
    } else if (r.status == ReadStatus::end_of_file) {
      id = Id::end_of_file;
      message += " (the file ends before its sixth value)";
    }
    add(l_.failure_pos, id, std::move(message));
  }

  void empty_place(const recio::ListReadResult& r) {
    for (const Item& it : l_.items) {
      if (!it.empty) continue;
      // An r* null is at its count.
      add(it.start_at, Id::empty_place,
          std::string(fitfiles::kMissingTag) + ": " + fitfiles::kMissingReason + " (place " +
              std::to_string(it.place + 1) + " is left empty)");
      return;
    }
    std::size_t place = 0;
    while (place < kPlaces && (r.assigned >> place & 1) != 0) ++place;
    add(l_.slash_pos, Id::empty_place,
        std::string(fitfiles::kMissingTag) + ": " + fitfiles::kMissingReason + " (place " + std::to_string(place + 1) +
            " is left empty by this slash)");
  }

  // A value glued to the one before, and a comma between digits in a
  // file whose other values on a line are separated by blanks alone.
  void separators() {
    const std::vector<Item>& items = l_.items;
    bool blank_separated = false;
    std::vector<std::size_t> commas;
    for (std::size_t n = 1; n < items.size(); ++n) {
      const Item& prev = items[n - 1];
      const Item& item = items[n];
      if (prev.empty || item.empty) continue;
      const std::string joined = prev.count_text + prev.text + item.count_text + item.text;
      if (item.start == prev.end) {
        add(item.start_at, Id::glued_values,
            "value glued to the previous one without a separator: " + quoted(joined) + " reads as the two values " +
                quoted(prev.count_text + prev.text) + " and " + quoted(item.count_text + item.text) + did());
        continue;
      }
      if (!item.separator.whole) continue;
      const std::string& sep = item.separator.bytes;
      if (!item.separator_has_line_end && sep.find(',') == std::string::npos) blank_separated = true;
      const std::string first = item.count_text + item.text;
      if (sep == "," && !prev.text.empty() && is_digit(prev.text.back()) && !first.empty() && is_digit(first[0]))
        commas.push_back(n);
    }
    if (!blank_separated) return;
    for (const std::size_t n : commas) {
      const Item& prev = items[n - 1];
      const Item& item = items[n];
      Counter::Position at = prev.at;
      at.column += prev.text.size();
      add(at, Id::decimal_comma,
          "comma between digits in a file whose other values are separated by blanks: " +
              quoted(prev.count_text + prev.text + "," + item.count_text + item.text) + " reads as the two values " +
              quoted(prev.count_text + prev.text) + " and " + quoted(item.count_text + item.text) + did());
    }
  }

  // A sign right after the digits that starts an exponent.
  void signs() {
    for (const Item& it : l_.items) {
      if (it.empty) continue;
      const std::string& t = it.text;
      for (std::size_t k = 1; k < t.size(); ++k) {
        if (t[k] != '+' && t[k] != '-') continue;
        const char before = t[k - 1];
        if (before == 'E' || before == 'e' || before == 'D' || before == 'd') continue;
        std::string message = "sign after the digits starts an exponent: " + quoted(t) + " reads as ";
        message += it.place < kPlaces ? shortest(values_[it.place]) : std::string("one value");
        message += " (a blank missing before a signed value?)" + did();
        add({it.at.line, it.at.column + k}, Id::sign_exponent, std::move(message));
      }
    }
  }

  // A count whose copies go past the sixth place: the values after it
  // were meant for places it took.
  void counts() {
    for (const Item& it : l_.items) {
      if (it.empty || it.count_text.empty() || it.asked <= it.copies) continue;
      add(it.start_at, Id::dropped_copies,
          "repeat count " + quoted(it.count_text + it.text) + " asks for " + std::to_string(it.asked) +
              " copies where " + std::to_string(it.copies) + " place" + (it.copies == 1 ? " is" : "s are") +
              " left: the values before it fill fewer places than they should" + did());
    }
  }

  // A number after the sixth value: the sixth value of a file is the last
  // number of its record, so a number after it (on its line, or first on
  // the lines that follow) is a value a typo moved out of the six.
  void shifted(const Following& following) {
    const Word& next = following.next;
    if (!next.known || !begins_number(next.text)) return;
    // The typo's line: the one separator that differs from the others
    // (a line end among blanks, a blank among commas, a comma among line
    // ends), if there is one.
    Counter::Position at = next.at;
    const std::vector<Item>& items = l_.items;
    std::array<int, 3> classes{};
    std::vector<int> of(items.size(), -1);
    for (std::size_t n = 1; n < items.size(); ++n) {
      const Item& it = items[n];
      if (!it.separator.whole && !it.separator_has_line_end) continue;
      of[n] = it.separator_has_line_end ? 0 : it.separator.bytes.find(',') != std::string::npos ? 1 : 2;
      ++classes[static_cast<std::size_t>(of[n])];
    }
    bool found = false;
    for (std::size_t n = 1; n < items.size(); ++n) {
      if (of[n] < 0 || classes[static_cast<std::size_t>(of[n])] != 1) continue;
      found = std::any_of(classes.begin(), classes.end(), [](int k) { return k >= 3; });
      if (found) at = items[n].start_at;
      break;
    }
    // Else the one line that holds a value more than the others, at least
    // three, which all hold as many (four lines of one value and one of
    // two, say): at its second value.
    if (!found) {
      std::vector<std::pair<std::uint64_t, std::size_t>> lines;  // line, first item on it
      std::vector<std::size_t> per_line;
      for (std::size_t n = 0; n < items.size(); ++n) {
        if (lines.empty() || items[n].start_at.line != lines.back().first) {
          lines.emplace_back(items[n].start_at.line, n);
          per_line.push_back(0);
        }
        ++per_line.back();
      }
      if (lines.size() >= 3) {
        const std::size_t usual = *std::min_element(per_line.begin(), per_line.end());
        const std::size_t more = static_cast<std::size_t>(
            std::count_if(per_line.begin(), per_line.end(), [&](std::size_t k) { return k != usual; }));
        for (std::size_t m = 0; m < lines.size(); ++m)
          if (more == 1 && lines.size() >= 4 && per_line[m] == usual + 1) at = items[lines[m].second + 1].start_at;
      }
    }
    add(at, Id::shifted_values,
        "a number follows the sixth value" + std::string(following.next_on_later_line ? " on a later line: " : ": ") +
            quoted(next.text) + " at " + std::to_string(next.at.line) + ":" + std::to_string(next.at.column) +
            std::string(kMayHaveMoved) + did());
  }

  std::string did() const { return uses_now(f_); }

  // A used value that gives a zero, negative, infinite or NaN rate.
  void used_values() {
    if (!f_.role) return;
    const fitfiles::Kind kind = f_.role->kind;
    const std::string bin = std::to_string(f_.role->bin_index + 1);
    for (std::size_t j = 0; j < kPlaces; ++j) {
      if (!fitfiles::is_used(kind, j)) continue;
      const Place& p = f_.places[j];
      const float v = p.value;
      const char* what = std::isnan(v)   ? "not a number"
                         : std::isinf(v) ? "infinite"
                         : v == 0        ? "zero"
                         : v < 0         ? "negative"
                                         : nullptr;
      if (what == nullptr) continue;
      std::string message = "the " + std::string(fitfiles::place_name(j)) + " (place " + std::to_string(j + 1) +
                            ") is " + what + (v == 0 || std::isnan(v) ? std::string(": ") : " (" + shortest(v) + "): ");
      if (j == fitfiles::kRefPlace)
        message += "xprates divides the MC and the data rate of bin " + bin + " by it";
      else
        message += "xprates computes the " + std::string(kind == fitfiles::Kind::mc ? "MC" : "data") + " rate of bin " +
                   bin + " from it";
      add({p.line, p.column}, Id::used_value, std::move(message));
    }
  }

  // Notes: counts, text after the sixth value, lines after it.
  void notes(const Following& following) {
    for (const Item& it : l_.items) {
      if (it.empty || it.count_text.empty()) continue;
      const std::size_t first = it.place + 1, last = it.place + it.copies;
      std::string message = "repeat count: " + quoted(it.count_text + it.text) + " gives ";
      message += first == last ? "place " + std::to_string(first)
                               : "places " + std::to_string(first) + " to " + std::to_string(last);
      if (it.place < kPlaces) message += " the value " + shortest(values_[it.place]);
      add(it.start_at, Id::repeat_count, std::move(message));
    }
    const std::size_t k = l_.rest_text.bytes.find_first_not_of(" \t\r\n");
    if (k != std::string::npos)
      add({l_.rest_pos.line, l_.rest_pos.column + k}, Id::text_after, "text after the sixth value on its line is not read");
    if (following.later.known)
      add({following.later.at.line, 1}, Id::lines_after, "the lines from here on are not read");
  }

  FileCheck& f_;
  const Listener& l_;
  const fitfiles::Values& values_;
};

void mark_used(FileCheck& f) {
  for (std::size_t j = 0; j < kPlaces; ++j) f.places[j].used = f.role && fitfiles::is_used(f.role->kind, j);
}

// Reads and checks a file from `in`, whose bytes `counter` gives.
void read_and_check(FileCheck& f, recio::InStream& in, Counter& counter) {
  f.opened = true;
  Listener listener(counter);
  fitfiles::Values values{};
  const recio::ListReadResult result = recio::list_read_traced(in, values, listener);
  Following next;
  if (fitfiles::outcome_of(result) == fitfiles::Outcome::read) next = following_of(listener, in, counter);
  f.shape = next.shape;
  Checker(f, listener, values).run(result, next);
}

// A failed unit operation as an error of the file as a whole, with the
// failure report's text.
Diagnostic unit_error(const recio::UnitFailure& failure) {
  return {0, 0, Id::open_failed,
          std::string(recio::tag_text(failure.tag)) + ": " + std::string(recio::reason_of(failure))};
}

// What a file that is no regular file is, and what xprates would do with
// it; null for a regular file, a folder (the open fails) or none.
const char* special_file(const std::string& path) {
  std::string_view name = path;
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  struct stat st {};
  if (::stat(std::string(name).c_str(), &st) != 0) return nullptr;
  if (S_ISFIFO(st.st_mode)) return "a FIFO, not a file: xprates' open would wait for a writer";
  if (S_ISSOCK(st.st_mode)) return "a socket, not a file: xprates cannot open it";
  if (S_ISCHR(st.st_mode)) return "a character device, not a file: xprates would read the device";
  if (S_ISBLK(st.st_mode)) return "a block device, not a file: xprates would read the device";
  return nullptr;
}

}  // namespace

int FileCheck::count(Severity s) const {
  return static_cast<int>(
      std::count_if(diagnostics.begin(), diagnostics.end(), [s](const Diagnostic& d) { return d.severity() == s; }));
}

std::optional<fitfiles::FileRole> role_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (std::size_t n = 0; n < fitfiles::kFiles; ++n) {
    const fitfiles::FileRole r = fitfiles::role_in_order(n);
    if (fitfiles::name_of(r) == base) return r;
  }
  return std::nullopt;
}

FileCheck check_file(const std::string& path, std::optional<fitfiles::FileRole> role, int unit) {
  FileCheck f;
  f.name = path;
  f.role = role;
  mark_used(f);
  // Named before the open, which would wait for a FIFO's writer.
  if (const char* what = special_file(path)) {
    f.diagnostics.push_back({0, 0, Id::not_a_file, what});
    return f;
  }
  if (const recio::UnitFailure failure = recio::try_open_old(unit, path)) {
    f.diagnostics.push_back(unit_error(failure));
    return f;
  }
  recio::UnitFailure failure;
  recio::InStream* const unit_in = recio::try_input_of(unit, failure);
  if (unit_in == nullptr) {
    f.diagnostics.push_back(unit_error(failure));
    (void)recio::try_close_unit(unit);
    return f;
  }
  // The unit's descriptor, read once by a stream that counts the lines.
  Counter counter(unit_in->descriptor());
  {
    recio::InStream in(counter);
    read_and_check(f, in, counter);
  }
  (void)recio::try_close_unit(unit);
  return f;
}

namespace {

// A check of bytes that come from memory or a source of the caller's.
FileCheck check_counted(std::string_view name, Counter& counter, std::optional<fitfiles::FileRole> role,
                        std::size_t block_size) {
  FileCheck f;
  f.name = std::string(name);
  f.role = role;
  mark_used(f);
  recio::InStream in(counter, block_size);
  read_and_check(f, in, counter);
  return f;
}

}  // namespace

FileCheck check_bytes(std::string_view name, std::string_view data, std::optional<fitfiles::FileRole> role,
                      std::size_t block_size) {
  Counter counter(data);
  return check_counted(name, counter, role, block_size);
}

FileCheck check_source(std::string_view name, recio::InStream::Source& bytes, std::optional<fitfiles::FileRole> role,
                       std::size_t block_size) {
  Counter counter(bytes);
  return check_counted(name, counter, role, block_size);
}

namespace {

// Two digits of a value, the exponent without its '+' and zeros: 9.8e5.
std::string magnitude(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2g", static_cast<double>(v));
  std::string s = buf;
  const std::size_t e = s.find('e');
  if (e != std::string::npos) {
    std::string exp = s.substr(e + 1);
    const bool minus = exp[0] == '-';
    exp.erase(0, exp.find_first_not_of("+-0"));
    s = s.substr(0, e + 1) + (minus ? "-" : "") + (exp.empty() ? "0" : exp);
  }
  return s;
}

}  // namespace

namespace {

bool is_shift(Id id) {
  return id == Id::shifted_values || id == Id::decimal_comma || id == Id::glued_values || id == Id::sign_exponent ||
         id == Id::dropped_copies;
}

using Shape = std::vector<unsigned>;

// A file's shape as numbers, a line that is not there holding none.
Shape numbers_of(const FileCheck& f) {
  Shape s(1 + kShapeLines, 0);
  for (std::size_t k = 0; k < f.shape.size() && k < s.size(); ++k) s[k] = f.shape[k].numbers;
  return s;
}

// The shape that at least three of the files `among` share, more than
// half of them; none if there is none such.
std::optional<Shape> shared_shape(const std::vector<const FileCheck*>& among) {
  std::vector<std::pair<Shape, std::size_t>> counts;
  for (const FileCheck* g : among) {
    const Shape s = numbers_of(*g);
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == s; });
    if (it == counts.end()) counts.emplace_back(s, 1);
    else ++it->second;
  }
  for (const auto& [shape, n] : counts)
    if (n >= 3 && 2 * n > among.size()) return shape;
  return std::nullopt;
}

unsigned total(const Shape& s) {
  unsigned n = 0;
  for (unsigned k : s) n += k;
  return n;
}

std::string numbers_text(unsigned n) { return std::to_string(n) + (n == 1 ? " number" : " numbers"); }

// The shape of file `f` against its siblings': the same, and no warning of
// a number after the sixth value; more numbers, and that warning says a
// value moved; fewer, and a value left out is flagged at the sixth value.
void judge_shape(FileCheck& f, const std::vector<FileCheck>& files) {
  std::vector<const FileCheck*> kin, all;
  for (const FileCheck& g : files) {
    if (&g == &f || !g.read || g.shape.empty() || !g.role) continue;
    all.push_back(&g);
    if (g.role->kind == f.role->kind) kin.push_back(&g);
  }
  std::optional<Shape> shared = shared_shape(kin);
  std::string siblings = std::string("the other ") + (f.role->kind == fitfiles::Kind::mc ? "MC" : "data") + " files";
  if (!shared) {
    shared = shared_shape(all);
    siblings = "the other files";
  }
  if (!shared) return;  // nothing shared: the file's own warnings stand
  const Shape mine = numbers_of(f);
  auto shifted = std::find_if(f.diagnostics.begin(), f.diagnostics.end(),
                              [](const Diagnostic& d) { return d.id == Id::shifted_values; });
  if (mine == *shared) {
    if (shifted != f.diagnostics.end()) f.diagnostics.erase(shifted);  // the set's format
    return;
  }
  // A departure that another warning of the shift explains (a decimal
  // comma, a glued value, a sign taken for an exponent, a repeat count)
  // keeps that one warning.
  if (std::any_of(f.diagnostics.begin(), f.diagnostics.end(), [](const Diagnostic& d) {
        return d.id != Id::shifted_values && is_shift(d.id);
      })) {
    if (shifted != f.diagnostics.end()) f.diagnostics.erase(shifted);
    return;
  }
  const unsigned have = total(mine), want = total(*shared);
  const std::string where = " (" + numbers_text(have) + " after the sixth value where " + siblings + " have " +
                            std::to_string(want) + ")";
  if (have > want) {
    // Its warning says what moved.
    if (shifted == f.diagnostics.end()) return;
    std::string& m = shifted->message;
    if (const std::size_t k = m.find(kMayHaveMoved); k != std::string::npos)
      m.replace(k, kMayHaveMoved.size(), std::string(kMoved) + where);
    return;
  }
  if (shifted != f.diagnostics.end()) f.diagnostics.erase(shifted);
  // Where it departs: the sixth value's line, or the next one.
  std::size_t k = 0;
  while (k < mine.size() && k < shared->size() && mine[k] == (*shared)[k]) ++k;
  const Place& sixth = f.places[kPlaces - 1];
  Diagnostic d;
  d.id = Id::shifted_values;
  if (have < want) {
    d.line = sixth.line;
    d.column = sixth.column;
    d.message = "fewer numbers follow the sixth value than in " + siblings + where +
                ": a value left out before it moved the values one place back, and the sixth value " +
                quoted(sixth.text) + " is one of the numbers that follow the six in " + siblings + uses_now(f);
  } else {
    d.line = k < f.shape.size() ? f.shape[k].line : sixth.line;
    d.column = k == 0 ? sixth.column : 1;
    d.message = "the numbers after the sixth value stand otherwise than in " + siblings + where +
                ": a value moved from one line to another?" + uses_now(f);
  }
  f.diagnostics.push_back(std::move(d));
  std::stable_sort(f.diagnostics.begin(), f.diagnostics.end(), [](const Diagnostic& a, const Diagnostic& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
}

// How far a ratio of used values may stand from the median of the other
// bins' before it is out of line: real sets hold MC yields over reference
// counts from 0.4 to 1.0 across the bins and data over MC yields from 0.7
// to 1.4, both well within it; a decimal point typed or lost moves one by
// ten or more.
constexpr double kOutOfLine = 4.0;

// A used value of a file, where it is a positive finite number.
std::optional<double> positive(const FileCheck& f, std::size_t place) {
  const Place& p = f.places[place];
  if (!f.read || !p.has_value || !std::isfinite(p.value) || !(p.value > 0)) return std::nullopt;
  return static_cast<double>(p.value);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string two_digits(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2g", v);
  return buf;
}

// Each bin's ratio of `ratios` (nullopt: none) against the others': the
// bins whose ratio is kOutOfLine times the median of at least three
// others', or less by as much, with that median and the others' range.
struct OutOfLine {
  std::size_t bin;
  double ratio, median, low, high;
};
std::vector<OutOfLine> out_of_line(const std::array<std::optional<double>, fitfiles::kBins>& ratios) {
  std::vector<OutOfLine> out;
  for (std::size_t b = 0; b < fitfiles::kBins; ++b) {
    if (!ratios[b]) continue;
    std::vector<double> others;
    for (std::size_t c = 0; c < fitfiles::kBins; ++c)
      if (c != b && ratios[c]) others.push_back(*ratios[c]);
    if (others.size() < 3) continue;
    const double m = median(others);
    if (*ratios[b] > kOutOfLine * m || *ratios[b] * kOutOfLine < m)
      out.push_back({b, *ratios[b], m, *std::min_element(others.begin(), others.end()),
                     *std::max_element(others.begin(), others.end())});
  }
  return out;
}

// Used values out of line with the set: an MC file's yield over its
// reference count against the other MC bins', and a data yield over its
// bin's MC yield against the other bins', where that bin's MC file is in
// line itself.  Warned at the file's yield.  Files with a warning of a
// shift, whose values it explains, are left out.
void judge_values(std::vector<FileCheck>& files) {
  std::array<FileCheck*, fitfiles::kBins> mc{}, data{};
  for (FileCheck& f : files) {
    // A file whose values a shift moved has its warning: it is left out.
    if (!f.role || !f.read || f.count(Severity::error) != 0 ||
        std::any_of(f.diagnostics.begin(), f.diagnostics.end(), [](const Diagnostic& d) { return is_shift(d.id); }))
      continue;
    auto& slot = (f.role->kind == fitfiles::Kind::mc ? mc : data)[f.role->bin_index];
    if (slot == nullptr) slot = &f;
  }
  std::array<std::optional<double>, fitfiles::kBins> mc_ratio{}, data_ratio{};
  for (std::size_t b = 0; b < fitfiles::kBins; ++b) {
    if (mc[b] == nullptr) continue;
    const auto ref = positive(*mc[b], fitfiles::kRefPlace), yield = positive(*mc[b], fitfiles::kYieldPlace);
    if (ref && yield) mc_ratio[b] = *yield / *ref;
  }
  std::array<bool, fitfiles::kBins> mc_off{};
  const auto warn = [](FileCheck& f, std::string message) {
    const Place& y = f.places[fitfiles::kYieldPlace];
    f.diagnostics.push_back({y.line, y.column, Id::out_of_line, std::move(message)});
    std::stable_sort(f.diagnostics.begin(), f.diagnostics.end(), [](const Diagnostic& a, const Diagnostic& b) {
      return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
  };
  for (const OutOfLine& o : out_of_line(mc_ratio)) {
    mc_off[o.bin] = true;
    warn(*mc[o.bin], "the yield over the reference count of bin " + std::to_string(o.bin + 1) + ", " +
                         two_digits(o.ratio) + ", is " + two_digits(o.ratio / o.median) +
                         " times the other MC bins' (" + two_digits(o.low) + " to " + two_digits(o.high) +
                         "): a decimal point typed or lost in the yield " + quoted(mc[o.bin]->places[fitfiles::kYieldPlace].text) +
                         " or the reference count " + quoted(mc[o.bin]->places[fitfiles::kRefPlace].text) + "?");
  }
  for (std::size_t b = 0; b < fitfiles::kBins; ++b) {
    if (data[b] == nullptr || mc[b] == nullptr || mc_off[b]) continue;
    const auto d = positive(*data[b], fitfiles::kYieldPlace), m = positive(*mc[b], fitfiles::kYieldPlace);
    if (d && m) data_ratio[b] = *d / *m;
  }
  for (const OutOfLine& o : out_of_line(data_ratio)) {
    warn(*data[o.bin], "the data yield over the MC yield of bin " + std::to_string(o.bin + 1) + ", " +
                           two_digits(o.ratio) + ", is " + two_digits(o.ratio / o.median) +
                           " times the other bins' (" + two_digits(o.low) + " to " + two_digits(o.high) +
                           "): a decimal point typed or lost in the yield " +
                           quoted(data[o.bin]->places[fitfiles::kYieldPlace].text) + "?");
  }
}

}  // namespace

void compare_with_set(std::vector<FileCheck>& files) {
  for (FileCheck& f : files)
    if (f.role && f.read && !f.shape.empty()) judge_shape(f, files);
  judge_values(files);
  // The files to compare with: those read without a sign of a shift.
  std::vector<bool> sound(files.size());
  for (std::size_t n = 0; n < files.size(); ++n)
    sound[n] = files[n].read && std::none_of(files[n].diagnostics.begin(), files[n].diagnostics.end(),
                                             [](const Diagnostic& d) { return is_shift(d.id); });
  for (FileCheck& f : files) {
    if (!f.role || !f.read) continue;
    std::string range;
    for (std::size_t j = 0; j < kPlaces; ++j) {
      if (!fitfiles::is_used(f.role->kind, j)) continue;
      float lo = INFINITY, hi = -INFINITY;
      for (std::size_t n = 0; n < files.size(); ++n) {
        const FileCheck& g = files[n];
        if (&g != &f && sound[n] && g.role && g.role->kind == f.role->kind && std::isfinite(g.places[j].value)) {
          lo = std::min(lo, g.places[j].value);
          hi = std::max(hi, g.places[j].value);
        }
      }
      if (lo > hi) continue;
      range += (range.empty() ? "; the other " + std::string(f.role->kind == fitfiles::Kind::mc ? "MC" : "data") +
                                    " files' "
                              : ", their ") +
               std::string(fitfiles::place_name(j)) + "s are " + magnitude(lo) + " to " + magnitude(hi);
    }
    if (range.empty()) continue;
    for (Diagnostic& d : f.diagnostics)
      if (is_shift(d.id)) d.message += range;
  }
}

std::size_t silence(std::vector<FileCheck>& files, std::span<const Id> silenced) {
  std::size_t dropped = 0;
  for (FileCheck& f : files)
    dropped += std::erase_if(f.diagnostics, [&](const Diagnostic& d) {
      return std::find(silenced.begin(), silenced.end(), d.id) != silenced.end();
    });
  return dropped;
}

std::string shortest(float f) {
  if (std::isnan(f)) return "nan";
  if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
  std::array<char, 64> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), f);
  return std::string(buf.data(), r.ptr);
}

int exit_status(const std::vector<FileCheck>& files) {
  int warnings = 0;
  for (const FileCheck& f : files) {
    if (f.count(Severity::error) != 0) return kFails;
    warnings += f.count(Severity::warning);
  }
  return warnings != 0 ? kWarnings : kClean;
}

}  // namespace fitcheck
