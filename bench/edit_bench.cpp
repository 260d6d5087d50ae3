// The F editor on the values the programs print: ratios and rates under
// F8.5, the final rates under F6.4, fragmentation values under F5.3.
#include <array>
#include <cstddef>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "recio/edit.hpp"

namespace {

// Magnitudes as they come out of the analysis, a few negative and a few
// at a rounding boundary of the field.
constexpr std::array kF85 = {0.888300002f, 1.01339996f, 0.994700015f, 0.00574300019f, 1.12574577f,
                             0.0278000012f, 12.3456001f, -0.0104999999f, 0.999995f,  4.44430017f};
constexpr std::array kF64 = {0.100000001f, 0.00779999979f, 0.0149000008f, 0.0742549971f, 0.00450000027f,
                             0.0263999999f, 0.0399999991f, 0.00163999991f, 0.211000004f, 0.00049999999f};
constexpr std::array kF53 = {2.0f,   0.155999988f, 0.298000008f, 1.48500001f, 0.0994999968f,
                             0.652f, 0.0427999981f, 5.70599985f,  0.0015f,     0.0299999993f};

template <std::size_t N>
void edit_values(benchmark::State& state, int w, int d, const std::array<float, N>& values) {
  char field[16];
  for (auto _ : state) {
    for (const float v : values) {
      recio::edit_f(field, w, d, v);
      benchmark::DoNotOptimize(field);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * N));
}

void BM_EditF8_5(benchmark::State& state) { edit_values(state, 8, 5, kF85); }
void BM_EditF6_4(benchmark::State& state) { edit_values(state, 6, 4, kF64); }
void BM_EditF5_3(benchmark::State& state) { edit_values(state, 5, 3, kF53); }

BENCHMARK(BM_EditF8_5);
BENCHMARK(BM_EditF6_4);
BENCHMARK(BM_EditF5_3);

}  // namespace
