// The fit-result files of the rate correction: their names, in the order
// xprates opens them, the units they are read on, the six places of a file
// and which of them xprates uses, and what makes a file malformed.  Shared
// by xprates, which reads them, and fitcheck, which says what it read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "recio/failure_text.hpp"
#include "recio/list_read.hpp"

namespace fitfiles {

inline constexpr std::size_t kBins = 9;

// Bin i + 1 has its fit results in "mcfit<i>.dat" (a fit to simulated
// events) and "dafit<i>.dat" (a fit to data), both read on unit 90 + i: the
// nine MC files first, all opened before the first is read, then the nine
// data files.
enum class Kind : unsigned char { mc, data };
inline constexpr int kFirstUnit = 90;
constexpr int unit_of(std::size_t bin_index) { return kFirstUnit + static_cast<int>(bin_index); }
inline constexpr std::array<std::string_view, kBins> kMcNames = {
    "mcfit0.dat", "mcfit1.dat", "mcfit2.dat", "mcfit3.dat", "mcfit4.dat",
    "mcfit5.dat", "mcfit6.dat", "mcfit7.dat", "mcfit8.dat"};
inline constexpr std::array<std::string_view, kBins> kDataNames = {
    "dafit0.dat", "dafit1.dat", "dafit2.dat", "dafit3.dat", "dafit4.dat",
    "dafit5.dat", "dafit6.dat", "dafit7.dat", "dafit8.dat"};

struct FileRole {
  Kind kind;
  std::size_t bin_index;  // 0 to 8: bin 1 to 9
};
// The eighteen files in the order xprates reads them.
inline constexpr std::size_t kFiles = 2 * kBins;
constexpr std::string_view name_of(FileRole r) {
  return r.kind == Kind::mc ? kMcNames[r.bin_index] : kDataNames[r.bin_index];
}
constexpr FileRole role_in_order(std::size_t n) {
  return n < kBins ? FileRole{Kind::mc, n} : FileRole{Kind::data, n - kBins};
}

// The six numbers of a file, one free-form read: reference count, three
// fit parameters the run does not use, fitted yield and its error.  xprates
// uses the reference count and the yield of an MC file, the yield of a
// data file; the others only hold their places.
inline constexpr std::size_t kPlaces = 6;
inline constexpr std::size_t kRefPlace = 0;
inline constexpr std::size_t kYieldPlace = 4;
using Values = std::array<float, kPlaces>;
constexpr bool is_used(Kind kind, std::size_t place) {
  return place == kYieldPlace || (kind == Kind::mc && place == kRefPlace);
}
// What a place holds, for messages.
// The kind of a file as the messages name it.
constexpr std::string_view kind_name(Kind kind) { return kind == Kind::mc ? "MC" : "data"; }

constexpr std::string_view place_name(std::size_t place) {
  switch (place) {
    case kRefPlace: return "reference count";
    case kYieldPlace: return "yield";
    case kPlaces - 1: return "yield error";
    default: return "fit parameter";
  }
}

// A read that leaves a place without a value (a null value, an r* null, a
// slash before the sixth number) means a malformed file: no yield or
// reference count may be made up for it.  The read's mask of assigned
// places, and the failure it is.
inline constexpr std::uint64_t kAllPlaces = (std::uint64_t{1} << kPlaces) - 1;
constexpr bool complete(std::uint64_t assigned) { return assigned == kAllPlaces; }
inline constexpr recio::Failure kMissingValue{recio::FailureTag::list_in, recio::FailureReason::missing_value};

// The read of a file, the same in xprates and fitcheck: one free-form read
// of the six places from the start of the file (recio's list read, plain
// or traced), then what it means for the file: all six places read, the
// reader's own failure (its failure report), or a place left empty (the
// missing-value report above).  xprates' read (list_read_assigned) ends the
// run on the reader's failure itself and tests complete() on what is left:
// the same rule, in the form that costs its run nothing.
enum class Outcome : unsigned char { read, reader_failed, place_left_empty };
constexpr Outcome outcome_of(const recio::ListReadResult& r) {
  return r.status != recio::ReadStatus::ok ? Outcome::reader_failed
         : complete(r.assigned)            ? Outcome::read
                                           : Outcome::place_left_empty;
}

}  // namespace fitfiles
