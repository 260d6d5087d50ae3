// systab as a process: its twelve lines, byte for byte, on every run,
// whatever the arguments, standard input or working folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace {

using testing_support::read_file;
using testing_support::program_command;
using testing_support::run_program;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

const std::string& golden() {
  static const std::string text = read_file(SOURCE_DIR "/tests/golden/systab.out");
  return text;
}

void expect_golden_run(const RunResult& r) {
  EXPECT_EQ(r.out, golden());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.signal, 0);
}

TEST(SystabRun, GoldenFixtureHoldsTheTwelveLines) {
  EXPECT_EQ(std::count(golden().begin(), golden().end(), '\n'), 12);
}

TEST(SystabRun, PrintsTheTableAndStops) { expect_golden_run(run_program(SYSTAB_BIN)); }

// The program reads nothing and opens no file: a foreign folder holding
// files, arguments and a standard input full of numbers change nothing, and
// the folder is left as it was.
TEST(SystabRun, IgnoresFolderArgumentsAndInput) {
  TempDir dir;
  dir.write("input.txt", "1.0 2.0 3.0\n4.0 5.0 6.0\n");
  dir.write("systab.out", "stale\n");
  RunOptions opts;
  opts.cwd = dir.path();
  // The shell gives the program a real standard input: exec "$@" < input.txt,
  // the program (through the emulator of a cross build) and its arguments.
  opts.host_program = true;
  opts.args = {"-c", "exec \"$@\" < input.txt", "sh"};
  for (const std::string& word : program_command(SYSTAB_BIN)) opts.args.push_back(word);
  opts.args.insert(opts.args.end(), {"-v", "mcfit0.dat", "--help", "6"});
  expect_golden_run(run_program("/bin/sh", opts));

  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"input.txt", "systab.out"}));
  EXPECT_EQ(read_file(dir.file("systab.out")), "stale\n");
}

}  // namespace
