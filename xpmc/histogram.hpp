// The sums of a weighted histogram over the x_p bins and of the events'
// weights, as YODA keeps them: adding two of them is merging two runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "xpmc/bins.hpp"

namespace xpmc {

// The sums of the fills of one bin (or of a flow, or of all).
struct Sums {
  double sumw = 0, sumw2 = 0, sumwx = 0, sumwx2 = 0, entries = 0;

  void fill(double x, double w) {
    const double wx = w * x;
    sumw += w;
    sumw2 += w * w;
    sumwx += wx;
    sumwx2 += wx * x;
    entries += 1;
  }
  void add(const Sums& o) {
    sumw += o.sumw;
    sumw2 += o.sumw2;
    sumwx += o.sumwx;
    sumwx2 += o.sumwx2;
    entries += o.entries;
  }
  // Scaled by f: the sums of w by f, of w squared by f squared.
  Sums scaled(double f) const { return {sumw * f, sumw2 * (f * f), sumwx * f, sumwx2 * f, entries}; }
  bool operator==(const Sums&) const = default;
};

struct Histogram {
  std::array<Sums, kBins> bins{};
  Sums underflow, overflow, total;

  // The bin of x: the one whose lower edge is the last at or below x.
  void fill(double x, double w) {
    total.fill(x, w);
    if (x < kEdges[0]) {
      underflow.fill(x, w);
    } else if (!(x < kEdges[kBins])) {
      overflow.fill(x, w);
    } else {
      std::size_t i = 0;
      while (!(x < kEdges[i + 1])) ++i;
      bins[i].fill(x, w);
    }
  }
  void add(const Histogram& o) {
    for (std::size_t i = 0; i < kBins; ++i) bins[i].add(o.bins[i]);
    underflow.add(o.underflow);
    overflow.add(o.overflow);
    total.add(o.total);
  }
  Histogram scaled(double f) const {
    Histogram h;
    for (std::size_t i = 0; i < kBins; ++i) h.bins[i] = bins[i].scaled(f);
    h.underflow = underflow.scaled(f);
    h.overflow = overflow.scaled(f);
    h.total = total.scaled(f);
    return h;
  }
  bool operator==(const Histogram&) const = default;
};

// The events' weights: their sum, the sum of their squares, their number.
struct Counter {
  double sumw = 0, sumw2 = 0;
  std::uint64_t events = 0;

  void fill(double w) {
    sumw += w;
    sumw2 += w * w;
    ++events;
  }
  void add(const Counter& o) {
    sumw += o.sumw;
    sumw2 += o.sumw2;
    events += o.events;
  }
  bool operator==(const Counter&) const = default;
};

// What a run adds up: the raw histogram and the event counter.  Runs are
// added in the order of their files, from zero, so that one run over files
// A and B and the merge of a run over A with a run over B add the same
// numbers in the same order.
struct Tally {
  Histogram raw;
  Counter events;

  void add(const Tally& o) {
    raw.add(o.raw);
    events.add(o.events);
  }
  bool operator==(const Tally&) const = default;
};

}  // namespace xpmc
