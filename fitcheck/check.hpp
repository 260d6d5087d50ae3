// fitcheck's checks: reads a fit-result file exactly as xprates does (the
// same unit operations and the same reader, traced) and says what it read:
// the six values, where their texts are, which xprates uses, and the
// legal input that is likely a typo.  main.cpp is the command around them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fitfiles/fitfiles.hpp"

namespace fitcheck {

enum class Severity : unsigned char { note, warning, error };

// A diagnostic at a byte of the file (line and column from 1, the column
// counting bytes), or at the file as a whole (line 0).
struct Diagnostic {
  int line = 0;
  int column = 0;
  Severity severity = Severity::note;
  std::string message;
};

// A place of the six and what the read gave it.
struct Place {
  bool has_value = false;
  float value = 0.0f;
  bool used = false;         // xprates uses this place of this kind of file
  std::string text;          // the value's text as written
  int line = 0, column = 0;  // of that text
  // For a copy of r*value: the count's text with its '*', its place, the
  // copy's number (from 1) and the copies the count asks for.
  std::string repeat_text;
  int repeat_line = 0, repeat_column = 0;
  std::size_t copy = 0, copies = 0;
};

struct FileCheck {
  std::string name;                        // as given, for the messages
  std::optional<fitfiles::FileRole> role;  // from the file's name
  bool opened = false;
  bool read = false;  // all six places have their values: xprates reads it
  Place places[fitfiles::kPlaces];
  std::vector<Diagnostic> diagnostics;

  int count(Severity s) const;
};

// The role of a file by its name (the last component of a path): one of
// the eighteen names, or none.
std::optional<fitfiles::FileRole> role_of(std::string_view path);

// Checks the file at `path` as xprates reads it on `unit`; `role` says
// which places are used (none: no place).
FileCheck check_file(const std::string& path, std::optional<fitfiles::FileRole> role, int unit);

// The same for the bytes of a file, read from memory (the tests).
FileCheck check_bytes(std::string_view name, std::string_view bytes, std::optional<fitfiles::FileRole> role);

// The float as the shortest text that reads back to the same float
// ("inf", "-inf" and "nan" for the others).
std::string shortest(float f);

// The outputs.  Notes only with `verbose`.
std::string render_text(const FileCheck& f, bool verbose);
std::string render_summary(const std::vector<FileCheck>& files);
std::string render_json(const std::vector<FileCheck>& files, bool verbose);

// The exit statuses: 0 nothing to say, 1 an error (xprates would fail),
// 3 warnings only; 2 is a usage error (main.cpp).
inline constexpr int kClean = 0;
inline constexpr int kFails = 1;
inline constexpr int kUsage = 2;
inline constexpr int kWarnings = 3;
int exit_status(const std::vector<FileCheck>& files);

}  // namespace fitcheck
