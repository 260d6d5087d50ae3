// fitcheck's checks of a set of files: the shapes of what follows the six
// values, the used values against the other bins', and the ranges that
// the warnings of a shift give.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

#include "fitcheck/checks.hpp"

namespace fitcheck::detail {

namespace {

// Two digits of a value, the exponent without its '+' and zeros: 9.8e5.
std::string magnitude(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2g", v);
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
  std::string siblings = std::string("the other ") + std::string(fitfiles::kind_name(f.role->kind)) + " files";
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
  // Where it departs: on the sixth value's line, where a value left out
  // pulls a number in and one too many pushes one out; or on the next line.
  const bool on_its_line = mine[0] != (*shared)[0];
  const bool more = on_its_line ? have > want : mine[1] > (*shared)[1];
  if (on_its_line && have == want) return;  // as many, placed otherwise: the file's own warning stands
  if (more && shifted != f.diagnostics.end()) {
    // Its warning says what moved.
    std::string& m = shifted->message;
    if (const std::size_t k = m.find(kMayHaveMoved); k != std::string::npos)
      m.replace(k, kMayHaveMoved.size(), std::string(kMoved) + where);
    return;
  }
  if (!on_its_line && !more) {
    // Fewer numbers on the next line alone: a line of text there (a
    // comment the others lack) says nothing of the six; some numbers, and
    // the file's own warning stands.
    if (mine[1] == 0 && shifted != f.diagnostics.end()) f.diagnostics.erase(shifted);
    return;
  }
  if (shifted != f.diagnostics.end()) f.diagnostics.erase(shifted);
  const Place& sixth = f.places[kPlaces - 1];
  Diagnostic d;
  d.id = Id::shifted_values;
  if (!more) {
    d.line = sixth.line;
    d.column = sixth.column;
    d.message = "fewer numbers follow the sixth value than in " + siblings + where +
                ": a value left out before it moved the values one place back, and the sixth value " +
                quoted(sixth.text) + " is one of the numbers that follow the six in " + siblings + uses_now(f);
  } else {
    d.line = f.shape.size() > 1 ? f.shape[1].line : sixth.line;
    d.column = 1;
    d.message = "more numbers begin the line after the sixth value than in " + siblings + where +
                ": a value too many moved one onto it?" + uses_now(f);
  }
  f.diagnostics.push_back(std::move(d));
  sort_by_position(f.diagnostics);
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

}  // namespace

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
    sort_by_position(f.diagnostics);
  };
  for (const OutOfLine& o : out_of_line(mc_ratio)) {
    mc_off[o.bin] = true;
    warn(*mc[o.bin], "the yield over the reference count of bin " + std::to_string(o.bin + 1) + ", " +
                         magnitude(o.ratio) + ", is " + magnitude(o.ratio / o.median) +
                         " times the other MC bins' (" + magnitude(o.low) + " to " + magnitude(o.high) +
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
                           magnitude(o.ratio) + ", is " + magnitude(o.ratio / o.median) +
                           " times the other bins' (" + magnitude(o.low) + " to " + magnitude(o.high) +
                           "): a decimal point typed or lost in the yield " +
                           quoted(data[o.bin]->places[fitfiles::kYieldPlace].text) + "?");
  }
}

void judge_shapes(std::vector<FileCheck>& files) {
  for (FileCheck& f : files)
    if (f.role && f.read && !f.shape.empty()) judge_shape(f, files);
}

}  // namespace fitcheck::detail

namespace fitcheck {

using namespace detail;

void compare_with_set(std::vector<FileCheck>& files) {
  // The checks of the set, each once, in the order of the table.
  std::vector<SetCheckFn> done;
  for (const DiagnosticInfo& d : diagnostic_table()) {
    if (d.set_check == nullptr || std::find(done.begin(), done.end(), d.set_check) != done.end()) continue;
    d.set_check(files);
    done.push_back(d.set_check);
  }
  // The files to compare with: those read without a sign of a shift or a
  // value out of line.
  std::vector<bool> sound(files.size());
  for (std::size_t n = 0; n < files.size(); ++n)
    sound[n] = files[n].read && std::none_of(files[n].diagnostics.begin(), files[n].diagnostics.end(), [](const Diagnostic& d) {
                 return is_shift(d.id) || d.id == Id::out_of_line;
               });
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
      range += (range.empty() ? "; the other " + std::string(fitfiles::kind_name(f.role->kind)) +
                                    " files' "
                              : ", their ") +
               std::string(fitfiles::place_name(j)) + "s are " + magnitude(lo) + " to " + magnitude(hi);
    }
    if (range.empty()) continue;
    for (Diagnostic& d : f.diagnostics)
      if (is_shift(d.id)) d.message += range;
  }
}

}  // namespace fitcheck
