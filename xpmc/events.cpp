/*
 * Reads HepMC2 and HepMC3 text listings and tallies the event weights and the x_p of one particle
 * id and its antiparticle. scan_events runs one Scanner per file and turns its InputError into the
 * outcome's text. Scanner::run passes each line to the handler for its record letter; the handlers
 * collect the beams, candidates and vertices of the current event, and finish_event checks them
 * and fills the tally. An event is finished only by the next E line or the listing's end line, so
 * a cut event is not tallied. Scans share a BeamReference, and the others may block on it until
 * the first file's scan has published.
 */
#include "xpmc/events.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "xpmc/lines.hpp"
#include "xpmc/numbers.hpp"

namespace xpmc {

// The first call decides and later ones change nothing. An empty value counts as published too: it
// wakes the waiting scans and tells them that there is nothing to compare with.
void BeamReference::publish(std::optional<Beams> beams) {
  {
    // The lock ends with this block, before the waiting threads are notified, so that they do not
    // wake only to wait for the mutex.
    std::lock_guard lock(mutex_);
    if (set_) return;
    set_ = true;
    beams_ = beams;
  }
  published_.notify_all();
}

// Blocks until publish has been called once. The predicate covers both a value published before
// the wait and a spurious wakeup.
std::optional<Beams> BeamReference::get() {
  std::unique_lock lock(mutex_);
  published_.wait(lock, [this] { return set_; });
  return beams_;
}

// Only for messages: the Scanner is still given the name "-" itself.
std::string display_name(const std::string& name) { return name == "-" ? "standard input" : name; }

namespace {

constexpr std::string_view kStart3 = "HepMC::Asciiv3-START_EVENT_LISTING";
constexpr std::string_view kEnd3 = "HepMC::Asciiv3-END_EVENT_LISTING";
constexpr std::string_view kStart2 = "HepMC::IO_GenEvent-START_EVENT_LISTING";
constexpr std::string_view kEnd2 = "HepMC::IO_GenEvent-END_EVENT_LISTING";
// Compared as a prefix, because the version number follows it on the line; the four marks above
// must match a whole line.
constexpr std::string_view kVersion = "HepMC::Version";

// A particle of the selected id, with what decides whether it counts.
struct Candidate {
  std::int64_t id;    // HepMC3: its id; HepMC2: its barcode
  std::int64_t prod;  // HepMC3: the parent field; HepMC2: the barcode of its production vertex (0: none)
  std::int64_t end;   // HepMC2: the barcode of its end vertex (0: none)
  std::int64_t pdg;
  std::int64_t status;
  // In the event's own momentum unit. finish_event divides by a beam momentum in the same unit, so
  // these are not converted.
  double px, py, pz;
  bool has_copy = false;  // a child of its own id
};

// A HepMC3 vertex line: the ids of its incoming particles, ids_[begin, end).
struct Vertex {
  std::int64_t id;
  // Indexes into incoming_ and not pointers, since that vector may move its storage while later
  // vertex lines append to it.
  std::uint32_t begin, end;
};

double magnitude(double px, double py, double pz) { return std::sqrt(px * px + py * py + pz * pz); }

// Reads one file in one call of run. It keeps the selection and the beam reference by reference,
// so both must outlive it.
class Scanner {
 public:
  Scanner(const std::string& name, const Selection& selection, BeamReference& reference, bool first)
      : in_(name), selection_(selection), reference_(reference), first_(first) {}

  void run();

  Tally tally;
  // Set when the input was cut short but whole events may still count; faults are thrown instead.
  std::optional<InputError> warning;

 private:
  enum class Form { none, v3, v2 };

  // Blames the line just read. Faults that concern an event as a whole throw InputError
  // themselves, with the number of its E line.
  [[noreturn]] void fail(const std::string& what) const { throw InputError(in_.number(), what); }
  static std::string found(const char* p, const char* e) { return found(std::string_view(p, static_cast<std::size_t>(e - p))); }
  static std::string found(std::string_view text) {
    // Keeps only the first field for the message. If nothing is left, the line ended where a field
    // was due; a field longer than 24 bytes is cut and marked with an ellipsis.
    text = text.substr(0, text.find_first_of(" \t"));
    if (text.empty()) return "the end of the line";
    if (text.size() > 24) return "'" + std::string(text.substr(0, 24)) + "…'";
    return "'" + std::string(text) + "'";
  }
  // Kept out of line so that the building of the message is not copied into each place where
  // integer is inlined.
  [[noreturn, gnu::noinline]] void expected(const char* what, const char* kind, const char* p, const char* e) const {
    fail(std::string("expected ") + what + " (" + kind + "), found " + found(p, e));
  }
  // Reads one field and moves p past it and the blanks after it, so that successive calls walk
  // along the line. On failure p still points at the bad field, which the message then shows.
  [[gnu::always_inline]] std::int64_t integer(const char*& p, const char* e, const char* what, std::string_view stops = {}) const {
    const ScannedInt v = scan_int(p, e, stops);
    if (!v.ok) [[unlikely]] expected(what, "an integer", p, e);
    p = skip_blanks(v.end, e);
    return v.value;
  }
  double real(const char*& p, const char* e, const char* what) const {
    const ScannedReal v = scan_real(p, e);
    if (!v.ok) [[unlikely]] expected(what, "a finite number", p, e);
    p = skip_blanks(v.end, e);
    return v.value;
  }
  // Relies on integer and real having skipped the blanks after the last field; trailing blanks are
  // therefore no fault.
  void end_of_line(const char* p, const char* e, const char* after) const {
    if (p != e) fail(std::string("expected the end of the line after ") + after + ", found " + found(p, e));
  }

  void reset_event();
  void begin_event(std::string_view line);
  void finish_event();
  void units(std::string_view line);
  void particle3(std::string_view line);
  void vertex3(std::string_view line);
  void event2(std::string_view line);
  void particle2(std::string_view line);
  void vertex2(std::string_view line);
  void beam(double px, double py, double pz);
  void close_vertex2();

  LineReader in_;
  const Selection& selection_;
  BeamReference& reference_;
  bool first_;
  Form form_ = Form::none;
  bool in_listing_ = false;
  bool in_event_ = false;
  std::optional<Beams> reference_beams_;
  // Needed beside reference_beams_, which is also empty when the first file had no beams to
  // publish: this says whether the reference has been asked for at all.
  bool have_reference_ = false;

  // The event being read.
  std::uint64_t event_line_ = 0;
  double weight_ = 1;
  double to_gev_ = 1;  // its momentum unit in GeV
  // Counts all beam particles, though beam_p_ has room for two, so that an event with three can be
  // refused with its true number.
  int beams_ = 0;
  double beam_p_[2] = {0, 0};
  std::vector<Candidate> candidates_;
  std::vector<Vertex> vertices_;
  std::vector<std::int64_t> incoming_;
  std::uint64_t particles_ = 0, declared_particles_ = 0;
  std::uint64_t vertices_seen_ = 0, declared_vertices_ = 0;
  // HepMC2: the vertex whose particles follow, and how many are still to come.
  std::int64_t vertex2_ = 0;
  std::uint64_t vertex2_line_ = 0, orphans_left_ = 0, outgoing_left_ = 0;
};

// Three states steer the loop: outside a listing, in a listing before its first event, and in an
// event. form_ is set anew at each start line, so listings that follow one another in a file may
// differ in form.
void Scanner::run() {
  std::string_view line;
  while (in_.next(line)) {
    if (in_.partial()) {
      // The writer stopped within this line: the event it belongs to is cut.
      if (in_listing_) break;
      fail("the file ends within this line");
    }
    if (line.empty()) continue;
    if (!in_listing_) {
      if (line.substr(0, kVersion.size()) == kVersion) continue;
      if (line == kStart3) form_ = Form::v3;
      else if (line == kStart2) form_ = Form::v2;
      else fail("expected the start of a HepMC event listing (" + std::string(kStart3) + " or " + std::string(kStart2) + "), found " + found(line));
      in_listing_ = true;
      continue;
    }
    const char kind = line[0];
    // No record line has this shape, but the end line does: its second character is a letter. So
    // the end of the listing is recognised here, and a glued field such as "P3" is refused.
    if (line.size() < 2 || line[1] != ' ') {
      if (line == (form_ == Form::v3 ? kEnd3 : kEnd2)) {
        if (in_event_) finish_event();
        in_listing_ = false;
        continue;
      }
      fail("expected a record line (a letter and a blank) or the end of the listing, found " + found(line));
    }
    if (form_ == Form::v3) {
      switch (kind) {
        case 'P':
          if (!in_event_) fail("a particle line outside an event");
          particle3(line);
          break;
        case 'V':
          if (!in_event_) fail("a vertex line outside an event");
          vertex3(line);
          break;
        case 'E':
          // The format has no mark for the end of an event, so the next E line closes the one
          // before. This must come before begin_event, which clears the collected particles.
          if (in_event_) finish_event();
          begin_event(line);
          break;
        case 'W':
          // Within an event its weights; before the first, the weights' names.
          if (in_event_) {
            const char* p = skip_blanks(line.data() + 2, line.data() + line.size());
            weight_ = real(p, line.data() + line.size(), "the event's first weight");
          }
          break;
        case 'U':
          if (!in_event_) fail("a units line outside an event");
          units(line);
          break;
        case 'A':
        case 'T':
        case 'C':
          break;  // attributes, tools, cross-sections: nothing the spectrum needs
        default:
          fail("expected a HepMC3 record line (E, U, W, A, T, C, V or P), found " + found(line));
      }
    } else {
      switch (kind) {
        case 'P':
          if (!in_event_) fail("a particle line outside an event");
          particle2(line);
          break;
        case 'V':
          if (!in_event_) fail("a vertex line outside an event");
          vertex2(line);
          break;
        case 'E':
          if (in_event_) finish_event();
          event2(line);
          break;
        case 'U':
          if (!in_event_) fail("a units line outside an event");
          units(line);
          break;
        case 'N':
        case 'C':
        case 'H':
        case 'F':
          break;  // weight names, cross-section, heavy ion, PDF: not needed
        default:
          fail("expected a HepMC2 record line (E, N, U, C, H, F, V or P), found " + found(line));
      }
    }
  }
  // The cases go from the most to the least specific. The second one is met when the cut comes
  // before the first event of a listing, the third when the last listing is complete but the
  // compressed data is not.
  if (in_listing_ && in_event_) {
    warning.emplace(in_.number(), "the file ends within the event of line " + std::to_string(event_line_) +
                                      ", which is not counted; the " + std::to_string(tally.events.events) +
                                      " whole events before it are");
  } else if (in_listing_) {
    warning.emplace(in_.number(), "the file ends without the end line of its event listing");
  } else if (in_.compressed_cut()) {
    warning.emplace(in_.number(), "the compressed data ends early");
  }
  // Having no event is an error even if a warning was set above; the exception then wins and the
  // warning is not reported.
  if (tally.events.events == 0) {
    if (form_ == Form::none) fail("expected the start of a HepMC event listing, found the end of the file");
    fail("no event in the file");
  }
}

// Every event starts from here, after finish_event has dealt with the previous one. clear keeps
// the storage of the vectors, so later events can reuse it. A weight of 1 and GeV hold unless the
// event's lines say otherwise.
void Scanner::reset_event() {
  in_event_ = true;
  event_line_ = in_.number();
  weight_ = 1;
  to_gev_ = 1;
  beams_ = 0;
  candidates_.clear();
  vertices_.clear();
  incoming_.clear();
  particles_ = declared_particles_ = 0;
  vertices_seen_ = declared_vertices_ = 0;
  vertex2_ = 0;
  orphans_left_ = outgoing_left_ = 0;
}

// E number vertices particles [@ x y z t]
void Scanner::begin_event(std::string_view line) {
  reset_event();
  const char* p = skip_blanks(line.data() + 2, line.data() + line.size());
  const char* e = line.data() + line.size();
  integer(p, e, "the event number");
  integer(p, e, "the event's number of vertices");
  const std::int64_t n = integer(p, e, "the event's number of particles");
  // Checked before the cast, which would turn -1 into a huge unsigned count.
  if (n < 0) fail("a negative number of particles");
  declared_particles_ = static_cast<std::uint64_t>(n);
}

// E number mpi scale alpha_qcd alpha_qed process process_vertex vertices
//   beam1 beam2 nrandom [random] nweights [weights]
void Scanner::event2(std::string_view line) {
  reset_event();
  const char* p = skip_blanks(line.data() + 2, line.data() + line.size());
  const char* e = line.data() + line.size();
  integer(p, e, "the event number");
  integer(p, e, "the number of multi-parton interactions");
  real(p, e, "the event scale");
  real(p, e, "alpha_QCD");
  real(p, e, "alpha_QED");
  integer(p, e, "the signal process id");
  integer(p, e, "the signal process vertex");
  const std::int64_t nv = integer(p, e, "the event's number of vertices");
  if (nv < 0) fail("a negative number of vertices");
  declared_vertices_ = static_cast<std::uint64_t>(nv);
  integer(p, e, "the first beam's barcode");
  integer(p, e, "the second beam's barcode");
  const std::int64_t nr = integer(p, e, "the number of random states");
  if (nr < 0) fail("a negative number of random states");
  for (std::int64_t i = 0; i < nr; ++i) integer(p, e, "a random state");
  const std::int64_t nw = integer(p, e, "the number of weights");
  if (nw < 0) fail("a negative number of weights");
  for (std::int64_t i = 0; i < nw; ++i) {
    const double w = real(p, e, "a weight");
    // Only the first weight is used, but the others are still parsed, so a malformed one is a
    // fault. With no weights at all the event keeps the weight 1.
    if (i == 0) weight_ = w;
  }
  end_of_line(p, e, "the weights");
}

void Scanner::units(std::string_view line) {
  const char* p = skip_blanks(line.data() + 2, line.data() + line.size());
  const std::string_view unit(p, static_cast<std::size_t>(line.data() + line.size() - p));
  // Only the first word matters: "GEV MM" and a bare "GEV" are both accepted, and the length unit
  // is not looked at.
  if (unit.substr(0, 4) == "GEV " || unit == "GEV") to_gev_ = 1;
  else if (unit.substr(0, 4) == "MEV " || unit == "MEV") to_gev_ = 0.001;
  else fail("expected the momentum unit (GEV or MEV), found " + found(unit));
  if (particles_ > 0) fail("a units line after the event's particles");
}

void Scanner::beam(double px, double py, double pz) {
  // The test keeps a third beam from being written past the end of the array.
  if (beams_ < 2) beam_p_[beams_] = magnitude(px, py, pz);
  ++beams_;
}

// P id parent pdg px py pz e m status.  Most particles are neither of the
// selected id nor beams: for them only the PDG id and the status at the end
// of the line are read.
void Scanner::particle3(std::string_view line) {
  const char* p = skip_blanks(line.data() + 2, line.data() + line.size());
  const char* e = line.data() + line.size();
  // Kept so that the id and the parent, skipped for now, can be parsed later for the few particles
  // that need them.
  const char* const id_at = p;
  p = skip_field(p, e);
  p = skip_field(p, e);
  const std::int64_t pdg = integer(p, e, "the particle's PDG id");
  // Counted before the early return below, because the event's announced number includes the
  // particles that are passed over.
  ++particles_;
  // Walks back from the end of the line to the start of its last field, the status. Without the
  // cast, bytes above 127 could be negative as char and be taken for blanks.
  const char* last = e;
  while (last > p && static_cast<unsigned char>(last[-1]) > ' ') --last;
  if (last == p) fail("expected the particle's momentum, energy, mass and status, found the end of the line");
  const ScannedInt status = scan_int(last, e);
  if (!status.ok) fail("expected the particle's status (an integer) at the end of the line, found " + found(last, e));
  const bool selected = pdg == selection_.pid || pdg == -selection_.pid;
  if (!selected && status.value != 4) return;
  const char* q = id_at;
  const std::int64_t id = integer(q, e, "the particle's id");
  const std::int64_t parent = integer(q, e, "the particle's parent (a particle id, or a vertex id below 0)");
  const double px = real(p, e, "the particle's px");
  const double py = real(p, e, "the particle's py");
  const double pz = real(p, e, "the particle's pz");
  // Its energy and mass, not needed: two fields between momentum and status.
  const char* mass = p < last ? skip_field(p, e) : e;
  // Here p is at the energy, so one skip must reach the mass and a second the status. In "4.5 0.14
  // 1" one field is missing: after pz the first skip already lands on the status, and the line is
  // refused.
  if (mass >= last || skip_field(mass, e) != last) fail("expected the particle's energy and mass, two fields between its momentum and its status");
  // A beam of the selected id is taken as a beam only and never becomes a candidate.
  if (status.value == 4) {
    beam(px, py, pz);
    return;
  }
  candidates_.push_back({id, parent, 0, pdg, status.value, px, py, pz});
}

// V id status [in,in,...] [@ x y z t]
void Scanner::vertex3(std::string_view line) {
  const char* p = skip_blanks(line.data() + 2, line.data() + line.size());
  const char* e = line.data() + line.size();
  const std::int64_t id = integer(p, e, "the vertex id (below 0)");
  // The sign must tell particles from vertices, since a particle's parent field may hold either.
  if (id >= 0) fail("expected the vertex id (below 0), found " + std::to_string(id));
  integer(p, e, "the vertex status");
  if (p == e || *p != '[') fail("expected the vertex's incoming particles ([id,...]), found " + found(p, e));
  ++p;
  const auto begin = static_cast<std::uint32_t>(incoming_.size());
  // An empty list "[]" is valid and leaves begin equal to the end index.
  if (p < e && *p == ']') {
    ++p;
  } else {
    for (;;) {
      // The ids touch their separators, so a comma or a closing bracket may end the number. In
      // "[1,2" the 2 is read, then the line ends and the last fail of the loop reports it.
      const ScannedInt v = scan_int(p, e, ",]");
      if (!v.ok) fail("expected an incoming particle's id, found " + found(p, e));
      incoming_.push_back(v.value);
      p = v.end;
      if (p < e && *p == ',') {
        ++p;
        continue;
      }
      if (p < e && *p == ']') {
        ++p;
        break;
      }
      fail("expected ',' or ']' in the vertex's incoming particles, found " + found(p, e));
    }
  }
  vertices_.push_back({id, begin, static_cast<std::uint32_t>(incoming_.size())});
  p = skip_blanks(p, e);
  if (p == e) return;
  if (*p != '@') fail("expected the end of the line or '@' and the vertex position, found " + found(p, e));
  p = skip_blanks(p + 1, e);
  for (const char* what : {"the vertex's x", "the vertex's y", "the vertex's z", "the vertex's t"}) real(p, e, what);
  end_of_line(p, e, "the vertex position");
}

// V barcode id x y z t orphans outgoing nweights [weights]
void Scanner::vertex2(std::string_view line) {
  // Must run before the counters are overwritten, or particles missing from the previous vertex
  // would go unnoticed.
  close_vertex2();
  const char* p = skip_blanks(line.data() + 2, line.data() + line.size());
  const char* e = line.data() + line.size();
  vertex2_ = integer(p, e, "the vertex barcode");
  integer(p, e, "the vertex id");
  for (const char* what : {"the vertex's x", "the vertex's y", "the vertex's z", "the vertex's t"}) real(p, e, what);
  const std::int64_t orphans = integer(p, e, "the number of incoming particles without a vertex");
  const std::int64_t outgoing = integer(p, e, "the number of outgoing particles");
  const std::int64_t nw = integer(p, e, "the number of vertex weights");
  if (orphans < 0 || outgoing < 0 || nw < 0) fail("a negative count on a vertex line");
  for (std::int64_t i = 0; i < nw; ++i) real(p, e, "a vertex weight");
  end_of_line(p, e, "the vertex weights");
  orphans_left_ = static_cast<std::uint64_t>(orphans);
  outgoing_left_ = static_cast<std::uint64_t>(outgoing);
  vertex2_line_ = in_.number();
  ++vertices_seen_;
}

void Scanner::close_vertex2() {
  // Both counts are 0 right after reset_event, so the first vertex of an event passes. A vertex
  // announcing 2 and 1 particles with two P lines after it leaves 1, reported at the line that
  // came instead of the third.
  if (orphans_left_ + outgoing_left_ != 0) {
    throw InputError(in_.number(), "the vertex of line " + std::to_string(vertex2_line_) + " announces " +
                                       std::to_string(orphans_left_ + outgoing_left_) + " more particles than follow it");
  }
}

// P barcode pdg px py pz e m status theta phi end_vertex nflow [flows]: the
// particles after a vertex line, its incoming ones without a production
// vertex first, then its outgoing ones.
void Scanner::particle2(std::string_view line) {
  const char* p = skip_blanks(line.data() + 2, line.data() + line.size());
  const char* e = line.data() + line.size();
  std::int64_t prod;
  // The order of the lines alone decides where a particle comes from: with counts 2 and 2, the
  // first two get no production vertex and the next two get this vertex's barcode.
  if (orphans_left_ > 0) {
    --orphans_left_;
    prod = 0;
  } else if (outgoing_left_ > 0) {
    --outgoing_left_;
    prod = vertex2_;
  } else {
    fail("a particle line that no vertex line announces");
  }
  const std::int64_t barcode = integer(p, e, "the particle's barcode");
  const std::int64_t pdg = integer(p, e, "the particle's PDG id");
  const double px = real(p, e, "the particle's px");
  const double py = real(p, e, "the particle's py");
  const double pz = real(p, e, "the particle's pz");
  real(p, e, "the particle's energy");
  real(p, e, "the particle's mass");
  const std::int64_t status = integer(p, e, "the particle's status");
  real(p, e, "the particle's theta");
  real(p, e, "the particle's phi");
  const std::int64_t end = integer(p, e, "the particle's end vertex");
  const std::int64_t flows = integer(p, e, "the number of flows");
  if (flows < 0) fail("a negative number of flows");
  // Each flow is a pair of integers, so 3 flows mean 6 fields.
  for (std::int64_t i = 0; i < 2 * flows; ++i) integer(p, e, "a flow code");
  end_of_line(p, e, "the flows");
  ++particles_;
  if (status == 4) {
    beam(px, py, pz);
  } else if (pdg == selection_.pid || pdg == -selection_.pid) {
    candidates_.push_back({barcode, prod, end, pdg, status, px, py, pz});
  }
}

// Checks the event, marks copies, settles the beam momentum and fills, in that order: the tally is
// touched only after every check that can throw.
void Scanner::finish_event() {
  in_event_ = false;
  if (form_ == Form::v3) {
    if (particles_ != declared_particles_) {
      throw InputError(event_line_, "the event announces " + std::to_string(declared_particles_) + " particles and " +
                                        std::to_string(particles_) + " follow");
    }
    // A candidate has a copy where another of its id comes from it: from
    // the candidate itself (a positive parent), or from a vertex that it
    // enters.
    // The candidates come in the order of their ids, as writers write
    // them; where not, they are put in that order.
    auto by_order = [](const Candidate& a, const Candidate& b) { return a.id < b.id; };
    // by_id searches by halves and needs this order. The stable sort keeps equal ids in file
    // order, and the search returns the first of them.
    if (!std::is_sorted(candidates_.begin(), candidates_.end(), by_order)) std::stable_sort(candidates_.begin(), candidates_.end(), by_order);
    // Returns null for a particle that is no candidate, such as a photon among a vertex's incoming
    // particles.
    auto by_id = [this](std::int64_t id) -> Candidate* {
      auto c = std::lower_bound(candidates_.begin(), candidates_.end(), id, [](const Candidate& a, std::int64_t v) { return a.id < v; });
      return c != candidates_.end() && c->id == id ? &*c : nullptr;
    };
    // The vertices are sorted at most once per event, and only if some candidate comes from one.
    bool sorted = false;
    for (const Candidate& child : candidates_) {
      if (child.prod > 0) {
        Candidate* parent = by_id(child.prod);
        // The signs must agree: a -211 that comes from a 211 is a decay product, and the parent
        // still counts.
        if (parent != nullptr && parent->pdg == child.pdg) parent->has_copy = true;
      } else if (child.prod < 0) {
        if (!sorted) {
          std::sort(vertices_.begin(), vertices_.end(), [](const Vertex& a, const Vertex& b) { return a.id < b.id; });
          sorted = true;
        }
        auto v = std::lower_bound(vertices_.begin(), vertices_.end(), child.prod, [](const Vertex& a, std::int64_t id) { return a.id < id; });
        if (v == vertices_.end() || v->id != child.prod) {
          throw InputError(event_line_, "a particle of the event comes from vertex " + std::to_string(child.prod) + ", which has no vertex line");
        }
        // For a vertex [3,4] with a pion 3 and a photon 4, an outgoing pion marks 3 as copied; 4
        // is not found among the candidates and is passed over.
        for (std::uint32_t i = v->begin; i < v->end; ++i) {
          Candidate* parent = by_id(incoming_[i]);
          if (parent != nullptr && parent->pdg == child.pdg) parent->has_copy = true;
        }
      }
    }
  } else {
    // No further V line comes to check the last vertex, so it is done here.
    close_vertex2();
    if (vertices_seen_ != declared_vertices_) {
      throw InputError(event_line_, "the event announces " + std::to_string(declared_vertices_) + " vertices and " +
                                        std::to_string(vertices_seen_) + " follow");
    }
    for (Candidate& parent : candidates_) {
      // 0 means no end vertex here but no production vertex in a child, so without this test a
      // particle that ends nowhere would match the orphans.
      if (parent.end == 0) continue;
      for (const Candidate& child : candidates_) {
        if (child.prod == parent.end && child.pdg == parent.pdg) parent.has_copy = true;
      }
    }
  }
  // The beam momentum of this event, in its own unit.
  double p_beam;
  if (selection_.sqrt_s) {
    // sqrt(s) is in GeV, and each beam has half of it, converted to the event's unit: 91.2 gives
    // 45.6, or 45600 for an event in MeV. On this path beam particles are neither needed nor
    // compared, and the shared reference is not waited for.
    p_beam = *selection_.sqrt_s / 2 / to_gev_;
  } else {
    if (beams_ != 2) throw InputError(event_line_, "the event has " + std::to_string(beams_) + " beam particles (status 4), not two");
    // Sorted by size and put in GeV, so neither the order of the beams nor the unit of the event
    // makes a difference: 45000 MeV equals 45 GeV.
    const Beams beams{std::min(beam_p_[0], beam_p_[1]) * to_gev_, std::max(beam_p_[0], beam_p_[1]) * to_gev_};
    if (!have_reference_) {
      // The first file must publish before it calls get, or it would wait for itself. The
      // reference is then fetched once per file and kept.
      if (first_ && tally.events.events == 0) reference_.publish(beams);
      reference_beams_ = reference_.get();
      have_reference_ = true;
    }
    if (reference_beams_) {
      const Beams& r = *reference_beams_;
      // The tolerance is relative: for 45 GeV it is 0.000045 GeV, so 45.001 is refused while small
      // rounding differences between writers pass.
      if (std::fabs(beams.low - r.low) > 1e-6 * r.low || std::fabs(beams.high - r.high) > 1e-6 * r.high) {
        std::string text = "the event's beam momenta, ";
        append_shortest(text, beams.low);
        text += " and ";
        append_shortest(text, beams.high);
        text += " GeV, differ from the first event's, ";
        append_shortest(text, r.low);
        text += " and ";
        append_shortest(text, r.high);
        text += " GeV (give --sqrt-s to take every event's beams as --sqrt-s says)";
        throw InputError(event_line_, text);
      }
    }
    // The mean of the two, in the event's own unit: unequal beams of 10 and 20 give 15.
    p_beam = (beam_p_[0] + beam_p_[1]) / 2;
    if (!(p_beam > 0)) throw InputError(event_line_, "the event's beams have no momentum");
  }
  // Done for every event that passes the checks, with or without candidates, since the sum of
  // weights covers them all.
  tally.events.fill(weight_);
  for (const Candidate& c : candidates_) {
    // Only the last copy of a particle with status 1 or 2 is filled; an earlier copy would count
    // the same particle twice.
    if (c.has_copy || (c.status != 1 && c.status != 2)) continue;
    tally.raw.fill(magnitude(c.px, c.py, c.pz) / p_beam, weight_);
  }
}

}  // namespace

// Reports an InputError in the outcome instead of throwing it; other exceptions pass through, and
// even then release publishes.
FileOutcome scan_events(const std::string& name, const Selection& selection, BeamReference& reference, bool first) {
  FileOutcome outcome;
  const std::string shown = display_name(name);
  auto where = [&shown](const InputError& e) { return shown + (e.line ? ":" + std::to_string(e.line) : std::string()) + ": "; };
  // However the first file's scan ends, the scans that wait for its beams
  // stop waiting (publishing again after the beams has no effect).
  struct Release {
    BeamReference& reference;
    bool first;
    ~Release() {
      if (first) reference.publish(std::nullopt);
    }
  } release{reference, first};
  try {
    Scanner scanner(name, selection, reference, first);
    scanner.run();
    // Reached only if the whole scan succeeded, so after an error the outcome's tally stays empty
    // and no partial sums get out.
    outcome.tally = scanner.tally;
    if (scanner.warning) outcome.warning = where(*scanner.warning) + "warning: " + scanner.warning->what();
  } catch (const InputError& e) {
    outcome.error = where(e) + e.what();
  }
  return outcome;
}

}  // namespace xpmc
