#include "fitcheck/items.hpp"

namespace fitcheck::detail {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

bool begins_number(std::string_view t) {
  std::size_t k = 0;
  if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
  if (k < t.size() && t[k] == '.') ++k;
  return k < t.size() && is_digit(t[k]);
}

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

}  // namespace fitcheck::detail
