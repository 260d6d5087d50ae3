// fitcheck: reads fit-result files as xprates does and says what it read,
// with the typos that would shift the values, in the compilers' form.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fitcheck/check.hpp"
#include "fitfiles/fitfiles.hpp"
#include "recio/start.hpp"

namespace {

// Goes to stderr after a usage error and to stdout at the head of --help. The exit status of the
// same name is a different thing and is always written fitcheck::kUsage here.
constexpr std::string_view kUsage =
    "usage: fitcheck [--list] [--verbose] [--json] [-Wno-ID...] [--] [DIR | FILE...]\n";

constexpr std::string_view kHelpHead =
    "\n"
    "Reads fit-result files exactly as xprates does and prints what is wrong or\n"
    "likely a typo, as FILE:LINE:COL: SEVERITY: MESSAGE [ID] (COL counts bytes),\n"
    "then a summary.  A DIR, or no operand (the current folder), checks its\n"
    "eighteen files in xprates' order; a FILE named like one of them is checked\n"
    "in that role.  fitcheck(1) describes each diagnostic.\n"
    "\n"
    "Diagnostics (ID: what it says):\n";

constexpr std::string_view kHelpTail =
    "\n"
    "Options:\n"
    "  --list     also each file's six values (the float xprates stores, in the\n"
    "             shortest text that reads back to it), the line and column of\n"
    "             each value's text, the places xprates uses and the source of\n"
    "             each copy of a repeat count\n"
    "  --verbose  also the notes\n"
    "  --json     one JSON document instead, which always holds the listing:\n"
    "             per file its name, kind, bin, values (numbers; \"inf\", \"-inf\",\n"
    "             \"nan\"; null for an empty place), places and diagnostics with\n"
    "             their ids; valid UTF-8, each byte of a name or a file that is\n"
    "             no UTF-8 written as \\ufffd\n"
    "  -Wno-ID    silence the warning or note ID for this run (errors cannot be)\n"
    "  --version  fitcheck's version\n"
    "  -h, --help this text\n"
    "  --         the end of the options: what follows is an operand\n"
    "\n"
    "Exit status: 0 no error and no warning, 1 an error (xprates would fail),\n"
    "2 a usage error or output that could not be written, 3 warnings only.\n";

// A short count is a failure, but true only means that stdio took the bytes: an error of the
// device may show up only at the flush, so each path that prints must flush before it chooses its
// status.
bool write_out(std::string_view s) { return std::fwrite(s.data(), 1, s.size(), stdout) == s.size(); }

// stat follows symbolic links, so a link to a folder counts as one. A path that cannot be examined
// gives false and is then checked as a file.
bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Returns the status so that a caller can report and leave in one statement; stdout stays
// untouched.
int usage_error(const std::string& what) {
  std::fprintf(stderr, "fitcheck: %s\n", what.c_str());
  std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
  return fitcheck::kUsage;
}

// Turns the result of the writes into the exit status for --help and --version; after a failed
// write the flush is not tried.
int written(bool ok) { return ok && std::fflush(stdout) == 0 ? fitcheck::kClean : fitcheck::kUsage; }

}  // namespace

int program_body(ProgramArguments args) {
  // `options` turns false at "--" and stays so, which makes a later "--json" an operand.
  bool verbose = false, json = false, list = false, options = true;
  std::vector<fitcheck::Id> silenced;
  std::vector<std::string> operands;
  for (char* const arg : args) {
    const std::string_view a = arg;
    if (options && a == "--") {
      options = false;
    } else if (options && a == "--verbose") {
      verbose = true;
    } else if (options && a == "--json") {
      json = true;
    } else if (options && a == "--list") {
      list = true;
    } else if (options && a.starts_with("-Wno-")) {
      // 5 is the length of "-Wno-", so the rest of the argument is the id to look up.
      const auto id = fitcheck::id_named(a.substr(5));
      if (!id) return usage_error("unknown diagnostic " + std::string(a.substr(5)) + " (fitcheck --help lists them)");
      if (fitcheck::info(*id).severity == fitcheck::Severity::error)
        return usage_error(std::string(a.substr(5)) + " is an error: xprates fails, it cannot be silenced");
      silenced.push_back(*id);
    } else if (options && a == "--version") {
      // Answers at once: arguments after it are never looked at, while a bad one before it has
      // already ended the run.
      return written(write_out("fitcheck " FITCHECK_VERSION "\n"));
    } else if (options && (a == "--help" || a == "-h")) {
      return written(write_out(kUsage) && write_out(kHelpHead) && write_out(fitcheck::render_help_table()) &&
                     write_out(kHelpTail));
    } else if (options && a.size() > 1 && a[0] == '-') {
      // Has to follow the known options, since it takes anything longer than one character that
      // starts with '-'. A lone "-" falls through to the operands.
      return usage_error("unknown option " + std::string(a));
    } else {
      operands.emplace_back(a);
    }
  }
  if (operands.empty()) operands.emplace_back(".");

  std::vector<fitcheck::FileCheck> files;
  for (const std::string& operand : operands) {
    if (is_directory(operand)) {
      // Names in the current folder stay bare ("mcfit0.dat"), "runs" and "runs/" both give
      // "runs/mcfit0.dat". An empty operand fails stat, so back() always has a character here.
      const std::string prefix = operand == "." ? "" : operand + (operand.back() == '/' ? "" : "/");
      for (std::size_t n = 0; n < fitfiles::kFiles; ++n) {
        // Places 0 to 8 are the MC files and 9 to 17 the data files: n = 10 is "dafit1.dat", bin
        // index 1, unit 91.
        const fitfiles::FileRole role = fitfiles::role_in_order(n);
        files.push_back(fitcheck::check_file(prefix + std::string(fitfiles::name_of(role)), role,
                                             fitfiles::unit_of(role.bin_index)));
      }
    } else {
      // A name that fits no role is still checked, on the unit of bin index 0, which is 90.
      const auto role = fitcheck::role_of(operand);
      files.push_back(fitcheck::check_file(operand, role, fitfiles::unit_of(role ? role->bin_index : 0)));
    }
  }
  // Needs every file checked first, because each is judged against the others. It also adds,
  // removes and consults diagnostics, so silencing must come after it.
  fitcheck::compare_with_set(files);
  const std::size_t silenced_count = fitcheck::silence(files, silenced);

  bool ok = true;
  if (json) {
    ok = write_out(fitcheck::render_json(files, verbose));
  } else {
    for (const fitcheck::FileCheck& f : files) ok = ok && write_out(fitcheck::render_text(f, verbose, list));
    ok = ok && write_out(fitcheck::render_summary(files, silenced_count));
  }
  // The flush comes before the status is chosen, so output that was cut short cannot end with the
  // status of a good run.
  if (!ok || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "fitcheck: standard output: %s\n", std::strerror(errno));
    return fitcheck::kUsage;
  }
  return fitcheck::exit_status(files);
}
