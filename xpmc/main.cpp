// xpmc: the x_p spectrum of one particle in generator events (HepMC3 or
// HepMC2 text), in the analysis' nine bins, as YODA histograms that merge
// exactly; or the merge of such outputs.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "recio/start.hpp"
#include "xpmc/numbers.hpp"
#include "xpmc/output.hpp"
#include "xpmc/run.hpp"
#include "xpmc/yoda.hpp"

namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2;

constexpr std::string_view kUsageText =
    "usage: xpmc --pid ID [--sqrt-s E] [-j N] [-o OUT] FILE...\n"
    "       xpmc --merge [-o OUT] YODA...\n";

constexpr std::string_view kHelp =
    "\n"
    "Fills the analysis' nine x_p bins with every particle of PDG id ID or -ID\n"
    "(status 1 or 2, its last copy, no beam) in the events of each FILE\n"
    "(HepMC3 or HepMC2 text, gzip-compressed or not; - is standard input), at\n"
    "x_p = |p| / p_beam with the event's first weight, and writes YODA text:\n"
    "the raw sums /RAW/XPMC/xp, the events' weights /_EVTCOUNT and /XPMC/xp,\n"
    "1/N dN/dx_p.  --merge adds the outputs of several runs.  xpmc(1) has the\n"
    "rules.\n"
    "\n"
    "Options:\n"
    "  --pid ID     the particle's PDG id (either sign counts both)\n"
    "  --sqrt-s E   p_beam = E/2 (E in GeV) in every event, instead of the\n"
    "               event's two beam particles\n"
    "  -j N         read N files at a time (default: one a core)\n"
    "  -o OUT       write OUT, all or nothing (default: standard output)\n"
    "  --merge      add the outputs YODA... of earlier runs\n"
    "  --version    xpmc's version\n"
    "  -h, --help   this text\n"
    "\n"
    "Exit status: 0 written (warnings allowed), 1 an input that cannot be read\n"
    "or an output that cannot be written, 2 a usage error, 128+n stopped by\n"
    "signal n.\n";

void put(std::string_view s, std::FILE* to) { std::fwrite(s.data(), 1, s.size(), to); }

int usage_error(const std::string& what) {
  std::fprintf(stderr, "xpmc: %s\n", what.c_str());
  put(kUsageText, stderr);
  return kUsage;
}

// The number must fill the whole text and lie within low to high: "12x" ends the scan early and is
// refused. On failure value keeps what it had.
bool whole_number(std::string_view text, long long low, long long high, long long& value) {
  const xpmc::ScannedInt v = xpmc::scan_int(text.data(), text.data() + text.size());
  if (!v.ok || v.end != text.data() + text.size() || v.value < low || v.value > high) return false;
  value = v.value;
  return true;
}

}  // namespace

// Takes the arguments from left to right, checks them together, runs, and writes the output only
// when all of that succeeded. --help and --version act as soon as they are reached, so a bad
// option before them still ends in a usage error. When an option is repeated, the last value
// counts.
int program_body(ProgramArguments args) {
  std::int64_t pid = 0;
  std::optional<double> sqrt_s;
  long long jobs = 0;
  std::string out;
  bool merge = false, options = true;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    // The test for an empty argument must come before a[0] is read. Once "--" has been seen, even
    // "-j" is a file name.
    if (!options || a == "-" || a.empty() || a[0] != '-') {
      files.emplace_back(a);
      continue;
    }
    if (a == "--") {
      options = false;
      continue;
    }
    if (a == "-h" || a == "--help") {
      put(kUsageText, stdout);
      put(kHelp, stdout);
      return kOk;
    }
    if (a == "--version") {
      std::printf("xpmc %s\n", XPMC_VERSION);
      return kOk;
    }
    if (a == "--merge") {
      merge = true;
      continue;
    }
    // An option with a value: "--pid ID", "--pid=ID", "-j N", "-jN".
    std::string_view name = a, value;
    bool attached = false;
    // "--pid=211" splits into "--pid" and "211", and "-j4" into "-j" and "4". The short form has
    // no equals sign of its own: "-o=x" names the file "=x". The attached flag, not an empty
    // value, marks this case, so "--pid=" does not swallow the argument after it.
    if (const auto eq = a.find('='); a.substr(0, 2) == "--" && eq != std::string_view::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      attached = true;
    } else if ((a.substr(0, 2) == "-j" || a.substr(0, 2) == "-o") && a.size() > 2) {
      name = a.substr(0, 2);
      value = a.substr(2);
      attached = true;
    }
    // Tested before a value is fetched, so an unknown option in last place is reported as unknown
    // and not as lacking a value.
    if (name != "--pid" && name != "--sqrt-s" && name != "-j" && name != "-o") return usage_error("unknown option " + std::string(a));
    if (!attached) {
      if (i + 1 == args.size()) return usage_error(std::string(name) + " needs a value");
      // Taken whatever it begins with, so "--pid -211" works; the increment keeps it from being
      // read as an option itself.
      value = args[++i];
    }
    if (name == "--pid") {
      long long v;
      if (!whole_number(value, -9999999999LL, 9999999999LL, v) || v == 0) return usage_error("--pid takes a PDG id, a whole number other than 0, not '" + std::string(value) + "'");
      // Kept positive, so -211 and 211 give the same run, and 0 is left to mean that no --pid was
      // given. The range above keeps the negation from overflowing.
      pid = v < 0 ? -v : v;
    } else if (name == "--sqrt-s") {
      const xpmc::ScannedReal v = xpmc::scan_real(value.data(), value.data() + value.size());
      // Written as a negated comparison so that a NaN is refused too.
      if (!v.ok || v.end != value.data() + value.size() || !(v.value > 0)) return usage_error("--sqrt-s takes a positive energy in GeV, not '" + std::string(value) + "'");
      sqrt_s = v.value;
    } else if (name == "-j") {
      if (!whole_number(value, 1, 4096, jobs)) return usage_error("-j takes a number of threads from 1 to 4096, not '" + std::string(value) + "'");
    } else {
      if (value.empty()) return usage_error("-o takes a file name");
      // "-" becomes the empty name, the same as giving no -o at all.
      out = std::string(value) == "-" ? std::string() : std::string(value);
    }
  }
  // These checks wait until all arguments are read, so the order of the options does not matter. A
  // merge may go without --pid, and pid is then still 0 when it is passed to merge_outputs().
  if (files.empty()) return usage_error(merge ? "no output of xpmc to merge" : "no file of events");
  if (std::count(files.begin(), files.end(), "-") > 1) return usage_error("standard input (-) can be read once");
  if (merge && (sqrt_s || jobs)) return usage_error("--merge takes no --sqrt-s and no -j");
  if (!merge && pid == 0) return usage_error("--pid is needed: the PDG id of the particle to count");
  // Needs the final output name, so it follows the options, and it comes before any input is read.
  xpmc::install_signal_handlers(out);

  xpmc::RunResult result;
  if (merge) {
    result = xpmc::merge_outputs(files, pid);
  } else {
    // hardware_concurrency() may return 0 when the number is not known; at least one thread is
    // then used.
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    result = xpmc::read_events(files, {pid, sqrt_s}, static_cast<unsigned>(jobs));
  }
  // Printed before the error is looked at, so a failed run shows its warnings as well.
  for (const std::string& w : result.warnings) std::fprintf(stderr, "xpmc: %s\n", w.c_str());
  if (!result.error.empty()) {
    std::fprintf(stderr, "xpmc: %s\n", result.error.c_str());
    return kFailed;
  }
  // The normalisation divides by this sum. Weights of +1 and -1 add up to 0 and stop here, as does
  // an input without events; a negative sum passes. NaN compares unequal to 0, hence the separate
  // test for a finite number.
  if (!(result.tally.events.sumw != 0) || !std::isfinite(result.tally.events.sumw)) {
    std::fprintf(stderr, "xpmc: the events' weights add up to %s: the histogram cannot be normalised\n",
                 std::isfinite(result.tally.events.sumw) ? "0" : "no finite number");
    return kFailed;
  }
  std::string error;
  if (!xpmc::write_output(out, xpmc::yoda_text(result.tally, pid), error)) {
    std::fprintf(stderr, "xpmc: %s\n", error.c_str());
    return kFailed;
  }
  return kOk;
}
