// The free-form reader: values per second on fit-result text, and bytes per
// second passed over where the reader only skips (a long line after the
// last value, blanks before the first).  Each case reads from memory and
// from a real file (a temporary file, in the page cache).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "recio/instream.hpp"
#include "recio/list_read.hpp"

namespace {

// An unlinked temporary file holding `content`, read from its start on
// every rewind.
class TempFile {
 public:
  explicit TempFile(std::string_view content) {
    char name[] = "/tmp/recio-bench-XXXXXX";
    fd_ = mkstemp(name);
    if (fd_ < 0) {
      std::perror("mkstemp");
      std::abort();
    }
    unlink(name);
    while (!content.empty()) {
      const ssize_t n = write(fd_, content.data(), content.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        std::perror("write");
        std::abort();
      }
      content.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  ~TempFile() { close(fd_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int rewound() const {
    lseek(fd_, 0, SEEK_SET);
    return fd_;
  }

 private:
  int fd_ = -1;
};

// Fit-result text: `records` records of six values (reference count, two
// spares, a fraction, yield, yield error) in the layouts fit programs
// write: blank separated, comma separated with exponents, D exponents,
// tab separated, and one value per line.
std::string fit_results(int records) {
  std::string text;
  std::uint32_t seed = 12345;
  auto next = [&seed](double scale) {
    seed = seed * 1664525u + 1013904223u;
    return scale * static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);
  };
  char line[256];
  for (int i = 0; i < records; ++i) {
    const double ref = 5000 + next(300000), spare = next(1), frac = next(1), yield = 100 + next(50000),
                 err = 10 + next(300);
    int n = 0;
    switch (i % 5) {
      case 0:
        n = std::snprintf(line, sizeof line, "%.0f %.6f %.6f %.6f %.4f %.4f\n", ref, spare, 0.0, frac, yield, err);
        break;
      case 1:
        n = std::snprintf(line, sizeof line, " %12.5E, %12.5E, %12.5E, %12.5E, %12.5E, %12.5E\n", ref, spare, 1.5,
                          frac, yield, err);
        break;
      case 2:
        n = std::snprintf(line, sizeof line, "  %.6fD+00  %.6fD+00  %.6fD+00  %.6fD+00  %.6fD+03  %.6fD+01\n",
                          ref / 1e5, spare, 2.0, frac, yield / 1e3, err / 10);
        break;
      case 3:
        n = std::snprintf(line, sizeof line, "%.1f\t%.4f\t%d\t%d\t%.3f\t%.2f\n", ref, spare, 0, 0, yield, err);
        break;
      default:
        n = std::snprintf(line, sizeof line, "%.0f\n%.5f\n%.5f\n%.5f\n%.2f\n%.2f\n", ref, spare, frac, frac, yield,
                          err);
        break;
    }
    text.append(line, static_cast<std::size_t>(n));
  }
  return text;
}

// Six values on one line, then `fill` more bytes on the same line.
std::string long_line(std::size_t fill) {
  std::string text = "5743. 1. 2. 3. 4321.5 65.7 ";
  static constexpr std::string_view kPattern = "0.123456 junk after the last value; ";
  while (fill > 0) {
    const std::size_t n = std::min(fill, kPattern.size());
    text.append(kPattern.substr(0, n));
    fill -= n;
  }
  return text + "\n";
}

// `fill` bytes of blanks, then six values.  With `line_ends`, the blanks
// are lines of 79 blanks each.
std::string blanks_before(std::size_t fill, bool line_ends) {
  std::string text(fill, ' ');
  if (line_ends) {
    for (std::size_t i = 79; i < fill; i += 80) text[i] = '\n';
  }
  return text + "5743. 1. 2. 3. 4321.5 65.7\n";
}

// Reads six values `reads` times from a stream over `text` (in memory or
// in a temporary file) per iteration.  A failed read, or input left over
// at the end, stops the benchmark with an error.
void read_text(benchmark::State& state, const std::string& text, int reads, bool from_file,
               std::int64_t bytes_per_iteration) {
  std::optional<TempFile> file;
  if (from_file) file.emplace(text);
  std::array<float, 6> values{};

  auto one_pass = [&](recio::InStream& in) {
    for (int i = 0; i < reads; ++i) {
      if (recio::list_read_result(in, values).status != recio::ReadStatus::ok) return false;
    }
    benchmark::DoNotOptimize(values);
    return true;
  };
  {
    recio::InStream in(text);
    if (!one_pass(in) || in.peek() != recio::InStream::kEof) {
      state.SkipWithError("the reader did not take the text as expected");
      return;
    }
  }
  for (auto _ : state) {
    bool ok = false;
    if (file) {
      recio::InStream in(file->rewound());
      ok = one_pass(in);
    } else {
      recio::InStream in(text);
      ok = one_pass(in);
    }
    if (!ok) {
      state.SkipWithError("read failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes_per_iteration);
}

void BM_ReadFitResults(benchmark::State& state, bool from_file) {
  const int records = static_cast<int>(state.range(0));
  const std::string text = fit_results(records);
  read_text(state, text, records, from_file, static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(state.iterations() * records * 6);
}

void BM_SkipLongLine(benchmark::State& state, bool from_file) {
  const auto fill = static_cast<std::size_t>(state.range(0));
  read_text(state, long_line(fill), 1, from_file, static_cast<std::int64_t>(fill));
}

void BM_SkipBlanks(benchmark::State& state, bool from_file) {
  const auto fill = static_cast<std::size_t>(state.range(0));
  read_text(state, blanks_before(fill, false), 1, from_file, static_cast<std::int64_t>(fill));
}

void BM_SkipBlankLines(benchmark::State& state, bool from_file) {
  const auto fill = static_cast<std::size_t>(state.range(0));
  read_text(state, blanks_before(fill, true), 1, from_file, static_cast<std::int64_t>(fill));
}

constexpr std::int64_t kMiB = 1 << 20;

// 20000 records make a file of some ten blocks: read from the file, a
// few values straddle the end of a block, and the reader takes those the
// general way.
BENCHMARK_CAPTURE(BM_ReadFitResults, memory, false)->Arg(1000)->Arg(20000);
BENCHMARK_CAPTURE(BM_ReadFitResults, file, true)->Arg(1000)->Arg(20000);
BENCHMARK_CAPTURE(BM_SkipLongLine, memory, false)->Arg(kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SkipLongLine, file, true)->Arg(kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SkipBlanks, memory, false)->Arg(kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SkipBlanks, file, true)->Arg(kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SkipBlankLines, memory, false)->Arg(kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SkipBlankLines, file, true)->Arg(kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMicrosecond);

}  // namespace
