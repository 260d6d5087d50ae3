// Formatted and free-form records as the programs write them, rendered
// into a room as a write does in the buffer of standard output: records
// per second, the F editor included.  Against BM_EditF8_5, BM_RowOfSix
// shows what the walk over the format adds to six fields.
#include <array>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "recio/format.hpp"
#include "recio/list_write.hpp"
#include "systab/formats.hpp"
#include "xprates/formats.hpp"

namespace {

using systab::kSourceRow;
using xprates::kRow;

template <std::size_t N>
void render_records(benchmark::State& state, const recio::Format& format, const std::array<recio::Item, N>& items) {
  char room[512];
  for (auto _ : state) {
    const recio::Rendered r = recio::render_formatted(format, items, room);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RowOfSix(benchmark::State& state) {
  render_records(state, kRow,
                 std::array<recio::Item, 6>{0.888300002f, 1.01339996f, 0.994700015f, 0.00574300019f, 1.12574577f,
                                            0.0278000012f});
}

void BM_TableRow(benchmark::State& state) {
  render_records(state, kSourceRow,
                 std::array<recio::Item, 8>{"d0 ", 3.4f, 8.5f, 4.2f, 4.0f, 3.0f, 2.2f, 2.5f});
}

void BM_ListLine(benchmark::State& state) {
  const std::array<recio::ListItem, 2> items{std::int32_t{3}, 1.01339996f};
  char room[512];
  for (auto _ : state) {
    benchmark::DoNotOptimize(recio::render_list(items, room));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RowOfSix);
BENCHMARK(BM_TableRow);
BENCHMARK(BM_ListLine);

}  // namespace
