// The one table of fitcheck's diagnostics: --help, --json, -Wno-ID and the
// checks take their ids, severities and help from here; the manual page
// describes each (a test checks that it names every id).
#include <array>

#include "fitcheck/check.hpp"

namespace fitcheck {
namespace {

using S = Severity;

constexpr std::array<DiagnosticInfo, kIds> kTable = {{
    {Id::open_failed, "open-failed", S::error, "the open xprates makes",
     "the file is missing or cannot be opened: open: No such file or directory"},
    {Id::not_a_file, "not-a-file", S::error, "the file's type, before the open",
     "a FIFO, socket or device in place of a file: xprates would wait or read no file"},
    {Id::empty_place, "empty-place", S::error, "the places the read left without a value",
     "a place left empty by a null value or a slash: 1,,3 4 5 6 -> list in: missing value"},
    {Id::invalid_text, "invalid-text", S::error, "the reader's failure",
     "text that is no value among the six: 1 2 x 4 5 6 -> invalid number: ..."},
    {Id::carriage_return, "carriage-return", S::error, "the reader's failure at a carriage return",
     "a carriage return inside the six values (CR LF line ends)"},
    {Id::end_of_file, "end-of-file", S::error, "the reader's failure at the end of the file",
     "the file ends before its sixth value -> list in: end of file"},
    {Id::shifted_values, "shifted-values", S::warning, "what follows the sixth value",
     "a number follows the sixth value: a value too many moved the others one place on"},
    {Id::decimal_comma, "decimal-comma", S::warning, "the separators between the values",
     "a comma between digits where values are separated by blanks: 36903,5"},
    {Id::glued_values, "glued-values", S::warning, "the separators between the values",
     "a value glued to the previous one: 969433..2  1.2.3"},
    {Id::sign_exponent, "sign-exponent", S::warning, "the text of each value",
     "a sign that starts an exponent without a letter: 1318.2-5"},
    {Id::dropped_copies, "dropped-copies", S::warning, "the repeat counts",
     "a repeat count with copies past the sixth place: 1 2 3 4 4 2*5"},
    {Id::used_value, "used-value", S::warning, "the values xprates uses",
     "a used value that is zero, negative, inf or nan: 0 1 2 3 -5 6"},
    {Id::out_of_line, "out-of-line", S::warning, "the used values against the set's",
     "a used value four times off the set's: a decimal point typed or lost, 893042.3 as 8930423"},
    {Id::repeat_count, "repeat-count", S::note, "the repeat counts", "a repeat count: 73845 3*0. 72961.3 289.6"},
    {Id::text_after, "text-after", S::note, "the rest of the sixth value's line",
     "text after the sixth value on its line: ... 171.4  ! comment"},
    {Id::lines_after, "lines-after", S::note, "the lines after the sixth value's",
     "lines after it, never read: # fit: gaussian peak"},
}};

constexpr bool table_in_order() {
  for (std::size_t n = 0; n < kTable.size(); ++n)
    if (static_cast<std::size_t>(kTable[n].id) != n) return false;
  return true;
}
static_assert(table_in_order(), "the table holds each id at its place");

}  // namespace

std::span<const DiagnosticInfo> diagnostic_table() { return kTable; }

const DiagnosticInfo& info(Id id) { return kTable[static_cast<std::size_t>(id)]; }

std::optional<Id> id_named(std::string_view name) {
  for (const DiagnosticInfo& d : kTable)
    if (d.name == name) return d.id;
  return std::nullopt;
}

const char* severity_name(Severity s) {
  switch (s) {
    case Severity::note:
      return "note";
    case Severity::warning:
      return "warning";
    case Severity::error:
      return "error";
  }
  return "";
}

}  // namespace fitcheck
