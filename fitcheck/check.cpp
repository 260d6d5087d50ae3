#include "fitcheck/check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>

#include "recio/failure.hpp"
#include "recio/instream.hpp"
#include "recio/list_read.hpp"
#include "recio/unit.hpp"

namespace fitcheck {
namespace {

using fitfiles::kPlaces;
using recio::ReadStatus;

// What the reader told, in order.
struct Event {
  enum Type : unsigned char { value, repeat, null, slash, rest, failure } type;
  std::uint64_t begin = 0, end = 0;
  std::size_t item = 0, count = 0;
  ReadStatus status = ReadStatus::ok;
};

class Recorder final : public recio::ReadTrace {
 public:
  std::vector<Event> events;
  void value(std::uint64_t b, std::uint64_t e, std::size_t item, std::size_t copies) noexcept override {
    add({Event::value, b, e, item, copies});
  }
  void repeat(std::uint64_t b, std::uint64_t e, std::size_t count) noexcept override {
    add({Event::repeat, b, e, 0, count});
  }
  void null(std::uint64_t at, std::size_t item, std::size_t copies) noexcept override {
    add({Event::null, at, at + 1, item, copies});
  }
  void slash(std::uint64_t at) noexcept override { add({Event::slash, at, at + 1}); }
  void rest(std::uint64_t b, std::uint64_t e) noexcept override { add({Event::rest, b, e}); }
  void failure(std::uint64_t at, ReadStatus status) noexcept override { add({Event::failure, at, at, 0, 0, status}); }

 private:
  // A file holds few events; a vector that cannot grow drops the rest.
  void add(const Event& e) noexcept {
    try {
      events.push_back(e);
    } catch (...) {
    }
  }
};

// What fitcheck knows of the file's bytes: a prefix of them (all a small
// file holds) and the file's size.
struct Bytes {
  std::string_view text;
  std::uint64_t size = 0;
  bool known = false;  // text holds the bytes from the start

  // The byte at `offset`, or -1 beyond what is known.
  int at(std::uint64_t offset) const {
    return known && offset < text.size() ? static_cast<unsigned char>(text[offset]) : -1;
  }
  std::string_view span(std::uint64_t b, std::uint64_t e) const {
    if (!known || b >= text.size()) return {};
    return text.substr(b, std::min<std::uint64_t>(e, text.size()) - b);
  }
  // Line and column (from 1, in bytes) of `offset`; 0, 0 where unknown.
  std::pair<int, int> position(std::uint64_t offset) const {
    if (!known || offset > text.size()) return {0, 0};
    const std::string_view before = text.substr(0, offset);
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    const std::size_t nl = before.rfind('\n');
    const std::size_t col = nl == std::string_view::npos ? offset + 1 : offset - nl;
    return {static_cast<int>(line), static_cast<int>(col)};
  }
};

// Bytes past the last event that the checks look at: for text after the
// sixth value on its line.
constexpr std::uint64_t kRestWindow = 4096;

bool is_digit(int c) { return c >= '0' && c <= '9'; }

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// A failed unit operation as an error of the file as a whole, with the
// failure report's text.
Diagnostic unit_error(const recio::UnitFailure& failure) {
  return {0, 0, Severity::error,
          std::string(recio::tag_text(failure.tag)) + ": " + std::string(recio::reason_of(failure))};
}

class Checker {
 public:
  Checker(FileCheck& f, const Bytes& bytes) : f_(f), bytes_(bytes) {}

  void add(std::uint64_t offset, Severity s, std::string message) {
    const auto [line, col] = bytes_.position(offset);
    f_.diagnostics.push_back({line, col, s, std::move(message)});
  }

  void run(const std::vector<Event>& events, const fitfiles::Values& values, const recio::ListReadResult& r) {
    fill_places(events, values);
    const bool complete = r.status == ReadStatus::ok && fitfiles::complete(r.assigned);
    f_.read = complete;
    failure(events, r);
    separators(events);
    signs(events, values);
    if (complete) used_values();
    notes(events, values);
    std::stable_sort(f_.diagnostics.begin(), f_.diagnostics.end(), [](const Diagnostic& a, const Diagnostic& b) {
      return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
  }

 private:
  void fill_places(const std::vector<Event>& events, const fitfiles::Values& values) {
    const Event* count = nullptr;
    for (const Event& e : events) {
      if (e.type == Event::repeat) {
        count = &e;
        continue;
      }
      if (e.type == Event::value) {
        const auto [line, col] = bytes_.position(e.begin);
        for (std::size_t j = e.item; j < e.item + e.count && j < kPlaces; ++j) {
          Place& p = f_.places[j];
          p.has_value = true;
          p.value = values[j];
          p.text = std::string(bytes_.span(e.begin, e.end));
          p.line = line;
          p.column = col;
          if (count != nullptr) {
            const auto [rl, rc] = bytes_.position(count->begin);
            p.repeat_text = std::string(bytes_.span(count->begin, count->end));
            p.repeat_line = rl;
            p.repeat_column = rc;
            p.copy = j - e.item + 1;
            p.copies = count->count;
          }
        }
      }
      count = nullptr;
    }
  }

  // Errors: what makes xprates fail, with its failure text.
  void failure(const std::vector<Event>& events, const recio::ListReadResult& r) {
    if (r.status != ReadStatus::ok) {
      const recio::FailureText t = recio::describe(r.status);
      std::string message = std::string(t.tag) + ": " + std::string(recio::reason_or_system(t.reason, r.sys_errno));
      std::uint64_t at = 0;
      for (const Event& e : events)
        if (e.type == Event::failure) at = e.begin;
      if (bytes_.at(at) == '\r')
        message += " (a carriage return is no separator: convert the line ends first, with dos2unix)";
      else if (r.status == ReadStatus::end_of_file)
        message += " (the file ends before its sixth value)";
      add(at, Severity::error, std::move(message));
      return;
    }
    if (fitfiles::complete(r.assigned)) return;
    for (const Event& e : events) {
      if (e.type == Event::null || e.type == Event::slash) {
        std::size_t place = e.type == Event::null ? e.item : 0;
        if (e.type == Event::slash)
          while (place < kPlaces && (r.assigned >> place & 1) != 0) ++place;
        add(e.begin, Severity::error,
            std::string(fitfiles::kMissingTag) + ": " + fitfiles::kMissingReason + " (place " +
                std::to_string(place + 1) + " is left empty" +
                (e.type == Event::slash ? std::string(" by this slash)") : std::string(")")));
        return;
      }
    }
  }

  // The items in order: where each begins (its count, or its value) and
  // where its value ends.
  struct Item {
    std::uint64_t begin, end;
  };
  static std::vector<Item> items_of(const std::vector<Event>& events) {
    std::vector<Item> items;
    const Event* count = nullptr;  // the count of the item being read
    for (const Event& e : events) {
      if (e.type == Event::repeat) {
        count = &e;
      } else if (e.type == Event::value) {
        items.push_back({count != nullptr ? count->begin : e.begin, e.end});
        count = nullptr;
      } else if (e.type == Event::null && count != nullptr) {
        items.push_back({count->begin, e.begin});
        count = nullptr;
      }
    }
    return items;
  }

  // A value glued to the one before, and a comma between digits in a
  // file whose other values are separated by blanks: a file where two
  // values on one line are separated by blanks or tabs alone (a line end
  // separates in any file).
  void separators(const std::vector<Event>& events) {
    const std::vector<Item> items = items_of(events);
    bool blank_separated = false;
    std::vector<std::size_t> commas;  // items that a comma between digits begins
    for (std::size_t n = 1; n < items.size(); ++n) {
      const Item& prev = items[n - 1];
      const Item& item = items[n];
      if (item.begin == prev.end) {
        add(item.begin, Severity::warning,
            "value glued to the previous one without a separator: " + quoted(bytes_.span(prev.begin, item.end)) +
                " reads as the two values " + quoted(bytes_.span(prev.begin, prev.end)) + " and " +
                quoted(bytes_.span(item.begin, item.end)));
        continue;
      }
      const std::string_view sep = bytes_.span(prev.end, item.begin);
      if (sep.find_first_of(",\n") == std::string_view::npos) blank_separated = true;
      if (sep == "," && is_digit(bytes_.at(prev.end - 1)) && is_digit(bytes_.at(item.begin))) commas.push_back(n);
    }
    if (!blank_separated) return;
    for (const std::size_t n : commas) {
      const Item& prev = items[n - 1];
      const Item& item = items[n];
      add(prev.end, Severity::warning,
          "comma between digits in a file whose other values are separated by blanks: " +
              quoted(bytes_.span(prev.begin, item.end)) + " reads as the two values " +
              quoted(bytes_.span(prev.begin, prev.end)) + " and " + quoted(bytes_.span(item.begin, item.end)));
    }
  }

  // A sign right after the digits that starts an exponent.
  void signs(const std::vector<Event>& events, const fitfiles::Values& values) {
    for (const Event& e : events) {
      if (e.type != Event::value) continue;
      const std::string_view t = bytes_.span(e.begin, e.end);
      for (std::size_t k = 1; k < t.size(); ++k) {
        if (t[k] != '+' && t[k] != '-') continue;
        const char before = t[k - 1];
        if (before == 'E' || before == 'e' || before == 'D' || before == 'd') continue;
        std::string message = "sign after the digits starts an exponent: " + quoted(t) + " reads as ";
        message += e.item < kPlaces ? shortest(values[e.item]) : std::string("one value");
        message += " (a blank missing before a signed value?)";
        add(e.begin + k, Severity::warning, std::move(message));
      }
    }
  }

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
      f_.diagnostics.push_back({p.line, p.column, Severity::warning, std::move(message)});
    }
  }

  // Notes: counts, text after the sixth value, lines after it.
  void notes(const std::vector<Event>& events, const fitfiles::Values& values) {
    for (std::size_t n = 0; n < events.size(); ++n) {
      const Event& e = events[n];
      if (e.type == Event::repeat && n + 1 < events.size() &&
          (events[n + 1].type == Event::value || events[n + 1].type == Event::null)) {
        const Event& next = events[n + 1];
        const std::size_t first = next.item + 1;
        const std::size_t last = next.item + next.count;
        std::string message =
            "repeat count: " + quoted(bytes_.span(e.begin, next.type == Event::value ? next.end : e.end));
        message += next.type == Event::value ? " gives " : " leaves ";
        message += first == last ? "place " + std::to_string(first)
                                 : "places " + std::to_string(first) + " to " + std::to_string(last);
        if (next.type == Event::value && next.item < kPlaces) message += " the value " + shortest(values[next.item]);
        if (next.type == Event::null) message += " empty";
        if (e.count > next.count) message += "; the copies past the sixth place are dropped";
        add(e.begin, Severity::note, std::move(message));
      }
      if (e.type == Event::rest && f_.read) {
        const std::string_view rest = bytes_.span(e.begin, e.end);
        const std::size_t k = rest.find_first_not_of(" \t\r\n");
        if (k != std::string_view::npos)
          add(e.begin + k, Severity::note, "text after the sixth value on its line is not read");
        if (e.end < bytes_.size && e.end > e.begin && bytes_.at(e.end - 1) == '\n') {
          const auto [line, col] = bytes_.position(e.begin);
          if (line > 0) f_.diagnostics.push_back({line + 1, 1, Severity::note, "the lines from here on are not read"});
        }
      }
    }
  }

  FileCheck& f_;
  const Bytes& bytes_;
};

// Reads the trailing-blank-stripped name's first `limit` bytes, as xprates'
// open takes the name; a file that is no regular file is not read again.
bool read_prefix(std::string_view name, std::uint64_t limit, std::string& text, std::uint64_t& size) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  const std::string path(name);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  text.resize(static_cast<std::size_t>(std::min(limit, size)));
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  ::close(fd);
  return true;
}

std::uint64_t last_offset(const std::vector<Event>& events) {
  std::uint64_t last = 0;
  for (const Event& e : events) last = std::max(last, e.type == Event::rest ? e.begin : e.end);
  return last;
}

void mark_used(FileCheck& f) {
  for (std::size_t j = 0; j < kPlaces; ++j) f.places[j].used = f.role && fitfiles::is_used(f.role->kind, j);
}

}  // namespace

int FileCheck::count(Severity s) const {
  return static_cast<int>(
      std::count_if(diagnostics.begin(), diagnostics.end(), [s](const Diagnostic& d) { return d.severity == s; }));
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
  if (const recio::UnitFailure failure = recio::try_open_old(unit, path)) {
    f.diagnostics.push_back(unit_error(failure));
    return f;
  }
  recio::UnitFailure failure;
  recio::InStream* const in = recio::try_input_of(unit, failure);
  if (in == nullptr) {
    f.diagnostics.push_back(unit_error(failure));
    (void)recio::try_close_unit(unit);
    return f;
  }
  f.opened = true;
  Recorder trace;
  fitfiles::Values values{};
  const recio::ListReadResult result = recio::list_read_traced(*in, values, trace);
  (void)recio::try_close_unit(unit);
  std::string text;
  Bytes bytes;
  bytes.known = read_prefix(path, last_offset(trace.events) + kRestWindow, text, bytes.size);
  bytes.text = text;
  Checker(f, bytes).run(trace.events, values, result);
  return f;
}

FileCheck check_bytes(std::string_view name, std::string_view data, std::optional<fitfiles::FileRole> role) {
  FileCheck f;
  f.name = std::string(name);
  f.role = role;
  mark_used(f);
  f.opened = true;
  recio::InStream in(data);
  Recorder trace;
  fitfiles::Values values{};
  const recio::ListReadResult result = recio::list_read_traced(in, values, trace);
  const Bytes bytes{data, data.size(), true};
  Checker(f, bytes).run(trace.events, values, result);
  return f;
}

std::string shortest(float f) {
  if (std::isnan(f)) return "nan";
  if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
  std::array<char, 64> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), f);
  return std::string(buf.data(), r.ptr);
}

namespace {

const char* severity_name(Severity s) {
  switch (s) {
    case Severity::note:
      return "note";
    case Severity::warning:
      return "warning";
    case Severity::error:
      return "error";
  }
  return "";
}

bool shown(const Diagnostic& d, bool verbose) { return verbose || d.severity != Severity::note; }

std::string padded(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string where(int line, int column) { return std::to_string(line) + ":" + std::to_string(column); }

// The length of the well-formed UTF-8 sequence at the start of `s` (no
// overlong form, no surrogate, nothing past U+10FFFF); 0 if there is none.
std::size_t utf8_length(std::string_view s) {
  const auto byte = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  const unsigned b0 = byte(0);
  const auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xbf) {
    return byte(k) >= lo && byte(k) <= hi;
  };
  if (b0 < 0x80) return 1;
  if (b0 >= 0xc2 && b0 <= 0xdf) return cont(1) ? 2 : 0;
  if (b0 >= 0xe0 && b0 <= 0xef) {
    const bool second = b0 == 0xe0 ? cont(1, 0xa0) : b0 == 0xed ? cont(1, 0x80, 0x9f) : cont(1);
    return second && cont(2) ? 3 : 0;
  }
  if (b0 >= 0xf0 && b0 <= 0xf4) {
    const bool second = b0 == 0xf0 ? cont(1, 0x90) : b0 == 0xf4 ? cont(1, 0x80, 0x8f) : cont(1);
    return second && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// A JSON string that is valid UTF-8 whatever the bytes: the quote, the
// backslash and control characters escaped, each byte that is not part of
// a well-formed UTF-8 sequence written as U+FFFD ("\ufffd"), the rest as
// it is.
std::string json_string(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    const char c = s.front();
    const auto u = static_cast<unsigned char>(c);
    const std::size_t n = utf8_length(s);
    if (n == 0) {
      out += "\\ufffd";
      s.remove_prefix(1);
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out.append(s.substr(0, n));
    }
    s.remove_prefix(n);
  }
  return out + "\"";
}

std::string json_value(float v) {
  if (std::isnan(v) || std::isinf(v)) return json_string(shortest(v));
  return shortest(v);
}

}  // namespace

std::string render_text(const FileCheck& f, bool verbose) {
  std::string out;
  if (f.opened) {
    out += f.name + ":";
    if (f.role)
      out += std::string(f.role->kind == fitfiles::Kind::mc ? " MC" : " data") + " fit of bin " +
             std::to_string(f.role->bin_index + 1);
    out += "\n";
    for (std::size_t j = 0; j < kPlaces; ++j) {
      const Place& p = f.places[j];
      std::string line = "  " + std::to_string(j + 1) + "  ";
      if (!p.has_value) {
        out += line + "no value\n";
        continue;
      }
      line += padded(shortest(p.value), 15) + padded(p.line > 0 ? where(p.line, p.column) : "", 8);
      std::string what;
      if (p.used) what = "used: " + std::string(fitfiles::place_name(j));
      if (p.copies != 0) {
        if (!what.empty()) what += "; ";
        what += "copy " + std::to_string(p.copy) + " of " + p.repeat_text + p.text;
        if (p.repeat_line > 0) what += " at " + where(p.repeat_line, p.repeat_column);
      }
      line += what;
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
    }
  }
  for (const Diagnostic& d : f.diagnostics) {
    if (!shown(d, verbose)) continue;
    out += f.name + ":";
    if (d.line > 0) out += where(d.line, d.column) + ":";
    out += " " + std::string(severity_name(d.severity)) + ": " + d.message + "\n";
  }
  return out;
}

namespace {

// The files read and the errors and warnings of all files.
struct Totals {
  int read = 0, errors = 0, warnings = 0;
};
Totals totals(const std::vector<FileCheck>& files) {
  Totals t;
  for (const FileCheck& f : files) {
    t.read += f.read ? 1 : 0;
    t.errors += f.count(Severity::error);
    t.warnings += f.count(Severity::warning);
  }
  return t;
}

}  // namespace

std::string render_summary(const std::vector<FileCheck>& files) {
  const auto [read, errors, warnings] = totals(files);
  const auto plural = [](int n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); };
  return "fitcheck: " + std::to_string(read) + " of " + plural(static_cast<int>(files.size()), "file") + " read, " +
         plural(errors, "error") + ", " + plural(warnings, "warning") + "\n";
}

std::string render_json(const std::vector<FileCheck>& files, bool verbose) {
  std::string out = "{\"files\": [";
  for (std::size_t n = 0; n < files.size(); ++n) {
    const FileCheck& f = files[n];
    out += n == 0 ? "\n" : ",\n";
    out += "  {\"name\": " + json_string(f.name);
    out += ", \"kind\": ";
    out += f.role ? (f.role->kind == fitfiles::Kind::mc ? "\"mc\"" : "\"data\"") : "null";
    out += ", \"bin\": " + (f.role ? std::to_string(f.role->bin_index + 1) : std::string("null"));
    out += ", \"read\": " + std::string(f.read ? "true" : "false");
    out += ",\n   \"values\": [";
    for (std::size_t j = 0; j < kPlaces; ++j) {
      if (j != 0) out += ", ";
      out += f.places[j].has_value ? json_value(f.places[j].value) : "null";
    }
    out += "],\n   \"places\": [";
    for (std::size_t j = 0; j < kPlaces; ++j) {
      const Place& p = f.places[j];
      out += j == 0 ? "\n" : ",\n";
      out += "    {\"value\": " + (p.has_value ? json_value(p.value) : std::string("null"));
      out += ", \"used\": " + std::string(p.used ? "true" : "false");
      if (p.has_value) {
        out += ", \"text\": " + json_string(p.text);
        out += ", \"line\": " + std::to_string(p.line) + ", \"column\": " + std::to_string(p.column);
        if (p.copies != 0)
          out += ", \"repeat\": {\"text\": " + json_string(p.repeat_text) +
                 ", \"line\": " + std::to_string(p.repeat_line) + ", \"column\": " + std::to_string(p.repeat_column) +
                 ", \"copy\": " + std::to_string(p.copy) + ", \"count\": " + std::to_string(p.copies) + "}";
      }
      out += "}";
    }
    out += "],\n   \"diagnostics\": [";
    bool first = true;
    for (const Diagnostic& d : f.diagnostics) {
      if (!shown(d, verbose)) continue;
      out += first ? "\n" : ",\n";
      first = false;
      out += "    {\"line\": " + (d.line > 0 ? std::to_string(d.line) : std::string("null"));
      out += ", \"column\": " + (d.line > 0 ? std::to_string(d.column) : std::string("null"));
      out += ", \"severity\": \"" + std::string(severity_name(d.severity)) + "\"";
      out += ", \"message\": " + json_string(d.message) + "}";
    }
    out += "]}";
  }
  const auto [read, errors, warnings] = totals(files);
  out += "],\n \"files_read\": " + std::to_string(read) + ", \"errors\": " + std::to_string(errors) +
         ", \"warnings\": " + std::to_string(warnings) + "}\n";
  return out;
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
