// xpmc's output, written all or nothing: a file OUT is replaced only once
// its whole new text is on disk (a temporary file beside it, synced, then
// renamed over it, and the folder synced), so that an error, a signal or a
// crash leaves the earlier OUT as it was and no temporary file behind.
#pragma once

#include <string>
#include <string_view>

namespace xpmc {

// SIGINT, SIGTERM and SIGHUP end the run at once with one line and status
// 128 + the signal's number, after removing the temporary file if there
// is one: `out` is the name the line gives the output (empty: standard
// output).
void install_signal_handlers(const std::string& out);

// Writes `text` to the file `out`, or to standard output when `out` is
// empty; false with `error` set where it cannot.
bool write_output(const std::string& out, std::string_view text, std::string& error);

}  // namespace xpmc
