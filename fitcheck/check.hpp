// fitcheck's checks: reads a fit-result file exactly as xprates does (the
// same open, the same reader, traced) in one pass, and says what it read:
// the six values, where their texts are, which xprates uses, and the
// legal input that is likely a typo.  main.cpp is the command around them;
// render.cpp writes the results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fitfiles/fitfiles.hpp"
#include "recio/instream.hpp"

namespace fitcheck {

enum class Severity : unsigned char { note, warning, error };
// The diagnostics of a shift: a typo that moved values from one place to
// another (their warnings get the set's ranges; a file with one is left
// out of the comparisons of values).
enum class Group : unsigned char { none, shift };

struct FileCheck;
namespace detail {
struct FileContext;
}
// A check of one file, and one of a set of files.
using FileCheckFn = void (*)(detail::FileContext&);
using SetCheckFn = void (*)(std::vector<FileCheck>&);

// Every diagnostic fitcheck gives, once: its id in the code, its id as
// written (--json, -Wno-ID, the manual), its severity, group, the check of
// a file and the check of a set that give it (either may be none), what
// they look at, and one line of help.  The enum, the table
// (diagnostics.cpp), --help, the JSON ids and -Wno- come from this list.
#define FITCHECK_DIAGNOSTICS(X)                                                                                         \
  X(open_failed, "open-failed", error, none, nullptr, nullptr, "the open xprates makes",                                \
    "the file is missing or cannot be opened: open: No such file or directory")                                        \
  X(not_a_file, "not-a-file", error, none, nullptr, nullptr, "the file's type, before the open",                        \
    "a FIFO, socket or device in place of a file: xprates would wait or read no file")                                 \
  X(empty_place, "empty-place", error, none, check_empty_place, nullptr, "the places the read left without a value",    \
    "a place left empty by a null value or a slash: 1,,3 4 5 6 -> list in: missing value")                             \
  X(invalid_text, "invalid-text", error, none, check_reader_failure, nullptr, "the reader's failure",                   \
    "text that is no value among the six: 1 2 x 4 5 6 -> invalid number: ...")                                         \
  X(carriage_return, "carriage-return", error, none, check_reader_failure, nullptr,                                     \
    "the reader's failure at a carriage return", "a carriage return inside the six values (CR LF line ends)")          \
  X(end_of_file, "end-of-file", error, none, check_reader_failure, nullptr, "the reader's failure at the end of the file", \
    "the file ends before its sixth value -> list in: end of file")                                                    \
  X(shifted_values, "shifted-values", warning, shift, check_shifted_values, judge_shapes,                              \
    "what follows the sixth value, against the set's shape",                                                            \
    "a number more or fewer after the sixth value than its siblings hold: a value typed twice or left out")            \
  X(decimal_comma, "decimal-comma", warning, shift, check_decimal_comma, nullptr, "the separators between the values",  \
    "a comma between digits where values are separated by blanks: 36903,5")                                            \
  X(glued_values, "glued-values", warning, shift, check_glued_values, nullptr, "the separators between the values",     \
    "a value glued to the previous one: 969433..2  1.2.3")                                                             \
  X(sign_exponent, "sign-exponent", warning, shift, check_sign_exponent, nullptr, "the text of each value",             \
    "a sign that starts an exponent without a letter: 1318.2-5")                                                       \
  X(dropped_copies, "dropped-copies", warning, shift, check_dropped_copies, nullptr, "the repeat counts",              \
    "a repeat count with copies past the sixth place: 1 2 3 4 4 2*5")                                                  \
  X(used_value, "used-value", warning, none, check_used_value, nullptr, "the values xprates uses",                      \
    "a used value that is zero, negative, inf or nan: 0 1 2 3 -5 6")                                                   \
  X(out_of_line, "out-of-line", warning, none, nullptr, judge_values, "the used values against the set's",              \
    "a used value four times off the set's: a decimal point typed or lost, 893042.3 as 8930423")                      \
  X(repeat_count, "repeat-count", note, none, check_repeat_count, nullptr, "the repeat counts",                         \
    "a repeat count: 73845 3*0. 72961.3 289.6")                                                                        \
  X(text_after, "text-after", note, none, check_text_after, nullptr, "the rest of the sixth value's line",              \
    "text after the sixth value on its line: ... 171.4  ! comment")                                                    \
  X(lines_after, "lines-after", note, none, check_lines_after, nullptr, "the lines after the sixth value's",            \
    "lines after it, never read: # fit: gaussian peak")

enum class Id : unsigned char {
#define FITCHECK_ID(id, name, severity, group, file_check, set_check, check, help) id,
  FITCHECK_DIAGNOSTICS(FITCHECK_ID)
#undef FITCHECK_ID
};
#define FITCHECK_COUNT(...) +1
inline constexpr std::size_t kIds = 0 FITCHECK_DIAGNOSTICS(FITCHECK_COUNT);
#undef FITCHECK_COUNT

// A row of the table.
struct DiagnosticInfo {
  Id id;
  std::string_view name;
  Severity severity;
  Group group;
  FileCheckFn file_check;
  SetCheckFn set_check;
  std::string_view check;
  std::string_view help;
};
std::span<const DiagnosticInfo> diagnostic_table();
const DiagnosticInfo& info(Id id);
std::optional<Id> id_named(std::string_view name);
const char* severity_name(Severity s);

// A diagnostic at a byte of the file (line and column from 1, the column
// counting bytes), or at the file as a whole (line 0).
struct Diagnostic {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  Id id = Id::open_failed;
  std::string message;
  Severity severity() const { return info(id).severity; }
};

// A place of the six and what the read gave it.
struct Place {
  bool has_value = false;
  float value = 0.0f;
  bool used = false;                   // xprates uses this place of this kind of file
  std::string text;                    // the value's text as written (at most kTextLimit bytes)
  std::uint64_t line = 0, column = 0;  // of that text
  // For a copy of r*value: the count's text with its '*', its place, the
  // copy's number (from 1) and the copies the count asks for.
  std::string repeat_text;
  std::uint64_t repeat_line = 0, repeat_column = 0;
  std::size_t copy = 0, copies = 0;
};

// The longest text of a value or a separator fitcheck keeps.
inline constexpr std::size_t kTextLimit = 256;

// How many numbers stand first after the sixth value: on its own line
// after it, and on the next non-blank line (where a value pushed out of
// the six, or pulled into them, lands), each before the line's first
// text.  A file's numbers after its six values, where the files of a set
// share them, are the set's format; a file whose shape departs from its
// siblings' had a value too many or one left out.
inline constexpr std::size_t kShapeLines = 1;
struct ShapeLine {
  unsigned numbers = 0;
  std::uint64_t line = 0;  // its line in the file
};

struct FileCheck {
  std::string name;                        // as given, for the messages
  std::optional<fitfiles::FileRole> role;  // from the file's name
  bool opened = false;
  bool read = false;  // all six places have their values: xprates reads it
  Place places[fitfiles::kPlaces];
  std::vector<Diagnostic> diagnostics;
  std::vector<ShapeLine> shape;  // of a file read, the sixth value's line first

  int count(Severity s) const;
};

// The role of a file by its name (the last component of a path): one of
// the eighteen names, or none.
std::optional<fitfiles::FileRole> role_of(std::string_view path);

// Checks the file at `path` as xprates reads it on `unit`; `role` says
// which places are used (none: no place).  A FIFO, socket or device is
// named as such and not opened.
FileCheck check_file(const std::string& path, std::optional<fitfiles::FileRole> role, int unit);

// The same for the bytes of a file, read from memory in blocks of
// `block_size` bytes (the tests).
FileCheck check_bytes(std::string_view name, std::string_view bytes, std::optional<fitfiles::FileRole> role,
                      std::size_t block_size = recio::InStream::kBlock);

// The same for bytes made up by the caller, e.g. more than memory holds.
FileCheck check_source(std::string_view name, recio::InStream::Source& bytes, std::optional<fitfiles::FileRole> role,
                       std::size_t block_size = recio::InStream::kBlock);

// What the set of files says: a number after the sixth value that the
// files of a kind (or of the whole set) share is their format, and no
// warning; a file whose shape departs from the one its siblings share is
// flagged where it departs, for a value too many or one left out.  Then
// each warning of a shift gets the range of the same place in the other
// files of the same kind.
void compare_with_set(std::vector<FileCheck>& files);

// Drops the diagnostics of the ids in `silenced`: how many warnings and
// notes it dropped.
std::size_t silence(std::vector<FileCheck>& files, std::span<const Id> silenced);

// The float as the shortest text that reads back to the same float
// ("inf", "-inf" and "nan" for the others).
std::string shortest(float f);

// The outputs (render.cpp).  Notes only with `verbose`; the values and
// their positions with `list` (--json always holds them).
std::string render_text(const FileCheck& f, bool verbose, bool list);
std::string render_summary(const std::vector<FileCheck>& files, std::size_t silenced = 0);
std::string render_json(const std::vector<FileCheck>& files, bool verbose);
std::string render_help_table();

// The exit statuses: 0 nothing to say, 1 an error (xprates would fail),
// 3 warnings only; 2 is a usage error (main.cpp).
inline constexpr int kClean = 0;
inline constexpr int kFails = 1;
inline constexpr int kUsage = 2;
inline constexpr int kWarnings = 3;
int exit_status(const std::vector<FileCheck>& files);

}  // namespace fitcheck
