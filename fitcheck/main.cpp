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

constexpr std::string_view kUsage = "usage: fitcheck [--verbose] [--json] [--] [DIR | FILE...]\n";

constexpr std::string_view kHelp =
    "usage: fitcheck [--verbose] [--json] [--] [DIR | FILE...]\n"
    "\n"
    "Reads fit-result files exactly as xprates does and says what it read: for\n"
    "each file the six values (the float xprates stores, in the shortest text\n"
    "that reads back to it), the line and column of each value's text, the\n"
    "places xprates uses (the reference count and the yield of an MC file, the\n"
    "yield of a data file) and the source of each copy of a repeat count.\n"
    "A DIR, or no operand (the current folder), checks its eighteen files in\n"
    "xprates' order; a FILE named like one of them is checked in that role.\n"
    "\n"
    "Diagnostics, as FILE:LINE:COL: SEVERITY: MESSAGE (COL counts bytes):\n"
    "  error    what makes xprates fail, with its failure text:\n"
    "           a missing or unreadable file    open: No such file or directory\n"
    "           a place left empty              1,,3 4 5 6 -> list in: missing value\n"
    "           text that is no value           1 2 x 4 5 6 -> invalid number: ...\n"
    "           a carriage return inside the six values (CR LF line ends)\n"
    "           the file ends before the sixth value -> list in: end of file\n"
    "  warning  legal input that is likely a typo:\n"
    "           a comma between digits where the other values are separated\n"
    "           by blanks                       786220 36903,5 0.49761 ...\n"
    "           a value glued to the previous one  969433..2  1.2.3\n"
    "           a sign starting an exponent without a letter  1318.2-5  1.5-3\n"
    "           a used value that is zero, negative, inf or nan  0 1 2 3 -5 6\n"
    "  note     (only with --verbose) what is legal and usual:\n"
    "           a repeat count                  73845 3*0. 72961.3 289.6\n"
    "           text after the sixth value on its line  ... 171.4  ! comment\n"
    "           lines after it                  # fit: gaussian peak\n"
    "\n"
    "Options:\n"
    "  --verbose  also the notes\n"
    "  --json     one JSON document instead: per file its name, kind, bin,\n"
    "             values (numbers; \"inf\", \"-inf\", \"nan\"; null for an empty\n"
    "             place), places and diagnostics; valid UTF-8, each byte of\n"
    "             a name or a file that is no UTF-8 written as \\ufffd\n"
    "  -h, --help this text\n"
    "  --         the end of the options: what follows is an operand\n"
    "\n"
    "Exit status: 0 no error and no warning, 1 an error (xprates would fail),\n"
    "2 a usage error or output that could not be written, 3 warnings only.\n";

bool write_out(std::string_view s) { return std::fwrite(s.data(), 1, s.size(), stdout) == s.size(); }

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int program_body(ProgramArguments args) {
  bool verbose = false, json = false, options = true;
  std::vector<std::string> operands;
  for (char* const arg : args) {
    const std::string_view a = arg;
    if (options && a == "--") {
      options = false;
    } else if (options && a == "--verbose") {
      verbose = true;
    } else if (options && a == "--json") {
      json = true;
    } else if (options && (a == "--help" || a == "-h")) {
      return write_out(kHelp) && std::fflush(stdout) == 0 ? fitcheck::kClean : fitcheck::kUsage;
    } else if (options && a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "fitcheck: unknown option %s\n", arg);
      std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
      return fitcheck::kUsage;
    } else {
      operands.emplace_back(a);
    }
  }
  if (operands.empty()) operands.emplace_back(".");

  std::vector<fitcheck::FileCheck> files;
  for (const std::string& operand : operands) {
    if (is_directory(operand)) {
      const std::string prefix = operand == "." ? "" : operand + (operand.back() == '/' ? "" : "/");
      for (std::size_t n = 0; n < fitfiles::kFiles; ++n) {
        const fitfiles::FileRole role = fitfiles::role_in_order(n);
        files.push_back(fitcheck::check_file(prefix + std::string(fitfiles::name_of(role)), role,
                                             fitfiles::unit_of(role.bin_index)));
      }
    } else {
      const auto role = fitcheck::role_of(operand);
      files.push_back(fitcheck::check_file(operand, role, fitfiles::unit_of(role ? role->bin_index : 0)));
    }
  }

  bool ok = true;
  if (json) {
    ok = write_out(fitcheck::render_json(files, verbose));
  } else {
    for (const fitcheck::FileCheck& f : files) ok = ok && write_out(fitcheck::render_text(f, verbose));
    ok = ok && write_out(fitcheck::render_summary(files));
  }
  if (!ok || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "fitcheck: standard output: %s\n", std::strerror(errno));
    return fitcheck::kUsage;
  }
  return fitcheck::exit_status(files);
}
