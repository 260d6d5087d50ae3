// xpmc's reading of event listings: which particles count, where x_p falls,
// and what each fault of a file says, as a table of small listings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "xpmc/events.hpp"
#include "xpmc/run.hpp"
#include "xpmc/yoda.hpp"

namespace {

const std::string kHead3 = "HepMC::Version 3.01.02\nHepMC::Asciiv3-START_EVENT_LISTING\nW nominal\n";
// Without this line a listing counts as cut: its last event would not be tallied and the outcome
// would carry a warning.
const std::string kEnd3 = "HepMC::Asciiv3-END_EVENT_LISTING\n";
// Two beams of 45 GeV; the particles of a case follow, ids from 3.
std::string event3(int number, int particles, const std::string& body, const std::string& weight = "1.0", double beam = 45) {
  // std::to_string writes six decimals, so 45 goes into the listing as 45.000000, yet the beam
  // fault expects 45 and 45.001, since the scanner formats the parsed numbers afresh.
  const std::string b = std::to_string(beam);
  return "E " + std::to_string(number) + " 1 " + std::to_string(particles + 2) + "\nU GEV MM\nW " + weight + " 2.0\n" +
         "A 0 signal_process_id 221\n" + "P 1 0 11 0 0 " + b + " " + b + " 0.000511 4\n" + "P 2 0 -11 0 0 -" + b + " " + b +
         " 0.000511 4\n" + "V -1 0 [1,2]\n" + body;
}

// Writes the text to a file of its own and leaves its removal to the caller. Binary mode keeps the
// CRLF case as it is written, and the stream is a temporary that closes at the end of its
// statement, so the text is on disk before the path is returned.
std::filesystem::path write_temp(const std::string& text) {
  static int n = 0;
  // The process id separates test processes that run at the same time, and the counter separates
  // the calls within one process.
  const auto path = std::filesystem::temp_directory_path() / ("xpmc_events_test_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Scans the text as if it were the first file of a run. Passing true matters: a scan that is not
// first waits for another one to publish its beams, and here no other exists. The reference is new
// in each call because it keeps only the first beams it is given.
xpmc::FileOutcome scan(const std::string& text, std::int64_t pid = 211, std::optional<double> sqrt_s = {}) {
  const auto path = write_temp(text);
  xpmc::BeamReference reference;
  xpmc::FileOutcome o = xpmc::scan_events(path.string(), {pid, sqrt_s}, reference, true);
  std::filesystem::remove(path);
  return o;
}

// The bin of each entry: how many entries each of the nine bins and the
// flows hold.
std::vector<double> entries(const xpmc::Histogram& h) {
  // The underflow comes first, so bin i of the histogram stands at index i + 1 of the result: an
  // entry at x_p = 0.1, which is bins[4], shows up at index 5.
  std::vector<double> out{h.underflow.entries};
  for (const auto& b : h.bins) out.push_back(b.entries);
  out.push_back(h.overflow.entries);
  return out;
}

// A listing that must be read without error or warning, with the tally it must give for particle
// id 211 and its antiparticle. Where a listing gives several weights for an event, only the first
// is expected to count.
struct Counted {
  const char* what;
  std::string listing;
  std::vector<double> entries;  // underflow, the nine bins, overflow
  // The sum over all events of the listing, those without a selected particle included: weights
  // 0.5 and -0.25 give 0.25 although only the second event has a pion.
  double events_sumw;
};

// x_p = |p| / 45: 4.5 GeV is 0.1 (the lower edge of bin 5), 9 GeV is 0.2.
const std::vector<Counted> kCounted = {
    {"a pion and an antipion, each in its bin, the lower edge in the bin above",
     kHead3 + event3(1, 2, "P 3 -1 211 0 0 4.5 4.6 0.14 1\nP 4 -1 -211 3 0 0 3.1 0.14 1\n") + kEnd3,
     {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0}, 1},
    {"the last copy counts: a copy from the particle itself, then from a vertex it enters",
     kHead3 + event3(1, 3, "P 3 -1 211 0 0 4.5 4.6 0.14 2\nP 4 3 211 0 0 4.5 4.6 0.14 2\nV -2 0 [4] @ 1 2 3 4\nP 5 -2 211 0 0 9 9.1 0.14 1\n") + kEnd3,
     {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, 1},
    {"a child of the other sign is no copy (a decay), other statuses and other ids do not count",
     kHead3 + event3(1, 4, "P 3 -1 211 0 0 4.5 4.6 0.14 2\nP 4 3 -211 0 0 9 9.1 0.14 1\nP 5 -1 211 0 0 9 9.1 0.14 91\nP 6 -1 321 0 0 9 9.1 0.49 1\n") + kEnd3,
     {0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0}, 1},
    {"a vertex with two incoming particles: a copy of either",
     kHead3 + event3(1, 3, "P 3 -1 211 0 0 4.5 4.6 0.14 2\nP 4 -1 22 0 0 1 1 0 1\nV -3 0 [3,4]\nP 5 -3 211 0 0 45 45.1 0.14 1\n") + kEnd3,
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 1},
    {"events without a candidate count in the weights, a negative weight fills negatively",
     kHead3 + event3(1, 1, "P 3 -1 22 0 0 4.5 4.5 0 1\n", "0.5") + event3(2, 1, "P 3 -1 211 0 0 0.1 0.2 0.14 1\n", "-0.25") + kEnd3,
     {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.25},
    {"HepMC2: orphans, outgoing particles and end vertices",
     "HepMC::Version 2.06.09\nHepMC::IO_GenEvent-START_EVENT_LISTING\n"
     "E 1 0 0 0.118 0.0078 221 0 3 1 2 0 2 1.0 2.0\nU GEV MM\n"
     "V -1 0 0 0 0 0 2 2 0\n"
     "P 1 11 0 0 45 45 0.000511 4 0 0 -1 0\nP 2 -11 0 0 -45 45 0.000511 4 0 0 -1 0\n"
     "P 3 211 0 0 4.5 4.6 0.14 2 0 0 -2 0\nP 4 -211 0 0 9 9.1 0.14 1 0 0 0 0\n"
     "V -2 0 0 0 0 0 0 1 0\nP 5 211 0 0 9 9.1 0.14 2 0 0 -3 0\n"
     "V -3 0 0 0 0 0 0 1 0\nP 6 22 0 0 9 9 0 1 0 0 0 0\n"
     "HepMC::IO_GenEvent-END_EVENT_LISTING\n",
     {0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}, 1},
    {"units in MeV: x_p is a ratio",
     kHead3 + "E 1 1 3\nU MEV MM\nW 1\nP 1 0 11 0 0 45000 45000 0.511 4\nP 2 0 -11 0 0 -45000 45000 0.511 4\nP 3 1 211 0 0 4500 4600 140 1\n" + kEnd3,
     {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, 1},
    {"two listings one after the other, blank lines and CRLF line ends",
     kHead3 + event3(1, 1, "P 3 -1 211 0 0 4.5 4.6 0.14 1\r\n") + kEnd3 + "\n" + kHead3 + event3(2, 1, "P 3 -1 211 0 0 4.5 4.6 0.14 1\n") + kEnd3,
     {0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0}, 2},
};

class CountedTest : public testing::TestWithParam<Counted> {};

// Runs each listing with the beams it contains, since no sqrt(s) is given. The error is asserted
// first because a failed scan leaves the tally empty, and the comparisons after it would only hide
// the message.
TEST_P(CountedTest, FillsTheBinsAndWeights) {
  const Counted& c = GetParam();
  const xpmc::FileOutcome o = scan(c.listing);
  ASSERT_FALSE(o.error) << *o.error;
  EXPECT_FALSE(o.warning) << *o.warning;
  // Entries count fills and not weights, so the pion in the event of weight -0.25 still gives 1
  // here. All the numbers compared are exact in binary, which is why plain equality is enough.
  EXPECT_EQ(entries(o.tally.raw), c.entries);
  EXPECT_EQ(o.tally.events.sumw, c.events_sumw);
}

INSTANTIATE_TEST_SUITE_P(Listings, CountedTest, testing::ValuesIn(kCounted));

// A given sqrt(s) must make beam particles unnecessary and must set the scale of x_p. With 45 GeV
// beams the same pion would be at 0.1, in bins[4]; with 45.6 GeV it is at about 0.0987, in
// bins[3].
TEST(XpmcEvents, SqrtSReplacesTheBeamsInEveryEvent) {
  // No beams at all, and x_p = 4.5 / (91.2 / 2).
  const std::string listing = kHead3 + "E 1 0 1\nU GEV MM\nP 1 0 211 0 0 4.5 4.6 0.14 1\n" + kEnd3;
  const xpmc::FileOutcome o = scan(listing, 211, 91.2);
  ASSERT_FALSE(o.error) << *o.error;
  EXPECT_EQ(o.tally.raw.bins[3].entries, 1);
  // The expected value repeats the scanner's own steps, halving first and then dividing, so the
  // two doubles can be compared exactly. The listing has no W line within the event, so the weight
  // is the default 1 and drops out of the sum.
  EXPECT_EQ(o.tally.raw.bins[3].sumwx, 4.5 / (91.2 / 2));
}

// A listing that must be refused, or read with a warning, and the text that has to appear in what
// the scan says.
struct Fault {
  const char* what;
  std::string listing;
  std::string message;  // what the outcome's error (or warning) says after the file's name
  // True where the whole events still count: the text is then looked for in the warning, the error
  // must be absent, and exactly one event must have been tallied.
  bool warning = false;
};

const std::vector<Fault> kFaults = {
    {"an empty file", "", ": expected the start of a HepMC event listing, found the end of the file"},
    {"a listing without events", kHead3 + kEnd3, ":4: no event in the file"},
    {"another format", "<LesHouchesEvents version=\"3.0\">\n", ":1: expected the start of a HepMC event listing"},
    {"an unknown record line", kHead3 + event3(1, 0, "Q 1 2\n") + kEnd3, ":11: expected a HepMC3 record line (E, U, W, A, T, C, V or P), found 'Q'"},
    {"a letter glued to its field", kHead3 + event3(1, 0, "P3 -1 211 0 0 1 1 0 1\n") + kEnd3, ":11: expected a record line (a letter and a blank) or the end of the listing, found 'P3'"},
    {"a selected particle's momentum that is no number", kHead3 + event3(1, 1, "P 3 -1 211 0 x 4.5 4.6 0.14 1\n") + kEnd3,
     ":11: expected the particle's py (a finite number), found 'x'"},
    {"a momentum that is not finite", kHead3 + event3(1, 1, "P 3 -1 211 0 0 inf 4.6 0.14 1\n") + kEnd3,
     ":11: expected the particle's pz (a finite number), found 'inf'"},
    {"a particle line cut short", kHead3 + event3(1, 1, "P 3 -1 211\n") + kEnd3,
     ":11: expected the particle's momentum, energy, mass and status, found the end of the line"},
    {"a field missing from a selected particle", kHead3 + event3(1, 1, "P 3 -1 211 0 0 4.5 0.14 1\n") + kEnd3,
     ":11: expected the particle's energy and mass, two fields between its momentum and its status"},
    {"a status that is no integer", kHead3 + event3(1, 1, "P 3 -1 22 0 0 4.5 4.6 0.14 1.0\n") + kEnd3,
     ":11: expected the particle's status (an integer) at the end of the line, found '1.0'"},
    {"a PDG id that is no integer", kHead3 + event3(1, 1, "P 3 -1 2x1 0 0 4.5 4.6 0.14 1\n") + kEnd3,
     ":11: expected the particle's PDG id (an integer), found '2x1'"},
    {"fewer particles than the event announces", kHead3 + event3(1, 2, "P 3 -1 211 0 0 4.5 4.6 0.14 1\n") + kEnd3,
     ":4: the event announces 4 particles and 3 follow"},
    {"a vertex list without its end", kHead3 + event3(1, 0, "V -2 0 [1,2\n") + kEnd3,
     ":11: expected ',' or ']' in the vertex's incoming particles, found the end of the line"},
    {"an event without beams", kHead3 + "E 1 0 1\nU GEV MM\nP 1 0 211 0 0 4.5 4.6 0.14 1\n" + kEnd3,
     ":4: the event has 0 beam particles (status 4), not two"},
    {"an event whose beams differ from the first event's",
     kHead3 + event3(1, 0, "") + event3(2, 0, "", "1.0", 45.001) + kEnd3,
     ":11: the event's beam momenta, 45.001 and 45.001 GeV, differ from the first event's, 45 and 45 GeV (give --sqrt-s to take every event's beams as --sqrt-s says)"},
    {"HepMC2: a particle that no vertex announces",
     "HepMC::IO_GenEvent-START_EVENT_LISTING\nE 1 0 0 0.118 0.0078 221 0 1 1 2 0 0\nP 1 11 0 0 45 45 0.000511 4 0 0 -1 0\n",
     ":3: a particle line that no vertex line announces"},
    {"HepMC2: a vertex with fewer particles than it announces",
     "HepMC::IO_GenEvent-START_EVENT_LISTING\nE 1 0 0 0.118 0.0078 221 0 1 1 2 0 0\nV -1 0 0 0 0 0 2 1 0\n"
     "P 1 11 0 0 45 45 0.000511 4 0 0 -1 0\nP 2 -11 0 0 -45 45 0.000511 4 0 0 -1 0\nHepMC::IO_GenEvent-END_EVENT_LISTING\n",
     ":6: the vertex of line 3 announces 1 more particles than follow it"},
    // A generator job stopped mid-write: the whole events before count.
    {"a file that ends within an event", kHead3 + event3(1, 0, "") + event3(2, 1, "P 3 -1 211 0 0 4.5 4.6 0.14 1\n"),
     ":18: warning: the file ends within the event of line 11, which is not counted; the 1 whole events before it are", true},
    {"a file that ends within a line", kHead3 + event3(1, 0, "") + event3(2, 1, "P 3 -1 211 0 0 4.5 4.6 0.1"),
     ":18: warning: the file ends within the event of line 11, which is not counted; the 1 whole events before it are", true},
    {"a file cut within its first event", kHead3 + event3(1, 1, "P 3 -1 211 0 0 4.5"), ":11: no event in the file"},
};

class FaultTest : public testing::TestWithParam<Fault> {};

// Looks for the message anywhere in the text, because the text begins with the name of a temporary
// file that differs from run to run.
TEST_P(FaultTest, SaysWhereAndWhat) {
  const Fault& f = GetParam();
  const xpmc::FileOutcome o = scan(f.listing);
  const std::optional<std::string>& said = f.warning ? o.warning : o.error;
  // When a warning was expected and the scan failed instead, the error is printed, since the
  // missing warning alone would not say why.
  ASSERT_TRUE(said) << f.what << (o.error ? ": error " + *o.error : std::string());
  EXPECT_NE(said->find(f.message), std::string::npos) << *said;
  if (f.warning) {
    EXPECT_FALSE(o.error) << *o.error;
    EXPECT_EQ(o.tally.events.events, 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Listings, FaultTest, testing::ValuesIn(kFaults));

// The YODA text reads back to the same sums, whatever they are.
TEST(XpmcYoda, ReadsBackExactly) {
  // The values are picked to be hard to write as decimals: the double next above 3, a very small
  // one, and a third that has no finite expansion. Text with too few digits would not read back
  // equal.
  xpmc::Tally t;
  t.events = {3.0000000000000004, 1e-300, 12345678901234};
  // Just below the edge 0.005, so it belongs to the first bin; rounded to 0.005 it would belong to
  // the second. The last fill below, at 1.5, lies above the top edge and goes to the overflow.
  t.raw.fill(0.0049999999999999992, 0.1);
  t.raw.fill(0.3, -1.0 / 3);
  t.raw.fill(1.5, 7e22);
  // An id other than the usual 211, so that the check on back.pid shows that the id comes from the
  // text.
  const auto path = write_temp(xpmc::yoda_text(t, 421));
  const xpmc::ReadOutput back = xpmc::read_yoda_output(path.string());
  std::filesystem::remove(path);
  EXPECT_EQ(back.pid, 421);
  EXPECT_TRUE(back.tally == t);
}

// Starts from a valid output and spoils one place of it per case, so each refusal can only be due
// to that one change.
TEST(XpmcYoda, RefusesOtherBinsAndMissingObjects) {
  xpmc::Tally t;
  t.events.fill(1);
  std::string text = xpmc::yoda_text(t, 211);
  // Each case replaces the first occurrence of from by to; message is the end of the expected
  // error, after the name of the temporary file.
  const struct {
    std::string from, to, message;
  } cases[] = {
      {"\n0.005\t0.025\t", "\n0.005\t0.02\t", ":15: expected the bin from 0.005 to 0.025 (the analysis' bins)"},
      {"BEGIN YODA_COUNTER_V2 /_EVTCOUNT", "BEGIN YODA_COUNTER_V2 /_OTHER", ": no /_EVTCOUNT: not an output of xpmc"},
      {"XpmcParticle: 211\n", "", ": /RAW/XPMC/xp does not name its particle (XpmcParticle)"},
  };
  for (const auto& c : cases) {
    std::string changed = text;
    // If yoda_text no longer wrote the searched text, find would return npos and replace would
    // throw std::out_of_range, so a case cannot pass without its change.
    changed.replace(changed.find(c.from), c.from.size(), c.to);
    const auto path = write_temp(changed);
    std::int64_t pid = 0;
    const xpmc::RunResult r = xpmc::merge_outputs({path.string()}, pid);
    std::filesystem::remove(path);
    // Guards the subtraction in the next check: with an error shorter than the message the
    // unsigned difference would wrap round and substr would throw.
    ASSERT_GE(r.error.size(), c.message.size()) << r.error;
    EXPECT_EQ(r.error.substr(r.error.size() - c.message.size()), c.message) << r.error;
  }
}

}  // namespace
