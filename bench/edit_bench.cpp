// The field editors on the values the programs print: ratios and rates
// under F8.5, the final rates under F6.4, fragmentation values under F5.3,
// systab's cross-sections under F9.6 and percentages under F4.1, and the
// free-form floats of the report's header.  F12.10 and F14.3 of larger
// values time the general path of the F editor.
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
constexpr std::array kF96 = {4.44430017f, 2.49270010f, 1.65030003f,  0.852199972f, 0.284400016f,
                             0.0278000012f, 0.222215f, 0.124635004f, 0.0825150013f, 0.0139000006f};
constexpr std::array kF41 = {3.4f, 8.5f, 4.2f, 10.6f, 0.1f, 13.9f, 5.6f, 0.3f, 2.8f, 1.0f};
// General path: more than nine decimals, or |value| of 2^23 and more.
constexpr std::array kGeneral = {0.888300002f, 1.01339996f, 0.00574300019f, 12.3456001f, -0.0104999999f,
                                 16777216.0f,  1.0e8f,      -3.5e7f,        2.0e9f,      9.0e6f};
// The report's free-form floats: the branching ratio and the bias factors.
constexpr std::array kList = {0.888300002f, 0.99000001f, 1.00779998f, 1.01339996f, 1.01119995f,
                              1.00800002f,  1.00279999f, 1.00199997f, 0.994700015f, 0.989300013f};

template <std::size_t N>
void edit_values(benchmark::State& state, int w, int d, const std::array<float, N>& values) {
  char field[32];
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
void BM_EditF9_6(benchmark::State& state) { edit_values(state, 9, 6, kF96); }
void BM_EditF4_1(benchmark::State& state) { edit_values(state, 4, 1, kF41); }
void BM_EditF12_10(benchmark::State& state) { edit_values(state, 12, 10, kGeneral); }
void BM_EditF14_3(benchmark::State& state) { edit_values(state, 14, 3, kGeneral); }

void BM_EditListFloat(benchmark::State& state) {
  char text[recio::kListFloatMax];
  for (auto _ : state) {
    for (const float v : kList) {
      benchmark::DoNotOptimize(recio::edit_list_float(text, v));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kList.size()));
}

BENCHMARK(BM_EditF8_5);
BENCHMARK(BM_EditF6_4);
BENCHMARK(BM_EditF5_3);
BENCHMARK(BM_EditF9_6);
BENCHMARK(BM_EditF4_1);
BENCHMARK(BM_EditF12_10);
BENCHMARK(BM_EditF14_3);
BENCHMARK(BM_EditListFloat);

}  // namespace
