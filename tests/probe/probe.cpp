// A small program on the run-time for the process tests.  The environment
// variable RECIO_PROBE picks what it does; the files it names are in its
// working folder.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "recio/io.hpp"
#include "recio/start.hpp"

namespace {

constexpr auto kLine = recio::Format::compile("('formatted line')");

void header() {
  recio::list_write(6, "header line 1");
  recio::list_write(6, "header line", std::int32_t{2});
}

// Reads six numbers from `name` on unit 90 and writes them as integers.
void read_six(const char* name) {
  recio::open_old(90, name);
  float v[6] = {};
  recio::list_read_assigned(90, v);
  recio::close_unit(90);
  recio::list_write(6, static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]),
                    static_cast<std::int32_t>(v[2]), static_cast<std::int32_t>(v[3]),
                    static_cast<std::int32_t>(v[4]), static_cast<std::int32_t>(v[5]));
}

// The descriptors of this process that refer to `name` in the working folder.
int descriptors_of(const char* name) {
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return -1;
  char want[PATH_MAX + 64];
  std::snprintf(want, sizeof want, "%s/%s", cwd, name);
  int count = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (const dirent* e = readdir(d)) {
    char path[64 + sizeof e->d_name], target[PATH_MAX];
    std::snprintf(path, sizeof path, "/proc/self/fd/%s", e->d_name);
    const ssize_t n = readlink(path, target, sizeof target - 1);
    if (n < 0) continue;
    target[n] = '\0';
    if (std::strcmp(target, want) == 0) ++count;
  }
  closedir(d);
  return count;
}

// The open flags (as /proc shows them, octal) of a descriptor on `name`.
long flags_of(const char* name) {
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return -1;
  char want[PATH_MAX + 64];
  std::snprintf(want, sizeof want, "%s/%s", cwd, name);
  for (int fd = 3; fd < 64; ++fd) {
    char path[64], target[PATH_MAX];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(path, target, sizeof target - 1);
    if (n < 0) continue;
    target[n] = '\0';
    if (std::strcmp(target, want) != 0) continue;
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    char line[128];
    long flags = -1;
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "flags:", 6) == 0) flags = std::strtol(line + 6, nullptr, 8);
    std::fclose(f);
    return flags;
  }
  return -1;
}

// An integer division that traps (left to the processor, even in a build
// with the undefined-behaviour sanitizer; the operands are opaque so that
// the compiler cannot replace the division).
volatile std::int32_t dividend = 7;
volatile std::int32_t divisor = 0;
__attribute__((noinline, no_sanitize("integer-divide-by-zero"))) std::int32_t divide_by_zero() {
  return dividend / divisor;
}

}  // namespace

int program_body(ProgramArguments /*args*/) {
  const char* env = std::getenv("RECIO_PROBE");
  const std::string_view mode = env ? env : "";

  if (mode == "stop") {
    header();
  } else if (mode == "open-missing") {  // trailing blanks of the name are not part of it
    header();
    recio::open_old(93, "mcfit3.dat   ");
  } else if (mode == "open-dir") {
    header();
    recio::open_old(93, "adir");
  } else if (mode == "open-range") {
    header();
    recio::open_old(100, "in.dat");
  } else if (mode == "read") {
    header();
    read_six("in.dat");
  } else if (mode == "read-then-missing") {  // the read is the last transfer
    header();
    recio::open_old(90, "in.dat");
    float v[6];
    recio::list_read_assigned(90, v);
    recio::open_old(91, "missing.dat");
  } else if (mode == "formatted-then-missing") {
    header();
    recio::fmt_write(6, kLine);
    recio::open_old(91, "missing.dat");
  } else if (mode == "read-unconnected") {
    float v[1];
    recio::list_read_assigned(42, v);
  } else if (mode == "read-closed") {  // close frees the unit
    recio::open_old(90, "in.dat");
    recio::close_unit(90);
    float v[1];
    recio::list_read_assigned(90, v);
  } else if (mode == "open-flags") {
    recio::open_old(90, "in.dat");
    const long flags = flags_of("in.dat");
    recio::list_write(6, (flags & O_ACCMODE) == O_RDONLY ? "read-only" : "writable",
                      (flags & O_CLOEXEC) != 0 ? " close-on-exec" : " inherited");
  } else if (mode == "reopen") {  // the file first connected to unit 90 is closed
    recio::open_old(90, "a.dat");
    recio::open_old(90, "in.dat");
    recio::list_write(6, "a.dat descriptors", static_cast<std::int32_t>(descriptors_of("a.dat")));
    read_six("in.dat");
  } else if (mode == "write-many") {  // far more than the buffer of standard output holds
    for (std::int32_t i = 0; i < 20000; ++i) recio::list_write(6, "line", i);
    recio::open_old(91, "missing.dat");
  } else if (mode == "stderr-unit") {
    header();
    recio::list_write(0, "on unit 0");
  } else if (mode == "fifo") {  // blocks in the open until a writer comes
    header();
    read_six("fifo");
  } else if (mode == "raise") {
    header();
    const char* sig = std::getenv("RECIO_PROBE_SIGNAL");
    std::raise(sig ? std::atoi(sig) : SIGFPE);
  } else if (mode == "abort") {
    header();
    std::abort();
  } else if (mode == "int-divide") {  // SIGFPE raised by the instruction itself
    header();
    recio::list_write(6, "quotient", divide_by_zero());
  } else if (mode == "float-divide") {  // floating-point exceptions are masked
    header();
    volatile float zero = 0.0f;
    const float q = 1.0f / zero;
    recio::list_write(6, q > 3.0e38f ? "infinity" : "finite");
  } else {
    recio::list_write(0, "unknown RECIO_PROBE mode");
  }
  return 0;
}
