// fitcheck's checks, one for each diagnostic of the table
// (diagnostics.cpp): those of one file, which look at what the read gave
// (items.hpp), and those of a set, which compare the files.  A new
// diagnostic is one row of the table, one check here, a paragraph of
// fitcheck(1) and one test row.
#pragma once

#include <string>
#include <vector>

#include "fitcheck/check.hpp"
#include "fitcheck/items.hpp"

namespace fitcheck::detail {

// What the checks of one file look at, and where they add what they find.
struct FileContext {
  FileCheck& file;
  const Listener& listener;
  const fitfiles::Values& values;
  const recio::ListReadResult& result;
  fitfiles::Outcome outcome;
  const Following& following;

  void add(Counter::Position at, Id id, std::string message) {
    file.diagnostics.push_back({at.line, at.column, id, std::move(message)});
  }
  // What a typo did to the values xprates uses, for the warnings of a
  // shift: "; the yield xprates uses is now 0.00614".
  std::string uses_now() const;
};

// The checks of one file.  The reader's failure gives one of its three
// errors (invalid-text, carriage-return, end-of-file).
void check_reader_failure(FileContext& c);
void check_empty_place(FileContext& c);
void check_shifted_values(FileContext& c);
void check_decimal_comma(FileContext& c);
void check_glued_values(FileContext& c);
void check_sign_exponent(FileContext& c);
void check_dropped_copies(FileContext& c);
void check_used_value(FileContext& c);
void check_repeat_count(FileContext& c);
void check_text_after(FileContext& c);
void check_lines_after(FileContext& c);

// The checks of a set (set.cpp): the shape of what follows the six values
// (shifted-values), the used values against the other bins' (out-of-line).
void judge_shapes(std::vector<FileCheck>& files);
void judge_values(std::vector<FileCheck>& files);

// What a file alone says of a number after its sixth value, and what its
// set says where its siblings have none there.
inline constexpr std::string_view kMayHaveMoved =
    ": a value typed twice, or a number split, would move the values one place on";
inline constexpr std::string_view kMoved = ": a value too many before it moved the values one place on";

std::string uses_now(const FileCheck& f);
bool is_shift(Id id);
void sort_by_position(std::vector<Diagnostic>& diagnostics);

}  // namespace fitcheck::detail
