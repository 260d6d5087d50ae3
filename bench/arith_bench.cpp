// The extended arithmetic (arith::Extended) per operation and the running
// sums' shortcuts, next to the x87's long double where the host has one,
// and the portable bulk scanners of the reader (what arm64, ppc64el, s390x
// and riscv64 run) next to a byte-by-byte loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "arith/extended.hpp"
#include "recio/instream.hpp"

namespace {

using arith::Extended;

std::vector<float> operands() {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> d(0.01f, 1000.f);
  std::vector<float> v(1024);
  for (float& x : v) x = d(rng);
  return v;
}

// The running-sum update of the report: float(sum + dxp * x).
void BM_ExtendedSumUpdate(benchmark::State& state) {
  const std::vector<float> v = operands();
  std::size_t i = 0;
  float sum = 0.f;
  for (auto _ : state) {
    sum = (Extended{sum} + Extended{v[i & 1023]} * Extended{v[(i + 1) & 1023]}).to_float();
    benchmark::DoNotOptimize(sum);
    ++i;
  }
}
BENCHMARK(BM_ExtendedSumUpdate);

// The same update through arith::add_product, as the report makes it.
void BM_AddProduct(benchmark::State& state) {
  const std::vector<float> v = operands();
  std::size_t i = 0;
  float sum = 0.f;
  for (auto _ : state) {
    sum = arith::add_product(sum, v[i & 1023], v[(i + 1) & 1023]);
    benchmark::DoNotOptimize(sum);
    if ((++i & 15) == 0) sum = 0.f;  // a few bins at a time, as the report sums them
  }
}
BENCHMARK(BM_AddProduct);

// systab's sum of squares: the extended sum of two floats, then the float.
void BM_SquareSumUpdate(benchmark::State& state) {
  const std::vector<float> v = operands();
  std::size_t i = 0;
  float sum = 0.f;
  for (auto _ : state) {
    const Extended last = Extended::sum(sum, v[i & 1023]);
    sum = last.to_float();
    benchmark::DoNotOptimize(sum);
    if ((++i & 7) == 0) sum = 0.f;
  }
}
BENCHMARK(BM_SquareSumUpdate);

// A fitted rate: gen / mcref * inv_br * (yield / scale) / dxp.
void BM_ExtendedRate(benchmark::State& state) {
  const std::vector<float> v = operands();
  std::size_t i = 0;
  for (auto _ : state) {
    const float r = (Extended{v[i & 1023]} / Extended{v[(i + 1) & 1023]} * Extended{1.1257458f} *
                     (Extended{v[(i + 2) & 1023]} / Extended{1e6f}) / Extended{v[(i + 3) & 1023]})
                        .to_float();
    benchmark::DoNotOptimize(r);
    ++i;
  }
}
BENCHMARK(BM_ExtendedRate);

// The same through arith::evaluate, as xprates computes it: for normal
// floats, with Extended's range tests folded away.
void BM_ExtendedRateEvaluated(benchmark::State& state) {
  const std::vector<float> v = operands();
  const auto rate = [](Extended g, Extended m, Extended y, Extended d) {
    return (g / m * Extended{1.1257458f} * (y / Extended{1e6f}) / d).to_float();
  };
  std::size_t i = 0;
  for (auto _ : state) {
    const float r = arith::evaluate(rate, v[i & 1023], v[(i + 1) & 1023], v[(i + 2) & 1023], v[(i + 3) & 1023]);
    benchmark::DoNotOptimize(r);
    ++i;
  }
}
BENCHMARK(BM_ExtendedRateEvaluated);

void BM_ExtendedSqrt(benchmark::State& state) {
  const std::vector<float> v = operands();
  std::size_t i = 0;
  for (auto _ : state) {
    const float r = sqrt(Extended{v[i & 1023]}).to_float();
    benchmark::DoNotOptimize(r);
    ++i;
  }
}
BENCHMARK(BM_ExtendedSqrt);

#if (defined(__x86_64__) || defined(__i386__)) && __LDBL_MANT_DIG__ == 64
// The same expressions on the x87, for scale.
void BM_X87SumUpdate(benchmark::State& state) {
  const std::vector<float> v = operands();
  std::size_t i = 0;
  float sum = 0.f;
  for (auto _ : state) {
    using ld = long double;
    sum = static_cast<float>(ld{sum} + ld{v[i & 1023]} * ld{v[(i + 1) & 1023]});
    benchmark::DoNotOptimize(sum);
    ++i;
  }
}
BENCHMARK(BM_X87SumUpdate);

void BM_X87Rate(benchmark::State& state) {
  const std::vector<float> v = operands();
  std::size_t i = 0;
  for (auto _ : state) {
    using ld = long double;
    const auto r = static_cast<float>(ld{v[i & 1023]} / ld{v[(i + 1) & 1023]} * ld{1.1257458f} *
                                      (ld{v[(i + 2) & 1023]} / ld{1e6f}) / ld{v[(i + 3) & 1023]});
    benchmark::DoNotOptimize(r);
    ++i;
  }
}
BENCHMARK(BM_X87Rate);
#endif

// A run of blanks, then one other byte.
std::string blank_run(std::size_t n) { return std::string(n, ' ') + "x"; }

void BM_ScanBlanksPortable(benchmark::State& state) {
  const std::string text = blank_run(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const char* p = recio::detail::scan_skippable_portable(text.data(), text.data() + text.size());
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ScanBlanksPortable)->Arg(1 << 20);

void BM_ScanDigitsPortable(benchmark::State& state) {
  std::string text(static_cast<std::size_t>(state.range(0)), '7');
  text += '/';
  for (auto _ : state) {
    const char* p = recio::detail::scan_range_portable(text.data(), text.data() + text.size(), '0', '9');
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ScanDigitsPortable)->Arg(1 << 20);

// What the scanners did before there were words of eight: a byte a step.
void BM_ScanBlanksByteLoop(benchmark::State& state) {
  const std::string text = blank_run(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const char* p = text.data();
    const char* const e = p + text.size();
    while (p < e && (*p == ' ' || *p == '\t' || *p == '\n')) ++p;
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ScanBlanksByteLoop)->Arg(1 << 20);

}  // namespace
