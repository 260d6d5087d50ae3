#include "fitcheck/checks.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "recio/failure.hpp"

namespace fitcheck::detail {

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

std::string FileContext::uses_now() const { return detail::uses_now(file); }

bool is_shift(Id id) { return info(id).group == Group::shift; }

void sort_by_position(std::vector<Diagnostic>& diagnostics) {
  std::stable_sort(diagnostics.begin(), diagnostics.end(), [](const Diagnostic& a, const Diagnostic& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
}

namespace {

// The items after a comma between digits, in a file whose other values on
// a line are separated by blanks alone.
std::vector<std::size_t> decimal_commas(const FileContext& c) {
  const std::vector<Item>& items = c.listener.items;
  bool blank_separated = false;
  std::vector<std::size_t> commas;
  for (std::size_t n = 1; n < items.size(); ++n) {
    const Item& prev = items[n - 1];
    const Item& item = items[n];
    if (prev.empty || item.empty || item.start == prev.end || !item.separator.whole) continue;
    const std::string& sep = item.separator.bytes;
    if (!item.separator_has_line_end && sep.find(',') == std::string::npos) blank_separated = true;
    const std::string first = item.count_text + item.text;
    if (sep == "," && !prev.text.empty() && is_digit(prev.text.back()) && !first.empty() && is_digit(first[0]))
      commas.push_back(n);
  }
  return blank_separated ? commas : std::vector<std::size_t>{};
}

}  // namespace

// Errors: what makes xprates fail, with its failure text.
void check_reader_failure(FileContext& c) {
  if (c.outcome != fitfiles::Outcome::reader_failed) return;
  const recio::ListReadResult& r = c.result;
  std::string message = recio::message_of(recio::failure_of(r));
  Id id = Id::invalid_text;
  if (c.listener.failure_byte == '\r') {
    id = Id::carriage_return;
    message += " (a carriage return is no separator: convert the line ends first, with dos2unix)";
  } else if (r.status == ReadStatus::end_of_file) {
    id = Id::end_of_file;
    message += " (the file ends before its sixth value)";
  }
  c.add(c.listener.failure_pos, id, std::move(message));
}


// The place the read left empty: at its null, or at the slash.
void check_empty_place(FileContext& c) {
  if (c.outcome != fitfiles::Outcome::place_left_empty) return;
  const recio::ListReadResult& r = c.result;
  for (const Item& it : c.listener.items) {
    if (!it.empty) continue;
    // An r* null is at its count.
    c.add(it.start_at, Id::empty_place,
        recio::message_of(fitfiles::kMissingValue) + " (place " + std::to_string(it.place + 1) + " is left empty)");
    return;
  }
  std::size_t place = 0;
  while (place < kPlaces && (r.assigned >> place & 1) != 0) ++place;
  c.add(c.listener.slash_pos, Id::empty_place,
      recio::message_of(fitfiles::kMissingValue) + " (place " + std::to_string(place + 1) +
          " is left empty by this slash)");
}


// A value glued to the one before.
void check_glued_values(FileContext& c) {
  const std::vector<Item>& items = c.listener.items;
  for (std::size_t n = 1; n < items.size(); ++n) {
    const Item& prev = items[n - 1];
    const Item& item = items[n];
    if (prev.empty || item.empty || item.start != prev.end) continue;
    c.add(item.start_at, Id::glued_values,
          "value glued to the previous one without a separator: " +
              quoted(prev.count_text + prev.text + item.count_text + item.text) + " reads as the two values " +
              quoted(prev.count_text + prev.text) + " and " + quoted(item.count_text + item.text) + c.uses_now());
  }
}

// A comma between digits in a file whose other values on a line are
// separated by blanks alone.
void check_decimal_comma(FileContext& c) {
  const std::vector<Item>& items = c.listener.items;
  for (const std::size_t n : decimal_commas(c)) {
    const Item& prev = items[n - 1];
    const Item& item = items[n];
    Counter::Position at = prev.at;
    at.column += prev.text.size();
    c.add(at, Id::decimal_comma,
          "comma between digits in a file whose other values are separated by blanks: " +
              quoted(prev.count_text + prev.text + "," + item.count_text + item.text) + " reads as the two values " +
              quoted(prev.count_text + prev.text) + " and " + quoted(item.count_text + item.text) + c.uses_now());
  }
}

// A sign right after the digits that starts an exponent.
void check_sign_exponent(FileContext& c) {
  for (const Item& it : c.listener.items) {
    if (it.empty) continue;
    const std::string& t = it.text;
    for (std::size_t k = 1; k < t.size(); ++k) {
      if (t[k] != '+' && t[k] != '-') continue;
      const char before = t[k - 1];
      if (before == 'E' || before == 'e' || before == 'D' || before == 'd') continue;
      std::string message = "sign after the digits starts an exponent: " + quoted(t) + " reads as ";
      message += it.place < kPlaces ? shortest(c.values[it.place]) : std::string("one value");
      message += " (a blank missing before a signed value?)" + c.uses_now();
      c.add({it.at.line, it.at.column + k}, Id::sign_exponent, std::move(message));
    }
  }
}


// A count whose copies go past the sixth place: the values after it
// were meant for places it took.
void check_dropped_copies(FileContext& c) {
  for (const Item& it : c.listener.items) {
    if (it.empty || it.count_text.empty() || it.asked <= it.copies) continue;
    c.add(it.start_at, Id::dropped_copies,
        "repeat count " + quoted(it.count_text + it.text) + " asks for " + std::to_string(it.asked) +
            " copies where " + std::to_string(it.copies) + " place" + (it.copies == 1 ? " is" : "s are") +
            " left: the values before it fill fewer places than they should" + c.uses_now());
  }
}


// A number after the sixth value: the sixth value of a file is the last
// number of its record, so a number after it (on its line, or first on
// the lines that follow) is a value a typo moved out of the six.
void check_shifted_values(FileContext& c) {
  // A decimal comma is the one warning of the value it adds.
  if (!c.file.read || !decimal_commas(c).empty()) return;
  const Following& following = c.following;
  const Word& next = following.next;
  if (!next.known || !begins_number(next.text)) return;
  // The typo's line: the one separator that differs from the others
  // (a line end among blanks, a blank among commas, a comma among line
  // ends), if there is one.
  Counter::Position at = next.at;
  const std::vector<Item>& items = c.listener.items;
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
  c.add(at, Id::shifted_values,
      "a number follows the sixth value" + std::string(following.next_on_later_line ? " on a later line: " : ": ") +
          quoted(next.text) + " at " + std::to_string(next.at.line) + ":" + std::to_string(next.at.column) +
          std::string(kMayHaveMoved) + c.uses_now());
}


// A used value that gives a zero, negative, infinite or NaN rate.
void check_used_value(FileContext& c) {
  if (!c.file.read) return;
  if (!c.file.role) return;
  const fitfiles::Kind kind = c.file.role->kind;
  const std::string bin = std::to_string(c.file.role->bin_index + 1);
  for (std::size_t j = 0; j < kPlaces; ++j) {
    if (!fitfiles::is_used(kind, j)) continue;
    const Place& p = c.file.places[j];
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
      message += "xprates computes the " + std::string(fitfiles::kind_name(kind)) + " rate of bin " +
                 bin + " from it";
    c.add({p.line, p.column}, Id::used_value, std::move(message));
  }
}


// A repeat count, where it is.
void check_repeat_count(FileContext& c) {
  if (!c.file.read) return;
  for (const Item& it : c.listener.items) {
    if (it.empty || it.count_text.empty()) continue;
    const std::size_t first = it.place + 1, last = it.place + it.copies;
    std::string message = "repeat count: " + quoted(it.count_text + it.text) + " gives ";
    message += first == last ? "place " + std::to_string(first)
                             : "places " + std::to_string(first) + " to " + std::to_string(last);
    if (it.place < kPlaces) message += " the value " + shortest(c.values[it.place]);
    c.add(it.start_at, Id::repeat_count, std::move(message));
  }
}

// Text after the sixth value on its line, which is not read.
void check_text_after(FileContext& c) {
  if (!c.file.read) return;
  const Listener& l = c.listener;
  const std::size_t k = l.rest_text.bytes.find_first_not_of(" \t\r\n");
  if (k != std::string::npos)
    c.add({l.rest_pos.line, l.rest_pos.column + k}, Id::text_after, "text after the sixth value on its line is not read");
}

// The lines after the sixth value's, which are not read.
void check_lines_after(FileContext& c) {
  if (c.file.read && c.following.later.known)
    c.add({c.following.later.at.line, 1}, Id::lines_after, "the lines from here on are not read");
}

}  // namespace fitcheck::detail
