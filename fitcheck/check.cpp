#include "fitcheck/check.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "fitcheck/checks.hpp"
#include "fitcheck/items.hpp"
#include "recio/failure.hpp"
#include "recio/list_read.hpp"
#include "recio/unit.hpp"

namespace fitcheck {
namespace {

using namespace detail;

void mark_used(FileCheck& f) {
  for (std::size_t j = 0; j < kPlaces; ++j) f.places[j].used = f.role && fitfiles::is_used(f.role->kind, j);
}

// The places as the read filled them, from its items.
void fill_places(FileCheck& f, const Listener& l, const fitfiles::Values& values) {
  for (const Item& it : l.items) {
    if (it.empty) continue;
    for (std::size_t j = it.place; j < it.place + it.copies && j < kPlaces; ++j) {
      Place& p = f.places[j];
      p.has_value = true;
      p.value = values[j];
      p.text = it.text;
      p.line = it.at.line;
      p.column = it.at.column;
      if (!it.count_text.empty()) {
        p.repeat_text = it.count_text;
        p.repeat_line = it.start_at.line;
        p.repeat_column = it.start_at.column;
        p.copy = j - it.place + 1;
        p.copies = it.asked;
      }
    }
  }
}

// Reads a file from `in`, whose bytes `counter` gives, and runs the checks
// of one file, each once, in the order of the table.
void read_and_check(FileCheck& f, recio::InStream& in, Counter& counter) {
  f.opened = true;
  Listener listener(counter);
  fitfiles::Values values{};
  const recio::ListReadResult result = recio::list_read_traced(in, values, listener);
  const fitfiles::Outcome outcome = fitfiles::outcome_of(result);
  Following next;
  if (outcome == fitfiles::Outcome::read) next = following_of(listener, in, counter);
  f.shape = next.shape;
  f.read = outcome == fitfiles::Outcome::read;
  fill_places(f, listener, values);
  FileContext context{f, listener, values, result, outcome, next};
  std::vector<FileCheckFn> done;
  for (const DiagnosticInfo& d : diagnostic_table()) {
    if (d.file_check == nullptr || std::find(done.begin(), done.end(), d.file_check) != done.end()) continue;
    d.file_check(context);
    done.push_back(d.file_check);
  }
  sort_by_position(f.diagnostics);
}

// A failed unit operation as an error of the file as a whole, with the
// failure report's text.
Diagnostic unit_error(const recio::Failure& failure) {
  return {0, 0, Id::open_failed, recio::message_of(failure)};
}

// What a file that is no regular file is, and what xprates would do with
// it; null for a regular file, a folder (the open fails) or none.
const char* special_file(const std::string& path) {
  std::string_view name = path;
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  struct stat st {};
  if (::stat(std::string(name).c_str(), &st) != 0) return nullptr;
  if (S_ISFIFO(st.st_mode)) return "a FIFO, not a file: xprates' open would wait for a writer";
  if (S_ISSOCK(st.st_mode)) return "a socket, not a file: xprates cannot open it";
  if (S_ISCHR(st.st_mode)) return "a character device, not a file: xprates would read the device";
  if (S_ISBLK(st.st_mode)) return "a block device, not a file: xprates would read the device";
  return nullptr;
}

}  // namespace

int FileCheck::count(Severity s) const {
  return static_cast<int>(
      std::count_if(diagnostics.begin(), diagnostics.end(), [s](const Diagnostic& d) { return d.severity() == s; }));
}

std::optional<fitfiles::FileRole> role_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (std::size_t n = 0; n < fitfiles::kFiles; ++n) {
    const fitfiles::FileRole r = fitfiles::role_in_order(n);
    if (fitfiles::name_of(r) == base) return r;
  }
  return std::nullopt;
}

FileCheck check_file(const std::string& path, std::optional<fitfiles::FileRole> role, int unit) {
  FileCheck f;
  f.name = path;
  f.role = role;
  mark_used(f);
  // Named before the open, which would wait for a FIFO's writer.
  if (const char* what = special_file(path)) {
    f.diagnostics.push_back({0, 0, Id::not_a_file, what});
    return f;
  }
  if (const recio::Failure failure = recio::try_open_old(unit, path)) {
    f.diagnostics.push_back(unit_error(failure));
    return f;
  }
  recio::Failure failure;
  recio::InStream* const unit_in = recio::try_input_of(unit, failure);
  if (unit_in == nullptr) {
    f.diagnostics.push_back(unit_error(failure));
    (void)recio::try_close_unit(unit);
    return f;
  }
  // The unit's descriptor, read once by a stream that counts the lines.
  DescriptorSource bytes(unit_in->descriptor());
  Counter counter(bytes);
  {
    recio::InStream in(counter);
    read_and_check(f, in, counter);
  }
  (void)recio::try_close_unit(unit);
  return f;
}

namespace {

// A check of bytes that come from memory or a source of the caller's.
FileCheck check_counted(std::string_view name, Counter& counter, std::optional<fitfiles::FileRole> role,
                        std::size_t block_size) {
  FileCheck f;
  f.name = std::string(name);
  f.role = role;
  mark_used(f);
  recio::InStream in(counter, block_size);
  read_and_check(f, in, counter);
  return f;
}

}  // namespace

FileCheck check_bytes(std::string_view name, std::string_view data, std::optional<fitfiles::FileRole> role,
                      std::size_t block_size) {
  MemorySource bytes(data);
  Counter counter(bytes);
  return check_counted(name, counter, role, block_size);
}

FileCheck check_source(std::string_view name, recio::InStream::Source& bytes, std::optional<fitfiles::FileRole> role,
                       std::size_t block_size) {
  Counter counter(bytes);
  return check_counted(name, counter, role, block_size);
}

std::size_t silence(std::vector<FileCheck>& files, std::span<const Id> silenced) {
  std::size_t dropped = 0;
  for (FileCheck& f : files)
    dropped += std::erase_if(f.diagnostics, [&](const Diagnostic& d) {
      return std::find(silenced.begin(), silenced.end(), d.id) != silenced.end();
    });
  return dropped;
}

std::string shortest(float f) {
  if (std::isnan(f)) return "nan";
  if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
  std::array<char, 64> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), f);
  return std::string(buf.data(), r.ptr);
}

int exit_status(const std::vector<FileCheck>& files) {
  int warnings = 0;
  for (const FileCheck& f : files) {
    if (f.count(Severity::error) != 0) return kFails;
    warnings += f.count(Severity::warning);
  }
  return warnings != 0 ? kWarnings : kClean;
}

}  // namespace fitcheck
