// fitcheck's outputs: the diagnostics in the compilers' form with the
// summary, the listing of values and positions, the JSON document, and
// --help's list of diagnostics from the table.
#include <cmath>
#include <string>

#include "fitcheck/check.hpp"

namespace fitcheck {
namespace {

using fitfiles::kPlaces;

// The text and the JSON both filter through this, so they show the same diagnostics for the same
// `verbose`.
bool shown(const Diagnostic& d, bool verbose) { return verbose || d.severity() != Severity::note; }

// `s` padded to `width`, and at least one blank after it.
std::string padded(std::string s, std::size_t width) {
  // The comparison also keeps the unsigned subtraction from wrapping when `s` is longer than
  // `width`. Width counts bytes.
  s.append(s.size() < width ? width - s.size() : 1, ' ');
  return s;
}

// Callers ask for a position only when its line is above 0; a line of 0 stands for no position.
std::string where(std::uint64_t line, std::uint64_t column) {
  return std::to_string(line) + ":" + std::to_string(column);
}

// The length of the well-formed UTF-8 sequence at the start of `s` (no
// overlong form, no surrogate, nothing past U+10FFFF); 0 if there is none.
std::size_t utf8_length(std::string_view s) {
  // Reading past the end gives 0, which is no continuation byte, so a sequence cut off by the end
  // of `s` fails without a bounds check of its own. An empty `s` would yield 1, hence callers must
  // pass at least one byte.
  const auto byte = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  const unsigned b0 = byte(0);
  const auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xbf) {
    return byte(k) >= lo && byte(k) <= hi;
  };
  if (b0 < 0x80) return 1;
  if (b0 >= 0xc2 && b0 <= 0xdf) return cont(1) ? 2 : 0;
  if (b0 >= 0xe0 && b0 <= 0xef) {
    // The second byte carries the limits: below a0 after e0 the form is overlong, and above 9f
    // after ed it is a surrogate, as ed a0 80 would be U+D800.
    const bool second = b0 == 0xe0 ? cont(1, 0xa0) : b0 == 0xed ? cont(1, 0x80, 0x9f) : cont(1);
    return second && cont(2) ? 3 : 0;
  }
  if (b0 >= 0xf0 && b0 <= 0xf4) {
    // The same for four bytes: below 90 after f0 is overlong, and f4 90 80 80 would already be
    // U+110000.
    const bool second = b0 == 0xf0 ? cont(1, 0x90) : b0 == 0xf4 ? cont(1, 0x80, 0x8f) : cont(1);
    return second && cont(2) && cont(3) ? 4 : 0;
  }
  // Stray continuation bytes (80 to bf), c0, c1 and f5 to ff end here.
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
    // Only one byte is dropped, so what follows a broken start is examined afresh: e2 82 41 gives
    // two replacements and then "A".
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

// JSON has no number for an infinity or a NaN, so these go out as strings and a reader must accept
// both types.
std::string json_value(float v) {
  if (std::isnan(v) || std::isinf(v)) return json_string(shortest(v));
  return shortest(v);
}

std::string listing(const FileCheck& f) {
  std::string out = f.name + ":";
  if (f.role)
    out += std::string(f.role->kind == fitfiles::Kind::mc ? " MC" : " data") + " fit of bin " +
           std::to_string(f.role->bin_index + 1);
  out += "\n";
  for (std::size_t j = 0; j < kPlaces; ++j) {
    const Place& p = f.places[j];
    std::string line = "  " + std::to_string(j + 1) + "  ";
    // An empty place ends its line here, even if xprates would use it.
    if (!p.has_value) {
      out += line + "no value\n";
      continue;
    }
    line += padded(shortest(p.value), 15) + padded(p.line > 0 ? where(p.line, p.column) : "", 8);
    // Stays empty for a place that is neither used nor a copy; the padding would then end the line
    // in blanks, which are trimmed below.
    std::string what;
    if (p.used) what = "used: " + std::string(fitfiles::place_name(j));
    // Zero copies means that the value did not come from a repeat count.
    if (p.copies != 0) {
      if (!what.empty()) what += "; ";
      what += "copy " + std::to_string(p.copy) + " of " + p.repeat_text + p.text;
      if (p.repeat_line > 0) what += " at " + where(p.repeat_line, p.repeat_column);
    }
    line += what;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

// The files read and the errors and warnings of all files.
struct Totals {
  // The order of the members matters: the summary and the JSON unpack them by position.
  int read = 0, errors = 0, warnings = 0;
};
// Counts what the files hold at the time of the call, whatever `verbose` hides; notes are in no
// total.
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

// Gives an empty string for a file with nothing to show. The listing needs a file that was opened,
// but diagnostics are printed either way.
std::string render_text(const FileCheck& f, bool verbose, bool list) {
  std::string out;
  if (list && f.opened) out += listing(f);
  for (const Diagnostic& d : f.diagnostics) {
    if (!shown(d, verbose)) continue;
    out += f.name + ":";
    // Without a line the diagnostic concerns the file as a whole, and the severity follows the
    // name directly.
    if (d.line > 0) out += where(d.line, d.column) + ":";
    // The id as compilers show it: the option that silences a warning or
    // a note, the bare id of an error, which nothing silences.
    out += " " + std::string(severity_name(d.severity())) + ": " + d.message + " [" +
           (d.severity() == Severity::error ? "" : "-W") + std::string(info(d.id).name) + "]\n";
  }
  return out;
}

// For example "fitcheck: 17 of 18 files read, 1 error, 0 warnings"; the count of silenced
// diagnostics appears only when it is not 0.
std::string render_summary(const std::vector<FileCheck>& files, std::size_t silenced) {
  const auto [read, errors, warnings] = totals(files);
  const auto plural = [](int n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); };
  return "fitcheck: " + std::to_string(read) + " of " + plural(static_cast<int>(files.size()), "file") + " read, " +
         plural(errors, "error") + ", " + plural(warnings, "warning") +
         (silenced != 0 ? " (" + std::to_string(silenced) + " silenced by -Wno-)" : std::string()) + "\n";
}

// `verbose` affects only the diagnostics array; values and places are always written. Text from
// names, files and messages must pass through json_string, while ids and severities are put in
// quotes unescaped.
std::string render_json(const std::vector<FileCheck>& files, bool verbose) {
  std::string out = "{\"files\": [";
  for (std::size_t n = 0; n < files.size(); ++n) {
    const FileCheck& f = files[n];
    // The separator is written before each entry but the first, so no comma trails and no files at
    // all still give a valid empty array.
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
      // An empty place has just "value" (null) and "used"; "repeat" is there only for a copy.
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
    // A flag instead of an index, because hidden notes are skipped: if the first diagnostic is
    // one, the next must still start without a comma.
    bool first = true;
    for (const Diagnostic& d : f.diagnostics) {
      if (!shown(d, verbose)) continue;
      out += first ? "\n" : ",\n";
      first = false;
      out += "    {\"id\": \"" + std::string(info(d.id).name) + "\"";
      out += ", \"line\": " + (d.line > 0 ? std::to_string(d.line) : std::string("null"));
      // Tests the line, not the column, so that both are null together.
      out += ", \"column\": " + (d.line > 0 ? std::to_string(d.column) : std::string("null"));
      out += ", \"severity\": \"" + std::string(severity_name(d.severity())) + "\"";
      out += ", \"message\": " + json_string(d.message) + "}";
    }
    out += "]}";
  }
  const auto [read, errors, warnings] = totals(files);
  out += "],\n \"files_read\": " + std::to_string(read) + ", \"errors\": " + std::to_string(errors) +
         ", \"warnings\": " + std::to_string(warnings) + "}\n";
  return out;
}

// A heading is written wherever the severity changes, so entries of one severity must stand
// together in the table or their heading repeats.
std::string render_help_table() {
  std::string out;
  Severity last = Severity::note;
  // Needed because `last` starts as note: a table that began with notes would otherwise get no
  // heading.
  bool first = true;
  for (const DiagnosticInfo& d : diagnostic_table()) {
    if (first || d.severity != last) out += std::string("  ") + severity_name(d.severity) + "s:\n";
    first = false;
    last = d.severity;
    out += "    " + padded(std::string(d.name), 17) + std::string(d.help) + "\n";
  }
  return out;
}

}  // namespace fitcheck
