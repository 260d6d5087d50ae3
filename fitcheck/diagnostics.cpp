// The one table of fitcheck's diagnostics, made from their list
// (check.hpp): --help, --json, -Wno-ID and the runs of the checks take
// their ids, severities, groups, checks and help from here; the manual page
// describes each (a test checks that it names every id).
#include <array>

#include "fitcheck/check.hpp"
#include "fitcheck/checks.hpp"

namespace fitcheck {
namespace {

using namespace detail;

constexpr std::array<DiagnosticInfo, kIds> kTable = {{
#define FITCHECK_ROW(id, name, severity, group, file_check, set_check, check, help) \
  {Id::id, name, Severity::severity, Group::group, file_check, set_check, check, help},
    FITCHECK_DIAGNOSTICS(FITCHECK_ROW)
#undef FITCHECK_ROW
}};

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
