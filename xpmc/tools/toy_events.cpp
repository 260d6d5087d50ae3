// toy_events: writes toy e+e- -> Z -> hadrons events with libhepmc3's own
// writers, for xpmc's benchmark and its differential test against
// libhepmc3's reader.  Not a physics generator: the momenta are made up so
// that every x_p bin fills, and the record holds what a real generator's
// does and a reader must get right (beams, a vertex with two incoming
// particles, copies of a hadron, decays, displaced vertices, several
// weights with negative ones, event and run attributes).  The same
// arguments give the same events on every machine.
//
//   toy_events [--hepmc2] [--events N] [--seed S] [--sqrt-s E] [--mev] OUT
#include <HepMC3/GenCrossSection.h>
#include <HepMC3/GenEvent.h>
#include <HepMC3/GenParticle.h>
#include <HepMC3/GenRunInfo.h>
#include <HepMC3/GenVertex.h>
#include <HepMC3/WriterAscii.h>
#include <HepMC3/WriterAsciiHepMC2.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace HepMC3;

namespace {

// splitmix64: a fixed sequence for a seed, the same on every platform.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }
  int below(int n) { return static_cast<int>(uniform() * n); }
};

struct Species {
  int pdg;
  double mass;
  int weight;  // how often it is made, against the others
};
// Roughly the multiplicities of hadronic Z decays: pions most, a D0 in
// about one event of two.
constexpr Species kHadrons[] = {{211, 0.13957, 40}, {-211, 0.13957, 40}, {111, 0.13498, 35}, {321, 0.49368, 5},
                                {-321, 0.49368, 5}, {310, 0.49761, 4}, {2212, 0.93827, 2}, {-2212, 0.93827, 2},
                                {421, 1.86484, 1}, {-421, 1.86484, 1}, {521, 5.27934, 1}, {-521, 5.27934, 1},
                                {22, 0.0, 10}, {130, 0.49761, 4}};

const Species& pick(double u) {
  int total = 0;
  for (const Species& s : kHadrons) total += s.weight;
  int k = static_cast<int>(u * total);
  for (const Species& s : kHadrons) {
    if (k < s.weight) return s;
    k -= s.weight;
  }
  return kHadrons[0];
}

FourVector momentum(Random& r, double p, double mass) {
  const double cost = 2 * r.uniform() - 1, phi = 2 * M_PI * r.uniform();
  const double sint = std::sqrt(1 - cost * cost);
  return {p * sint * std::cos(phi), p * sint * std::sin(phi), p * cost, std::sqrt(p * p + mass * mass)};
}

GenParticlePtr particle(const FourVector& p, int pdg, int status, double mass) {
  auto out = std::make_shared<GenParticle>(p, pdg, status);
  out->set_generated_mass(mass);
  return out;
}

// Two-body decay products of `parent` (made-up momenta sharing its own).
void decay(GenEvent& event, Random& r, const GenParticlePtr& parent, int a, int b, double ma, double mb) {
  auto v = std::make_shared<GenVertex>(FourVector(r.uniform(), r.uniform(), r.uniform(), r.uniform()));
  v->add_particle_in(parent);
  const FourVector& p = parent->momentum();
  const double f = 0.2 + 0.6 * r.uniform();
  FourVector pa(p.px() * f, p.py() * f, p.pz() * f, 0), pb(p.px() * (1 - f), p.py() * (1 - f), p.pz() * (1 - f), 0);
  pa.setE(std::sqrt(pa.length2() + ma * ma));
  pb.setE(std::sqrt(pb.length2() + mb * mb));
  v->add_particle_out(particle(pa, a, 1, ma));
  v->add_particle_out(particle(pb, b, 1, mb));
  event.add_vertex(v);
  parent->set_status(2);
}

GenEvent make_event(Random& r, int number, double sqrt_s, const std::shared_ptr<GenRunInfo>& run, Units::MomentumUnit unit) {
  GenEvent event(run, unit, Units::MM);
  event.set_event_number(number);
  const double k = unit == Units::MEV ? 1000.0 : 1.0;
  const double pbeam = sqrt_s / 2 * k;
  auto em = particle({0, 0, pbeam, pbeam}, 11, 4, 0.000511 * k);
  auto ep = particle({0, 0, -pbeam, pbeam}, -11, 4, 0.000511 * k);
  auto vz = std::make_shared<GenVertex>();
  vz->add_particle_in(em);
  vz->add_particle_in(ep);
  auto z = particle({0, 0, 0, sqrt_s * k}, 23, 22, sqrt_s * k);
  vz->add_particle_out(z);
  event.add_vertex(vz);
  // Z -> q qbar, then both into one string: a vertex with two incoming.
  auto vq = std::make_shared<GenVertex>();
  vq->add_particle_in(z);
  const int flavour = 1 + r.below(5);
  auto q = particle({0, 0, pbeam, pbeam}, flavour, 23, 0);
  auto qb = particle({0, 0, -pbeam, pbeam}, -flavour, 23, 0);
  vq->add_particle_out(q);
  vq->add_particle_out(qb);
  event.add_vertex(vq);
  auto vs = std::make_shared<GenVertex>();
  vs->add_particle_in(q);
  vs->add_particle_in(qb);
  auto string = particle({0, 0, 0, sqrt_s * k}, 92, 2, sqrt_s * k);
  vs->add_particle_out(string);
  event.add_vertex(vs);
  auto vh = std::make_shared<GenVertex>();
  vh->add_particle_in(string);
  event.add_vertex(vh);
  std::vector<GenParticlePtr> hadrons;
  const int n = 10 + r.below(30);
  for (int i = 0; i < n; ++i) {
    const Species& s = pick(r.uniform());
    // x_p from a falling spectrum, now and then at or past 1.
    const double x = -std::log(1 - r.uniform()) / 7;
    auto h = particle(momentum(r, x * pbeam, s.mass * k), s.pdg, 1, s.mass * k);
    vh->add_particle_out(h);
    hadrons.push_back(h);
  }
  for (auto& h : hadrons) {
    const int id = h->pid();
    GenParticlePtr last = h;
    // A copy of the hadron (a recoil, say): only the last copy counts.
    if (r.uniform() < 0.15) {
      auto v = std::make_shared<GenVertex>();
      if (r.uniform() < 0.5) v->set_position(FourVector(0.1, 0.2, 0.3, 0.4));  // written as a V line
      v->add_particle_in(h);
      auto copy = particle(h->momentum(), id, 1, h->generated_mass());
      v->add_particle_out(copy);
      event.add_vertex(v);
      h->set_status(r.uniform() < 0.5 ? 2 : 91);
      last = copy;
    }
    const int a = std::abs(id);
    const double ka = k;
    if (a == 111) decay(event, r, last, 22, 22, 0, 0);
    else if (a == 310) decay(event, r, last, 211, -211, 0.13957 * ka, 0.13957 * ka);
    else if (a == 421) decay(event, r, last, id > 0 ? -321 : 321, id > 0 ? 211 : -211, 0.49368 * ka, 0.13957 * ka);
    else if (a == 521) decay(event, r, last, id > 0 ? -421 : 421, id > 0 ? 211 : -211, 1.86484 * ka, 0.13957 * ka);
  }
  // Decay chains made by decay() leave D0s of B decays undecayed: decay them too.
  for (std::size_t i = 0; i < event.particles().size(); ++i) {
    GenParticlePtr p = event.particles()[i];
    if (std::abs(p->pid()) == 421 && p->status() == 1 && !p->end_vertex())
      decay(event, r, p, p->pid() > 0 ? -321 : 321, p->pid() > 0 ? 211 : -211, 0.49368 * k, 0.13957 * k);
  }
  const double w = r.uniform() < 0.1 ? -0.5 * r.uniform() : 0.5 + r.uniform();
  event.weights() = {w, 1.0, 2 * w};
  event.add_attribute("signal_process_id", std::make_shared<IntAttribute>(221));
  event.add_attribute("alphaQCD", std::make_shared<DoubleAttribute>(0.118 + 0.001 * r.uniform()));
  auto xs = std::make_shared<GenCrossSection>();
  xs->set_cross_section(41.5, 0.1);
  event.set_cross_section(xs);
  return event;
}

}  // namespace

int main(int argc, char** argv) {
  bool hepmc2 = false, mev = false;
  long events = 1000;
  std::uint64_t seed = 1;
  double sqrt_s = 91.2;
  const char* out = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--hepmc2") hepmc2 = true;
    else if (a == "--mev") mev = true;
    else if (a == "--events" && i + 1 < argc) events = std::atol(argv[++i]);
    else if (a == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--sqrt-s" && i + 1 < argc) sqrt_s = std::atof(argv[++i]);
    else if (!out && a[0] != '-') out = argv[i];
    else {
      std::fprintf(stderr, "usage: toy_events [--hepmc2] [--events N] [--seed S] [--sqrt-s E] [--mev] OUT\n");
      return 2;
    }
  }
  if (!out) {
    std::fprintf(stderr, "toy_events: no output file\n");
    return 2;
  }
  auto run = std::make_shared<GenRunInfo>();
  run->set_weight_names({"nominal", "muR2", "muF2"});
  run->tools().push_back({"toy_events", "1.0", "toy e+e- events for xpmc's tests"});
  run->add_attribute("beam_energy", std::make_shared<DoubleAttribute>(sqrt_s / 2));
  Random r{seed};
  std::unique_ptr<Writer> writer;
  if (hepmc2) writer = std::make_unique<WriterAsciiHepMC2>(out, run);
  else writer = std::make_unique<WriterAscii>(out, run);
  for (long i = 0; i < events; ++i) {
    GenEvent event = make_event(r, static_cast<int>(i + 1), sqrt_s, run, mev ? Units::MEV : Units::GEV);
    writer->write_event(event);
  }
  writer->close();
  return writer->failed() ? 1 : 0;
}
