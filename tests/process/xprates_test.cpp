// xprates as a process: the example run, the failure reports for missing
// and malformed fit-result files, and how the fit results reach the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.hpp"

namespace {

using testing_support::read_file;
using testing_support::run_program;
using testing_support::RunResult;
using testing_support::TempDir;

const std::string kExamples = std::string(SOURCE_DIR) + "/examples";

// What xprates prints before it opens any file.
constexpr std::string_view kHeader =
    " THIS GIVES THE BIAS-CORRECTED RATES AND FRAG FUNCTION\n"
    " BR =  0.888300002\n"
    " ger, mcr and dar are corrected for biases\n"
    " by dividing by :\n"
    " 1  0.99000001\n"
    " 2  1.00779998\n"
    " 3  1.01339996\n"
    " 4  1.01119995\n"
    " 5  1.00800002\n"
    " 6  1.00279999\n"
    " 7  1.00199997\n"
    " 8  0.994700015\n"
    " 9  0.989300013\n";

std::string golden() { return read_file(kExamples + "/expected-output.txt"); }

// A folder holding a copy of the example fit-result files.
struct ExampleFits {
  TempDir dir;
  ExampleFits() {
    for (const auto& e : std::filesystem::directory_iterator(kExamples))
      if (e.path().extension() == ".dat") std::filesystem::copy_file(e.path(), dir.file(e.path().filename().string()));
  }
  RunResult run() const {
    testing_support::RunOptions opts;
    opts.cwd = dir.path();
    return run_program(XPRATES_BIN, opts);
  }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

// The failure report for `unit` and `file`, with its first line.
std::string report(std::string_view first, int unit, std::string_view file, std::string_view direction) {
  return std::string(first) + "\napparent state: unit " + std::to_string(unit) + " named " + std::string(file) +
         "\nlast format: list io\nlately " + std::string(direction) + " sequential formatted external IO\n";
}

TEST(Xprates, ExampleRun) {
  const ExampleFits fits;
  const RunResult r = fits.run();
  EXPECT_EQ(r.out, golden());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
}

// A missing MC file ends the run at the opens, before any file is read; a
// missing data file after all MC files were read.
TEST(Xprates, MissingFile) {
  struct Case {
    const char* file;
    int unit;
    const char* direction;
  };
  for (const Case& c : {Case{"mcfit8.dat", 98, "writing"}, Case{"dafit0.dat", 90, "reading"}}) {
    const ExampleFits fits;
    std::filesystem::remove(fits.dir.file(c.file));
    const RunResult r = fits.run();
    EXPECT_EQ(r.out, kHeader) << c.file;
    EXPECT_EQ(r.err, report("open: No such file or directory", c.unit, c.file, c.direction)) << c.file;
    EXPECT_EQ(r.exit_code, 1) << c.file;
  }
}

// A file whose read fails or leaves one of the six places without a value
// ends the run with the report for its unit; nothing follows the header.
TEST(Xprates, MalformedFile) {
  struct Case {
    const char* what;
    const char* file;
    int unit;
    const char* content;
    const char* first_line;
  };
  const Case cases[] = {
      {"empty value between commas", "mcfit4.dat", 94, "503684,,0.49770,0.00618,498127.4,781.9\n",
       "list in: missing value"},
      {"leading comma", "dafit2.dat", 92, ",966107.4 41076.33 0.49762 0.00641 902611.9 1218\n",
       "list in: missing value"},
      {"r* null", "mcfit0.dat", 90, "19406 2* 0.00614 19102.6 171.4\n", "list in: missing value"},
      {"slash before the sixth number", "dafit8.dat", 98, "73004 3110.2 0.4976 0.0067 70218.4 / 330.1\n",
       "list in: missing value"},
      {"slash before the yield", "mcfit8.dat", 98, "73845 0 0 0 /\n72961.3 289.6\n", "list in: missing value"},
      {"not a number", "mcfit6.dat", 96, "292046 13507 0.49759 n/a 290884.2 567.2\n",
       "invalid number: incomprehensible list input"},
      {"header line", "dafit3.dat", 93, "ref bkg mean sigma yield error\n1001237 48833.6 0.49765 0.00644 969433.2 1322.5\n",
       "invalid number: incomprehensible list input"},
      {"five numbers", "dafit5.dat", 95, "301872 12010.3 0.49770 0.00660 279604.1\n", "list in: end of file"},
      {"empty file", "mcfit2.dat", 92, "", "list in: end of file"},
  };
  for (const Case& c : cases) {
    const ExampleFits fits;
    fits.dir.write(c.file, c.content);
    const RunResult r = fits.run();
    EXPECT_EQ(r.out, kHeader) << c.what;
    EXPECT_EQ(r.err, report(c.first_line, c.unit, c.file, "reading")) << c.what;
    EXPECT_EQ(r.exit_code, 1) << c.what;
  }
}

// The six numbers of every example file, written plainly.
struct Fit {
  const char* file;
  const char* numbers[6];
};
const Fit kExampleFits[] = {
    {"mcfit0.dat", {"19406", "1243.7", "0.49761", "0.00614", "19102.6", "171.4"}},
    {"mcfit1.dat", {"731905", "35120.8", "0.49758", "0.00611", "724311.8", "1012.6"}},
    {"mcfit2.dat", {"889517", "40211.3", "0.49758", "0.00609", "893042.3", "1042.8"}},
    {"mcfit3.dat", {"978260", "46112.7", "0.497612", "0.00621034", "981905.7", "1104.83"}},
    {"mcfit4.dat", {"503684", "21876.2", "0.49770", "0.00618", "498127.4", "781.9"}},
    {"mcfit5.dat", {"284731", "11021.5", "0.49764", "0.00622", "286350.9", "596.0"}},
    {"mcfit6.dat", {"292046", "13507", "0.49759", "0.00627", "290884.2", "567.2"}},
    {"mcfit7.dat", {"207512", "8120.4", "0.4977", "0.0063", "209077.5", "486.3"}},
    {"mcfit8.dat", {"73845", "0", "0", "0", "72961.3", "289.6"}},
    {"dafit0.dat", {"21877", "1318.2", "0.49772", "0.00652", "20215.3", "179.9"}},
    {"dafit1.dat", {"786220", "36903.5", "0.49761", "0.00648", "749880.6", "1051.7"}},
    {"dafit2.dat", {"966107.4", "41076.33", "0.49762", "0.00641", "902611.9", "1218"}},
    {"dafit3.dat", {"1001237", "48833.6", "0.49765", "0.00644", "969433.2", "1322.5"}},
    {"dafit4.dat", {"548210", "23104.9", "0.49768", "0.00657", "512090.7", "843.6"}},
    {"dafit5.dat", {"301872", "12010.3", "0.49770", "0.00660", "279604.1", "629.8"}},
    {"dafit6.dat", {"318604", "15420", "0", "0", "301338", "641"}},
    {"dafit7.dat", {"205112.0", "9311.4", "0.4977", "0.0066", "198406.9", "557.2"}},
    {"dafit8.dat", {"73004", "3110.2", "0.4976", "0.0067", "70218.4", "330.1"}},
};

// A plain decimal in exponent form with `lead` digits before the point and
// the same value: "19102.6" becomes "1.91026E+04" (lead 1), "19.1026E+03"
// (lead 2), "191026E-01" (lead 6); with no letter, "1.91026+04".  The fit
// results enter the rates only as yield / reference count, so giving the
// two different exponents makes a misread exponent show.
std::string exponent_form(std::string_view plain, std::string_view letter, std::size_t lead) {
  std::string digits;
  std::size_t point = plain.size();
  for (std::size_t k = 0; k < plain.size(); ++k) {
    if (plain[k] == '.')
      point = k;
    else
      digits += plain[k];
  }
  const std::size_t zeros = std::min(digits.find_first_not_of('0'), digits.size());
  if (zeros == digits.size()) return std::string("0.0").append(letter).append("+00");
  digits.erase(0, zeros);
  const long exp = static_cast<long>(point) - static_cast<long>(zeros) - static_cast<long>(lead);
  if (digits.size() < lead) digits.append(lead - digits.size(), '0');
  std::string s = digits.substr(0, lead);
  if (digits.size() > lead) s.append(".").append(digits, lead);
  const std::string e = std::to_string(exp < 0 ? -exp : exp);
  return s.append(letter).append(exp < 0 ? "-" : "+").append(e.size() < 2 ? "0" : "").append(e);
}

struct Layout {
  const char* name;
  std::string (*write)(const Fit&);
};

std::string joined(const Fit& f, std::string_view sep, std::string_view end = "\n") {
  std::string s;
  for (int k = 0; k < 6; ++k) s += std::string(k ? sep : "") + f.numbers[k];
  return s + std::string(end);
}

// Each number through `each(number, place)`.
std::string mapped(const Fit& f, std::string (*each)(std::string_view, std::size_t), std::string_view sep) {
  std::string s;
  for (std::size_t k = 0; k < 6; ++k) s += std::string(k ? sep : "") + each(f.numbers[k], k);
  return s + "\n";
}

const Layout kLayouts[] = {
    {"one line", [](const Fit& f) { return joined(f, " "); }},
    {"one per line", [](const Fit& f) { return joined(f, "\n"); }},
    {"commas", [](const Fit& f) { return joined(f, ","); }},
    {"commas and blanks", [](const Fit& f) { return "  " + joined(f, " ,  "); }},
    {"tabs", [](const Fit& f) { return joined(f, "\t"); }},
    {"no final line feed", [](const Fit& f) { return joined(f, " ", ""); }},
    {"carriage return before the line feed", [](const Fit& f) { return joined(f, " ", "\r\n"); }},
    {"text after the sixth number",
     [](const Fit& f) { return joined(f, " ", "  fit converged, 2*2 = 4, / done\n1 2 3 4 5 6\n"); }},
    {"three lines",
     [](const Fit& f) {
       return std::string(f.numbers[0]) + "\n\n" + f.numbers[1] + " " + f.numbers[2] + "\n  " + f.numbers[3] + ", " +
              f.numbers[4] + " " + f.numbers[5] + "\n";
     }},
    {"E exponent", [](const Fit& f) { return mapped(f, [](std::string_view v, std::size_t k) {
       return exponent_form(v, "E", 1 + k % 3); }, " "); }},
    {"d exponent", [](const Fit& f) { return mapped(f, [](std::string_view v, std::size_t k) {
       return exponent_form(v, "d", 3 - k % 3); }, " "); }},
    {"sign-only exponent", [](const Fit& f) { return mapped(f, [](std::string_view v, std::size_t k) {
       return exponent_form(v, "", 1 + k / 2); }, " "); }},
    {"integer mantissa", [](const Fit& f) { return mapped(f, [](std::string_view v, std::size_t k) {
       return exponent_form(v, "e", 6 + k); }, " "); }},
    {"plus signs and points",
     [](const Fit& f) {
       return mapped(
           f, [](std::string_view v, std::size_t) { return std::string("+").append(v).append(v.find('.') == v.npos ? "." : ""); },
           " ");
     }},
};

TEST(Xprates, LayoutsReadAlike) {
  for (const Layout& layout : kLayouts) {
    const ExampleFits fits;
    for (const Fit& f : kExampleFits) fits.dir.write(f.file, layout.write(f));
    const RunResult r = fits.run();
    EXPECT_EQ(r.out, golden()) << layout.name << ", e.g.\n" << layout.write(kExampleFits[3]);
    EXPECT_EQ(r.err, "") << layout.name;
    EXPECT_EQ(r.exit_code, 0) << layout.name;
  }
}

// Lines of the example run (from 0): the per-bin rows and the totals rows
// of mcr in both passes, and the rows of block 1 with mcr/ger and dar/ger.
constexpr std::size_t kMcrRows[] = {19, 24, 34, 41, 51, 55};
constexpr std::size_t kMcrTotals[] = {29, 46};
constexpr std::size_t kMcrRatioLine = 19;
constexpr std::size_t kDarRatioLine = 20;

// Field of bin `bin` (4 to 9) in a per-bin row.
std::string field(const std::vector<std::string>& lines, std::size_t line, int bin) {
  return lines.at(line).substr(static_cast<std::size_t>(bin - 4) * 9, 9);
}

// A bin whose fitted yield is not positive has rate 0; the smallest
// positive yield still gives a rate.  With a reference count as small, the
// rate comes out as the generator rate.
TEST(Xprates, YieldsAtZero) {
  struct Case {
    const char* mc;
    const char* da;
    const char* mcr_ratio;
    const char* dar_ratio;
  };
  const Case cases[] = {
      {"1.4E-45 0 0 0 0 0\n", "0 0 0 0 0 0\n", "  0.00000", "  0.00000"},
      {"1.4E-45 0 0 0 1.4E-45 0\n", "0 0 0 0 1.4E-45 0\n", "  1.00000", "  1.00000"},
      {"1.4E-45 0 0 0 -1.4E-45 0\n", "0 0 0 0 -50000 0\n", "  0.00000", "  0.00000"},
  };
  for (const Case& c : cases) {
    const ExampleFits fits;
    fits.dir.write("mcfit3.dat", c.mc);
    fits.dir.write("dafit3.dat", c.da);
    const RunResult r = fits.run();
    ASSERT_EQ(r.exit_code, 0) << c.mc << r.err;
    const auto lines = lines_of(r.out);
    EXPECT_EQ(field(lines, kMcrRatioLine, 4), c.mcr_ratio) << c.mc;
    EXPECT_EQ(field(lines, kDarRatioLine, 4), c.dar_ratio) << c.da;
  }
}

// A zero MC yield leaves bin 4 without an MC rate; its data rate still uses
// the reference count of the MC file, so only the mcr lines change.
TEST(Xprates, DataYieldWithoutMcYield) {
  const ExampleFits fits;
  fits.dir.write("mcfit3.dat", "978260 46112.7 0.497612 0.00621034 0 0\n");
  const RunResult r = fits.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto out = lines_of(r.out);
  const auto expected = lines_of(golden());
  ASSERT_EQ(out.size(), expected.size());
  const auto among = [](const auto& set, std::size_t k) { return std::find(std::begin(set), std::end(set), k) != std::end(set); };
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (among(kMcrRows, k))
      EXPECT_EQ(field(out, k, 4), "  0.00000") << "line " << k;
    else if (among(kMcrTotals, k))
      EXPECT_NE(out[k], expected[k]) << "line " << k;  // the MC totals lose bin 4
    else
      EXPECT_EQ(out[k], expected[k]) << "line " << k;
  }
}

}  // namespace
