// hepmc3_loop: the referee of xpmc's reading.  A read loop over libhepmc3's
// own readers (ReaderAscii, or ReaderAsciiHepMC2 with --hepmc2) that makes
// xpmc's selection and writes the same YODA text, for xpmc's differential
// test and its benchmark.  It checks nothing that xpmc reports as an
// error: give it files that libhepmc3 reads.
//
//   hepmc3_loop [--hepmc2] --pid ID FILE
#include <HepMC3/GenEvent.h>
#include <HepMC3/GenParticle.h>
#include <HepMC3/GenVertex.h>
#include <HepMC3/ReaderAscii.h>
#include <HepMC3/ReaderAsciiHepMC2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "xpmc/histogram.hpp"
#include "xpmc/yoda.hpp"

namespace {

double magnitude(const HepMC3::FourVector& p) { return std::sqrt(p.px() * p.px() + p.py() * p.py() + p.pz() * p.pz()); }

}  // namespace

int main(int argc, char** argv) {
  bool hepmc2 = false;
  long pid = 0;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--hepmc2") hepmc2 = true;
    else if (a == "--pid" && i + 1 < argc) pid = std::labs(std::atol(argv[++i]));
    else if (!file) file = argv[i];
  }
  if (!file || pid == 0) {
    std::fprintf(stderr, "usage: hepmc3_loop [--hepmc2] --pid ID FILE\n");
    return 2;
  }
  std::unique_ptr<HepMC3::Reader> reader;
  if (hepmc2) reader = std::make_unique<HepMC3::ReaderAsciiHepMC2>(file);
  else reader = std::make_unique<HepMC3::ReaderAscii>(file);
  xpmc::Tally tally;
  HepMC3::GenEvent event;
  for (;;) {
    reader->read_event(event);
    if (reader->failed()) break;
    double beams = 0;
    for (const auto& p : event.particles()) {
      if (p->status() == 4) beams += magnitude(p->momentum());
    }
    const double p_beam = beams / 2;
    const double w = event.weights().empty() ? 1.0 : event.weights()[0];
    tally.events.fill(w);
    for (const auto& p : event.particles()) {
      if (std::labs(p->pid()) != pid || (p->status() != 1 && p->status() != 2)) continue;
      bool copied = false;
      for (const auto& c : p->children()) copied = copied || c->pid() == p->pid();
      if (!copied) tally.raw.fill(magnitude(p->momentum()) / p_beam, w);
    }
  }
  reader->close();
  const std::string text = xpmc::yoda_text(tally, pid);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
