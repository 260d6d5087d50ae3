/*
 * Turns a tally into YODA text and reads such text back. The writer emits the raw histogram, the
 * counter of event weights, and the histogram scaled by one over the sum of weights. The reader
 * takes its sums from the raw histogram and the counter alone and steps over other objects, so a
 * merge adds unscaled numbers. It follows the lines with a small state machine, checking each of
 * its two objects at the END line and the presence of both, and of the particle id, after the last
 * line.
 */
#include "xpmc/yoda.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "xpmc/lines.hpp"
#include "xpmc/numbers.hpp"

namespace xpmc {

namespace {

// Two label columns, then five sums, separated by tabs: the layout that sums() reads back with
// from = 2.
void row(std::string& out, std::string_view first, std::string_view second, const Sums& s) {
  out += first;
  out += '\t';
  out += second;
  for (double v : {s.sumw, s.sumw2, s.sumwx, s.sumwx2, s.entries}) {
    out += '\t';
    append_shortest(out, v);
  }
  out += '\n';
}

// Does no scaling itself: h must already hold the scaled sums, and scaled_by only adds the
// ScaledBy line and changes the title.
void histogram(std::string& out, const char* path, const Histogram& h, std::int64_t pid, std::optional<double> scaled_by) {
  out += "BEGIN YODA_HISTO1D_V2 ";
  out += path;
  out += "\nPath: ";
  out += path;
  out += '\n';
  if (scaled_by) {
    out += "ScaledBy: ";
    append_shortest(out, *scaled_by);
    out += '\n';
  }
  out += "Title: x_p of PDG id +-" + std::to_string(pid) + (scaled_by ? ", 1/N dN/dx_p" : ", raw sums") + "\n";
  out += "Type: Histo1D\nXpmcParticle: " + std::to_string(pid) + "\n---\n# Mean: ";
  // An empty histogram gives 0/0 here, written as nan; the reader skips lines that start with #,
  // so this never reaches number(), which would refuse it.
  append_shortest(out, h.total.sumwx / h.total.sumw);
  out += "\n# Area: ";
  append_shortest(out, h.total.sumw);
  out += "\n# ID\t ID\t sumw\t sumw2\t sumwx\t sumwx2\t numEntries\n";
  // The padding blanks vanish when fields() splits the line, so the reader compares with plain
  // "Total".
  row(out, "Total   ", "Total   ", h.total);
  row(out, "Underflow", "Underflow", h.underflow);
  row(out, "Overflow", "Overflow", h.overflow);
  out += "# xlow\t xhigh\t sumw\t sumw2\t sumwx\t sumwx2\t numEntries\n";
  // Bin i lies between edges i and i + 1. Shortest round-trip text lets the reader compare the
  // edges for exact equality.
  for (std::size_t i = 0; i < kBins; ++i) {
    std::string low, high;
    append_shortest(low, kEdges[i]);
    append_shortest(high, kEdges[i + 1]);
    row(out, low, high, h.bins[i]);
  }
  out += "END YODA_HISTO1D_V2\n\n";
}

}  // namespace

std::string yoda_text(const Tally& tally, std::int64_t pid) {
  std::string out;
  out.reserve(4096);
  histogram(out, kRawPath, tally.raw, pid, std::nullopt);
  out += "BEGIN YODA_COUNTER_V2 ";
  out += kCounterPath;
  out += "\nPath: ";
  out += kCounterPath;
  out += "\nTitle: the events' weights\nType: Counter\n---\n# sumW\t sumW2\t numEntries\n";
  append_shortest(out, tally.events.sumw);
  out += '\t';
  append_shortest(out, tally.events.sumw2);
  out += '\t';
  out += std::to_string(tally.events.events);
  out += "\nEND YODA_COUNTER_V2\n\n";
  const double f = 1 / tally.events.sumw;
  histogram(out, kScaledPath, tally.raw.scaled(f), pid, f);
  return out;
}

namespace {

// The fields of a data line, split at blanks and tabs.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t b = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > b) out.push_back(line.substr(b, i - b));
  }
  return out;
}

// The whole text must be one number: scan_real stops at a blank, so the end is compared as well.
// Infinities and nan are refused.
double number(std::string_view text, std::uint64_t line, const char* what) {
  const ScannedReal v = scan_real(text.data(), text.data() + text.size());
  if (!v.ok || v.end != text.data() + text.size()) {
    throw InputError(line, std::string("expected ") + what + " (a finite number), found '" + std::string(text) + "'");
  }
  return v.value;
}

// Wants exactly five values after the first `from` fields, so a histogram row with from = 2 must
// have seven. The braces evaluate left to right, so the leftmost bad column is the one reported.
Sums sums(const std::vector<std::string_view>& f, std::size_t from, std::uint64_t line) {
  if (f.size() != from + 5) throw InputError(line, "expected sumw, sumw2, sumwx, sumwx2 and numEntries on the line");
  return {number(f[from], line, "sumw"), number(f[from + 1], line, "sumw2"), number(f[from + 2], line, "sumwx"),
          number(f[from + 3], line, "sumwx2"), number(f[from + 4], line, "numEntries")};
}

}  // namespace

ReadOutput read_yoda_output(const std::string& name) {
  LineReader in(name);
  ReadOutput out;
  bool have_raw = false, have_counter = false;
  std::string_view line;
  enum class In { outside, raw_head, raw_body, counter_head, counter_body, other } state = In::outside;
  std::optional<std::int64_t> pid;
  // Index of the next bin expected: bins must come in edge order without gaps, and at END it must
  // equal kBins.
  std::size_t bin = 0;
  bool total = false, under = false, over = false;
  std::uint64_t begin_line = 0;
  while (in.next(line)) {
    // A number cut short can still parse, as 12 for 123, so an incomplete line is refused before
    // any of it is used.
    if (in.partial()) throw InputError(in.number(), "the file ends within this line");
    const std::uint64_t n = in.number();
    if (state == In::outside) {
      if (line.empty() || line[0] == '#') continue;
      if (line.substr(0, 6) != "BEGIN ") throw InputError(n, "expected a BEGIN line, found '" + std::string(line.substr(0, 40)) + "'");
      const auto words = fields(line);
      if (words.size() != 3) throw InputError(n, "expected BEGIN, the object's type and its path");
      begin_line = n;
      // The path decides whether an object is read; its type is checked only for the two paths
      // that are.
      if (words[2] == kRawPath) {
        if (words[1] != "YODA_HISTO1D_V2") throw InputError(n, std::string(kRawPath) + " is no YODA_HISTO1D_V2");
        if (have_raw) throw InputError(n, std::string("a second ") + kRawPath);
        state = In::raw_head;
      } else if (words[2] == kCounterPath) {
        if (words[1] != "YODA_COUNTER_V2") throw InputError(n, std::string(kCounterPath) + " is no YODA_COUNTER_V2");
        if (have_counter) throw InputError(n, std::string("a second ") + kCounterPath);
        state = In::counter_head;
      } else {
        state = In::other;
      }
      continue;
    }
    // Handled ahead of the switch so that it closes an object in any state. One still in its head
    // is refused, while a skipped object closes without checks.
    if (line.substr(0, 4) == "END ") {
      if (state == In::raw_body) {
        if (!total || !under || !over || bin != kBins) {
          throw InputError(n, std::string(kRawPath) + " of line " + std::to_string(begin_line) + " lacks its Total, flows or nine bins");
        }
        have_raw = true;
      } else if (state == In::counter_body) {
        // The counter's data line sets this flag, whereas have_raw is set only at END, once every
        // row has been seen.
        if (!have_counter) throw InputError(n, std::string(kCounterPath) + " of line " + std::to_string(begin_line) + " has no values");
      } else if (state != In::other) {
        throw InputError(n, "the object of line " + std::to_string(begin_line) + " ends before its '---' line");
      }
      state = In::outside;
      continue;
    }
    switch (state) {
      case In::raw_head:
      case In::counter_head:
        if (line == "---") {
          state = state == In::raw_head ? In::raw_body : In::counter_body;
        } else if (state == In::raw_head && line.substr(0, 14) == "XpmcParticle: ") {
          // The id stands in the raw histogram's head, before the '---' line. Kept as an optional,
          // a missing id stays distinct from 0.
          const std::string_view v = line.substr(14);
          const ScannedInt id = scan_int(v.data(), v.data() + v.size());
          if (!id.ok || id.end != v.data() + v.size()) throw InputError(n, "expected a PDG id after XpmcParticle:");
          pid = id.value;
        }
        break;
      case In::raw_body: {
        if (line.empty() || line[0] == '#') break;
        const auto f = fields(line);
        if (f.empty()) break;
        if (f[0] == "Total") {
          out.tally.raw.total = sums(f, 2, n);
          total = true;
        } else if (f[0] == "Underflow") {
          out.tally.raw.underflow = sums(f, 2, n);
          under = true;
        } else if (f[0] == "Overflow") {
          out.tally.raw.overflow = sums(f, 2, n);
          over = true;
        } else {
          if (bin == kBins) throw InputError(n, "a tenth bin: xpmc's histograms have nine");
          // A row with an unknown first label also lands here, and number() then reports it as a
          // bad xlow.
          if (f.size() < 2 || number(f[0], n, "xlow") != kEdges[bin] || number(f[1], n, "xhigh") != kEdges[bin + 1]) {
            std::string edges;
            append_shortest(edges, kEdges[bin]);
            edges += " to ";
            append_shortest(edges, kEdges[bin + 1]);
            throw InputError(n, "expected the bin from " + edges + " (the analysis' bins)");
          }
          out.tally.raw.bins[bin++] = sums(f, 2, n);
        }
        break;
      }
      case In::counter_body: {
        if (line.empty() || line[0] == '#') break;
        const auto f = fields(line);
        if (f.size() != 3) throw InputError(n, "expected sumW, sumW2 and numEntries on the line");
        out.tally.events.sumw = number(f[0], n, "sumW");
        out.tally.events.sumw2 = number(f[1], n, "sumW2");
        const ScannedInt entries = scan_int(f[2].data(), f[2].data() + f[2].size());
        // The field holds no blanks, so a successful scan has consumed all of it. A count written
        // as 3.0 is refused, since scan_int takes digits only.
        if (!entries.ok || entries.value < 0) throw InputError(n, "expected the number of events, found '" + std::string(f[2]) + "'");
        out.tally.events.events = static_cast<std::uint64_t>(entries.value);
        have_counter = true;
        break;
      }
      default:
        break;
    }
  }
  // Reached when the last object has no END line, even if all its rows were read.
  if (state != In::outside) throw InputError(in.number(), "the file ends within the object of line " + std::to_string(begin_line));
  if (!have_raw) throw InputError(0, std::string("no ") + kRawPath + ": not an output of xpmc");
  if (!have_counter) throw InputError(0, std::string("no ") + kCounterPath + ": not an output of xpmc");
  if (!pid) throw InputError(0, std::string(kRawPath) + " does not name its particle (XpmcParticle)");
  out.pid = *pid;
  return out;
}

}  // namespace xpmc
