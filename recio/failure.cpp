#include "recio/failure.hpp"

#include <sys/uio.h>

#include <cstdlib>
#include <cstring>

#include "recio/unit.hpp"

namespace recio {
namespace {

// Decimal text of `n` at the end of buf; returns its first character.
char* decimal(int n, char* end) noexcept {
  const bool negative = n < 0;
  unsigned long m = negative ? 0UL - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
  char* p = end;
  do {
    *--p = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  if (negative) *--p = '-';
  return p;
}

iovec piece(std::string_view s) noexcept { return {const_cast<char*>(s.data()), s.size()}; }

// `name`, when given, names the unit instead of its own name.
void print_report(int unit, std::string_view tag, std::string_view reason,
                  const std::string_view* name = nullptr) noexcept {
  UnitState s = unit_state(unit);
  if (name != nullptr) s.name = *name;
  char num[16];
  char* const num_end = num + sizeof num;
  const char* const num_begin = decimal(unit, num_end);
  const bool named = !s.name.empty();
  const std::string_view list = s.last_list_directed ? "last format: list io\n" : "";
  const std::string_view dir = s.last_dir == Direction::reading ? "reading" : "writing";
  iovec v[] = {
      piece(tag),
      piece(": "),
      piece(reason),
      piece("\napparent state: unit "),
      piece({num_begin, static_cast<std::size_t>(num_end - num_begin)}),
      piece(named ? " named " : " (unnamed)"),
      piece(s.name),
      piece("\n"),
      piece(list),
      piece("lately "),
      piece(dir),
      piece(" sequential formatted external IO\n"),
  };
  // As few system calls as it can (one, normally), so that the report
  // stays together in a stream shared with other writers.
  write_report(v, static_cast<int>(sizeof v / sizeof v[0]));
}

[[noreturn]] void end_run(int unit, std::string_view tag, std::string_view reason,
                          const std::string_view* name = nullptr) noexcept {
  print_report(unit, tag, reason, name);
  close_all_units();  // a failing standard output can add nothing now: the status is 1 already
  std::exit(1);
}

}  // namespace

void fatal(int unit, Failure failure) noexcept { end_run(unit, tag_text(failure.tag), reason_of(failure)); }

void detail::fail_open(int unit, Failure failure, std::string_view name) noexcept {
  // The open names the unit once the unit is free and the number in range:
  // its own failures are the system's.  A failure before (a number out of
  // range, a failed flush of standard output) shows the unit as it is.
  if (failure.tag != FailureTag::open || failure.reason != FailureReason::system)
    fatal(unit, failure);
  name = open_name(name);
  end_run(unit, tag_text(failure.tag), reason_of(failure), &name);
}

}  // namespace recio
