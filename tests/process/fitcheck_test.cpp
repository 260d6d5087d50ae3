// fitcheck as a process: the example set, what it says of files xprates
// refuses (xprates' own failure text, from xprates run on the same files),
// its exit statuses and its usage.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>
#include <string>
#include <string_view>

#include "support/process.hpp"

namespace {

using testing_support::read_file;
using testing_support::run_program;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

const std::string kExamples = std::string(SOURCE_DIR) + "/examples";

struct ExampleFits {
  TempDir dir;
  ExampleFits() {
    for (const auto& e : std::filesystem::directory_iterator(kExamples))
      if (e.path().extension() == ".dat") std::filesystem::copy_file(e.path(), dir.file(e.path().filename().string()));
  }
  RunResult run(const char* program, std::vector<std::string> args = {}) const {
    RunOptions opts;
    opts.cwd = dir.path();
    opts.args = std::move(args);
    return run_program(program, opts);
  }
};

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

RunResult run_with(std::vector<std::string> args) {
  RunOptions opts;
  opts.args = std::move(args);
  return run_program(FITCHECK_BIN, opts);
}

TEST(FitcheckRun, ExamplesAreClean) {
  RunOptions opts;
  opts.cwd = kExamples;
  // By default the diagnostics and the summary: here, the summary alone.
  const RunResult r = run_program(FITCHECK_BIN, opts);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "fitcheck: 18 of 18 files read, 0 errors, 0 warnings\n");

  // --list: the values and their positions.
  opts.args = {"--list"};
  const RunResult l = run_program(FITCHECK_BIN, opts);
  EXPECT_EQ(l.exit_code, 0);
  EXPECT_NE(l.out.find("mcfit8.dat: MC fit of bin 9\n  1  73845          1:1     used: reference count\n"
                       "  2  0              1:9     copy 1 of 3*0. at 1:7\n"),
            std::string::npos)
      << l.out;
  EXPECT_TRUE(l.out.ends_with("\nfitcheck: 18 of 18 files read, 0 errors, 0 warnings\n")) << l.out;

  // A folder named: the same, its files named by their path.
  const RunResult d = run_with({kExamples, "--verbose"});
  EXPECT_EQ(d.exit_code, 0);
  EXPECT_NE(d.out.find(kExamples + "/mcfit4.dat:1:49: note: text after the sixth value on its line is not read "
                                   "[-Wtext-after]\n"),
            std::string::npos)
      << d.out;
}

// Each file that makes xprates fail is an error with xprates' failure
// text, at its place; fitcheck goes on with the other files and ends with
// status 1.
TEST(FitcheckRun, ErrorsCarryXpratesFailureText) {
  struct Case {
    const char* what;
    const char* file;
    const char* content;  // null: the file is missing
    const char* where;    // what follows the name before " error: "
  };
  const Case cases[] = {
      {"missing file", "mcfit3.dat", nullptr, ":"},
      {"CR LF line ends", "dafit5.dat", "301872\r\n12010.3\r\n0.49770\r\n0.00660\r\n279604.1\r\n629.8\r\n", ":1:7:"},
      {"empty place", "mcfit4.dat", "503684,,0.49770,0.00618,498127.4,781.9\n", ":1:8:"},
      {"five numbers", "dafit5.dat", "301872 12010.3 0.49770 0.00660 279604.1\n", ":2:1:"},
      {"header line", "dafit3.dat", "ref bkg mean sigma yield error\n1 2 3 4 5 6\n", ":1:1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ExampleFits fits;
    if (c.content == nullptr)
      std::filesystem::remove(fits.dir.file(c.file));
    else
      fits.dir.write(c.file, c.content);
    const RunResult x = fits.run(XPRATES_BIN);
    ASSERT_EQ(x.exit_code, 1);
    const RunResult r = fits.run(FITCHECK_BIN);
    EXPECT_EQ(r.exit_code, 1);
    const std::string line = std::string(c.file) + c.where + " error: " + first_line(x.err);
    EXPECT_NE(("\n" + r.out).find("\n" + line), std::string::npos) << line << "\n" << r.out;
    EXPECT_TRUE(r.out.ends_with(" files read, 1 error, 0 warnings\n")) << r.out;
  }
}

TEST(FitcheckRun, Statuses) {
  const ExampleFits fits;
  fits.dir.write("dafit1.dat", "786220 36903,5 0.49761 0.00648 749880.6 1051.7\n");
  const RunResult w = fits.run(FITCHECK_BIN);
  EXPECT_EQ(w.exit_code, 3);
  EXPECT_EQ(w.out.rfind("dafit1.dat:1:13: warning: comma between digits", 0), 0u) << w.out;
  EXPECT_NE(w.out.find("; the yield xprates uses is now 0.00648; the other data files' yields are 2e4 to 9.7e5"
                       " [-Wdecimal-comma]\n"),
            std::string::npos)
      << w.out;
  // The one warning of the typo: the decimal comma explains the number
  // after the sixth value.
  EXPECT_TRUE(w.out.ends_with("\nfitcheck: 18 of 18 files read, 0 errors, 1 warning\n")) << w.out;

  // -Wno-ID silences one diagnostic for the run, and the summary counts
  // them; an error cannot be.
  const RunResult quiet = fits.run(FITCHECK_BIN, {"-Wno-decimal-comma"});
  EXPECT_EQ(quiet.exit_code, 0) << quiet.out;
  EXPECT_EQ(quiet.out, "fitcheck: 18 of 18 files read, 0 errors, 0 warnings (1 silenced by -Wno-)\n");
  for (const char* bad : {"-Wno-open-failed", "-Wno-frobnicate"}) {
    const RunResult r = fits.run(FITCHECK_BIN, {bad});
    EXPECT_EQ(r.exit_code, 2) << bad;
    EXPECT_EQ(r.out, "");
  }

  // Named files: only those; one that is not there is an error.
  const RunResult named = fits.run(FITCHECK_BIN, {"mcfit0.dat", "nothere.dat"});
  EXPECT_EQ(named.exit_code, 1);
  EXPECT_EQ(named.out.find("mcfit1.dat"), std::string::npos);
  EXPECT_NE(named.out.find("nothere.dat: error: open: No such file or directory [open-failed]\n"), std::string::npos)
      << named.out;

  const RunResult json = fits.run(FITCHECK_BIN, {"--json", "dafit1.dat"});
  EXPECT_EQ(json.exit_code, 3);
  EXPECT_EQ(json.out.rfind("{\"files\": [", 0), 0u) << json.out;
  EXPECT_NE(json.out.find("\"values\": [786220, 36903, 5, 0.49761, 0.00648, 749880.6]"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("{\"id\": \"decimal-comma\", \"line\": 1, \"column\": 13, \"severity\": \"warning\""),
            std::string::npos)
      << json.out;

  const RunResult usage = fits.run(FITCHECK_BIN, {"--frobnicate"});
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_EQ(usage.out, "");
  EXPECT_NE(usage.err.find("usage: fitcheck [--list] [--verbose] [--json] [-Wno-ID...] [--] [DIR | FILE...]"),
            std::string::npos);

  const RunResult version = run_with({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("fitcheck ", 0), 0u);
  EXPECT_TRUE(version.out.size() > 10 && std::isdigit(static_cast<unsigned char>(version.out[9]))) << version.out;
}

// A FIFO in place of a fit file is named as such at once: no open that
// waits for a writer.
TEST(FitcheckRun, FifoIsNamedWithoutWaiting) {
  const ExampleFits fits;
  std::filesystem::remove(fits.dir.file("mcfit2.dat"));
  ASSERT_EQ(::mkfifo(fits.dir.file("mcfit2.dat").c_str(), 0600), 0);
  RunOptions opts;
  opts.cwd = fits.dir.path();
  bool killed = false;
  opts.while_running = [&killed](int pid) {
    // Still running after 20 s: it waits for a writer.
    for (int n = 0; n < 400; ++n) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      if (!std::getline(stat, line) || line.find(") Z ") != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    killed = ::kill(pid, SIGKILL) == 0;
  };
  const RunResult r = run_program(FITCHECK_BIN, opts);
  EXPECT_FALSE(killed);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("mcfit2.dat: error: a FIFO, not a file: xprates' open would wait for a writer [not-a-file]\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(r.out.ends_with("fitcheck: 17 of 18 files read, 1 error, 0 warnings\n")) << r.out;
}

// --help lists every diagnostic of the table (id and help), and the manual
// page describes each id it lists.
TEST(FitcheckRun, HelpAndManualNameEveryDiagnostic) {
  const RunResult r = run_with({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  const std::size_t from = r.out.find("Diagnostics");
  const std::size_t to = r.out.find("\nOptions:");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  std::istringstream list(r.out.substr(from, to - from));
  std::vector<std::string> ids;
  for (std::string line; std::getline(list, line);) {
    if (!line.starts_with("    ")) continue;
    ids.push_back(line.substr(4, line.find(' ', 4) - 4));
  }
  EXPECT_FALSE(ids.empty()) << r.out;
  const std::string man = read_file(std::string(SOURCE_DIR) + "/man/fitcheck.1");
  for (const std::string& id : ids)
    EXPECT_NE(man.find(".It Sy " + id + "\n"), std::string::npos) << "fitcheck.1 does not describe " << id;
  for (const char* text : {"open: No such file or directory", "list in: missing value", "invalid number",
                           "carriage return", "end of file", "36903,5", "969433..2", "1318.2-5", "2*5",
                           "zero, negative, inf or nan", "8930423", "3*0.", "! comment", "Exit status", "-Wno-ID", "--version"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

}  // namespace
