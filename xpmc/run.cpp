/*
 * Builds one tally from many files. read_events has workers claim files by index and keep each
 * outcome in that file's own slot, then adds the slots in file order; merge_outputs reads earlier
 * outputs one after another. Both return at the first error in file order.
 */
#include "xpmc/run.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "xpmc/lines.hpp"
#include "xpmc/yoda.hpp"

namespace xpmc {

RunResult read_events(const std::vector<std::string>& files, const Selection& selection, unsigned jobs) {
  const std::size_t n = files.size();
  std::vector<FileOutcome> outcomes(n);
  BeamReference reference;
  std::atomic<std::size_t> next{0};
  // The first file that failed: no later file matters any more.
  std::atomic<std::size_t> first_failed{n};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < n;) {
      // Files before a failed one are still scanned, because an error there takes precedence: once
      // file 5 has failed, file 3 still runs and file 7 is skipped.
      if (i > first_failed.load()) continue;
      outcomes[i] = scan_events(files[i], selection, reference, i == 0);
      if (outcomes[i].error) {
        std::size_t seen = first_failed.load();
        // A failed exchange reloads seen, so the loop ends once i is stored or a smaller index is
        // already there.
        while (i < seen && !first_failed.compare_exchange_weak(seen, i)) {
        }
      }
    }
  };
  jobs = static_cast<unsigned>(std::clamp<std::size_t>(jobs, 1, n));
  if (jobs == 1) {
    work();
  } else {
    // Leaving this block joins the threads, so the outcomes are complete before they are added
    // below.
    std::vector<std::jthread> threads;
    for (unsigned t = 0; t < jobs; ++t) threads.emplace_back(work);
  }
  RunResult result;
  for (std::size_t i = 0; i < n; ++i) {
    FileOutcome& o = outcomes[i];
    if (o.warning) result.warnings.push_back(*o.warning);
    if (o.error) {
      result.error = *o.error;
      return result;
    }
    result.tally.add(o.tally);
  }
  return result;
}

RunResult merge_outputs(const std::vector<std::string>& files, std::int64_t& pid) {
  RunResult result;
  for (const std::string& name : files) {
    try {
      const ReadOutput o = read_yoda_output(name);
      if (pid == 0) pid = o.pid;
      if (o.pid != pid) {
        result.error = display_name(name) + ": the histogram of PDG id " + std::to_string(o.pid) +
                       ", not of " + std::to_string(pid) + " as the files before it";
        return result;
      }
      result.tally.add(o.tally);
    } catch (const InputError& e) {
      result.error = display_name(name) + (e.line ? ":" + std::to_string(e.line) : std::string()) + ": " + e.what();
      return result;
    }
  }
  return result;
}

}  // namespace xpmc
