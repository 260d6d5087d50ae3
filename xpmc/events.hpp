// The events of one file of generator output, HepMC3 or HepMC2 text, read
// for the x_p spectrum of one particle: in each event, every particle whose
// PDG id is the particle's or its antiparticle's, with status 1 or 2 and no
// child of its own id (the last copy of a hadron), never a beam (status 4),
// filled at x_p = |p| / p_beam with the event's first weight.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "xpmc/histogram.hpp"

namespace xpmc {

struct Selection {
  std::int64_t pid = 0;            // the PDG id of the particle (either sign)
  std::optional<double> sqrt_s;    // GeV: p_beam = sqrt_s / 2 in every event
};

// The momenta of an event's two beam particles in GeV, the smaller first.
struct Beams {
  double low = 0, high = 0;
};

// The first event's beams, which every later event's must match: the first
// file's scan publishes them once it has read its first event (or nothing,
// when it fails before), and the scans of the other files, which may run at
// the same time, wait for them at their own first event.
class BeamReference {
 public:
  void publish(std::optional<Beams> beams);
  std::optional<Beams> get();

 private:
  std::mutex mutex_;
  std::condition_variable published_;
  bool set_ = false;
  std::optional<Beams> beams_;
};

// What became of one file: its sums, and an error (which leaves the sums
// unused) or a warning, each a message that names the file and line.
struct FileOutcome {
  Tally tally;
  std::optional<std::string> error;
  std::optional<std::string> warning;
};

// The name a message gives an input: standard input for "-".
std::string display_name(const std::string& name);

// Reads the file NAME ("-": standard input); `first` is whether it is the
// first file of the run, whose first event's beams are the reference.
FileOutcome scan_events(const std::string& name, const Selection& selection, BeamReference& reference, bool first);

}  // namespace xpmc
