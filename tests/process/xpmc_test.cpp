// xpmc as a process: one run over several files and the merge of runs over
// each give the same bytes, as -j 1 and -j N do; compressed input and
// standard input read as the plain file; every bad input ends with one line,
// its status and the earlier output untouched, no temporary file left.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace {

using testing_support::read_file;
using testing_support::run_program;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

// A HepMC3 listing of `events` made-up events with pions, their copies and
// decays, and weights of both signs: the same text for the same seed.
std::string listing(int events, unsigned seed) {
  std::string out = "HepMC::Version 3.01.02\nHepMC::Asciiv3-START_EVENT_LISTING\nW nominal\n";
  unsigned state = seed;
  auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 8; };
  for (int e = 1; e <= events; ++e) {
    const int pions = 1 + static_cast<int>(next() % 6);
    out += "E " + std::to_string(e) + " 1 " + std::to_string(2 + 2 * pions) + "\nU GEV MM\n";
    out += "W " + std::to_string(static_cast<int>(next() % 9) - 2) + ".125\n";
    out += "P 1 0 11 0 0 45.6 45.6 0.000511 4\nP 2 0 -11 0 0 -45.6 45.6 0.000511 4\nV -1 0 [1,2]\n";
    for (int i = 0; i < pions; ++i) {
      const int id = 3 + 2 * i;
      const std::string p = std::to_string(next() % 46000) + "e-3";
      out += "P " + std::to_string(id) + " -1 211 0.1 0.2 " + p + " 50 0.14 2\n";
      out += "P " + std::to_string(id + 1) + " " + std::to_string(id) + (next() % 2 ? " 211 " : " 22 ") + "0 0.1 " + p + " 50 0.14 1\n";
    }
  }
  return out + "HepMC::Asciiv3-END_EVENT_LISTING\n";
}

RunResult xpmc(const std::vector<std::string>& args, const std::string& cwd = "") {
  RunOptions o;
  o.args = args;
  o.cwd = cwd;
  return run_program(XPMC_BIN, o);
}

class XpmcRun : public testing::Test {
 protected:
  void SetUp() override {
    dir.write("a.hepmc", listing(300, 1));
    dir.write("b.hepmc", listing(200, 2));
    dir.write("c.hepmc", listing(100, 3));
  }
  std::string path(const std::string& name) const { return dir.file(name); }
  TempDir dir;
};

TEST_F(XpmcRun, OneRunAndMergesOfRunsGiveTheSameBytes) {
  const RunResult all = xpmc({"--pid", "211", "-j", "1", path("a.hepmc"), path("b.hepmc"), path("c.hepmc")});
  ASSERT_EQ(all.exit_code, 0) << all.err;
  EXPECT_EQ(all.err, "");
  EXPECT_NE(all.out.find("BEGIN YODA_HISTO1D_V2 /XPMC/xp"), std::string::npos);
  for (const char* jobs : {"2", "3", "8"}) {
    const RunResult r = xpmc({"--pid", "-211", "-j", jobs, path("a.hepmc"), path("b.hepmc"), path("c.hepmc")});
    EXPECT_EQ(r.out, all.out) << "-j " << jobs;
  }
  for (const char* name : {"a", "b", "c"}) {
    ASSERT_EQ(xpmc({"--pid", "211", "-o", path(std::string(name) + ".yoda"), path(std::string(name) + ".hepmc")}).exit_code, 0);
  }
  const RunResult merged = xpmc({"--merge", path("a.yoda"), path("b.yoda"), path("c.yoda")});
  ASSERT_EQ(merged.exit_code, 0) << merged.err;
  EXPECT_EQ(merged.out, all.out);
  // A merge of a merge goes on adding in the files' order.
  ASSERT_EQ(xpmc({"--merge", "-o", path("ab.yoda"), path("a.yoda"), path("b.yoda")}).exit_code, 0);
  EXPECT_EQ(xpmc({"--merge", path("ab.yoda"), path("c.yoda")}).out, all.out);
}

TEST_F(XpmcRun, CompressedAndStandardInputReadAsThePlainFile) {
  const RunResult plain = xpmc({"--pid", "211", path("a.hepmc")});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  RunOptions gz;
  gz.host_program = true;
  gz.args = {"-c", "gzip -c a.hepmc > a.hepmc.gz && gzip -c b.hepmc >> a.hepmc.gz && cat a.hepmc b.hepmc > ab.hepmc"};
  gz.cwd = dir.path();
  ASSERT_EQ(run_program("/bin/sh", gz).exit_code, 0);
  // Two gzip members, one after the other, as cat makes them.
  EXPECT_EQ(xpmc({"--pid", "211", path("a.hepmc.gz")}).out, xpmc({"--pid", "211", path("ab.hepmc")}).out);
  RunOptions in;
  in.host_program = true;
  in.args = {"-c", std::string("exec \"$@\" - < a.hepmc"), "sh"};
  for (const std::string& word : testing_support::program_command(XPMC_BIN)) in.args.push_back(word);
  in.args.insert(in.args.end(), {"--pid", "211"});
  in.cwd = dir.path();
  EXPECT_EQ(run_program("/bin/sh", in).out, plain.out);
}

struct Bad {
  const char* what;
  std::vector<std::string> args;  // "@" stands for the folder's path
  int status;
  std::string message;  // the one line on standard error starts so
};

TEST_F(XpmcRun, BadInputEndsWithOneLineAndTheOutputAsItWas) {
  dir.write("empty.hepmc", "");
  dir.write("bad.hepmc", listing(3, 4).replace(200, 1, "#"));
  const std::vector<Bad> cases = {
      {"a missing file", {"--pid", "211", "@/none.hepmc"}, 1, "xpmc: @/none.hepmc: cannot open: No such file or directory\n"},
      {"a folder", {"--pid", "211", "@"}, 1, "xpmc: @: is a folder, not a file of events\n"},
      {"an empty file after a good one", {"--pid", "211", "@/a.hepmc", "@/empty.hepmc"}, 1, "xpmc: @/empty.hepmc: expected the start"},
      {"a malformed line", {"--pid", "211", "@/bad.hepmc"}, 1, "xpmc: @/bad.hepmc:"},
      {"an unknown option", {"--pdg", "211", "@/a.hepmc"}, 2, "xpmc: unknown option --pdg\nusage: xpmc"},
      {"no particle", {"@/a.hepmc"}, 2, "xpmc: --pid is needed"},
      {"a PDG id of 0", {"--pid", "0", "@/a.hepmc"}, 2, "xpmc: --pid takes a PDG id"},
      {"no file", {"--pid", "211"}, 2, "xpmc: no file of events\n"},
      {"standard input twice", {"--pid", "211", "-", "-"}, 2, "xpmc: standard input (-) can be read once\n"},
      {"a merge of events", {"--merge", "@/a.hepmc"}, 1, "xpmc: @/a.hepmc:1: expected a BEGIN line"},
  };
  const std::string earlier = "the earlier output\n";
  for (const Bad& c : cases) {
    dir.write("out.yoda", earlier);
    std::vector<std::string> args = {"-o", path("out.yoda")};
    for (std::string a : c.args) {
      if (a[0] == '@') a = dir.path() + a.substr(1);
      args.push_back(a);
    }
    const RunResult r = xpmc(args);
    std::string message = c.message;
    for (std::size_t at; (at = message.find('@')) != std::string::npos;) message.replace(at, 1, dir.path());
    EXPECT_EQ(r.exit_code, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(r.err.substr(0, message.size()), message) << c.what;
    EXPECT_EQ(c.status == 2 ? 3 : 1, std::count(r.err.begin(), r.err.end(), '\n')) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(read_file(path("out.yoda")), earlier) << c.what;
  }
  // Nothing but the test's own files: no temporary file left.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
}

TEST_F(XpmcRun, AFileCutWithinAnEventCountsTheWholeEventsBefore) {
  const std::string whole = listing(50, 5);
  const std::size_t cut = whole.rfind("\nE ") + 40;  // within the last event's lines
  dir.write("cut.hepmc", whole.substr(0, cut));
  const RunResult r = xpmc({"--pid", "211", path("cut.hepmc")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("warning: the file ends within the event of line"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the 49 whole events before it are"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\n# sumW\t sumW2\t numEntries\n"), std::string::npos);
  EXPECT_NE(r.out.find("\t49\nEND YODA_COUNTER_V2"), std::string::npos) << r.out;
}

// SIGTERM while xpmc waits for more events on standard input: one line,
// status 128 + 15, the earlier output as it was, nothing else left.
TEST_F(XpmcRun, ASignalLeavesTheOutputAsItWas) {
  SKIP_UNDER_EMULATOR("the test waits for the process to block in read(2)");
  dir.write("out.yoda", "earlier\n");
  RunOptions o;
  o.host_program = true;
  o.cwd = dir.path();
  // A writer that stops within its listing for a while: xpmc waits in
  // read(2).
  o.args = {"-c", "mkfifo p; (head -c 5000 a.hepmc; sleep 5) > p 2>/dev/null & exec \"$@\" < p", "sh"};
  o.args.push_back(XPMC_BIN);
  o.args.insert(o.args.end(), {"--pid", "211", "-o", "out.yoda", "-"});
  o.while_running = [](int pid) {
    testing_support::wait_blocked_in(pid, SYS_read);
    ::kill(pid, SIGTERM);
  };
  const RunResult r = run_program("/bin/sh", o);
  EXPECT_EQ(r.exit_code, 128 + SIGTERM);
  EXPECT_EQ(r.err, "xpmc: stopped by SIGTERM: out.yoda is as it was\n");
  EXPECT_EQ(read_file(path("out.yoda")), "earlier\n");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
}

}  // namespace
