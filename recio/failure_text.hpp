// The failures of the run-time, in one vocabulary: a Failure holds the
// tag and the reason of the failure report by number, so that it fits in a
// register; their texts are here and nowhere else.  For the report that
// ends the run (failure.hpp) and for a program that tells of a failure
// without ending its run.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace recio::text {

// Tags.
inline constexpr const char* kOpen = "open";
inline constexpr const char* kClose = "close";
inline constexpr const char* kListIn = "list in";
inline constexpr const char* kWrite = "write";
inline constexpr const char* kFormattedWrite = "formatted write";
inline constexpr const char* kBadRepetition = "bad repetition count";
inline constexpr const char* kInvalidNumber = "invalid number";
inline constexpr const char* kExponentField = "exponent field";

// Reasons.
inline constexpr const char* kUnitOutOfRange = "unit number out of range";
inline constexpr const char* kNotConnected = "unit not connected";
inline constexpr const char* kNotForReading = "unit not connected for reading";
inline constexpr const char* kNotForWriting = "unit not connected for writing";
inline constexpr const char* kEndOfFile = "end of file";
inline constexpr const char* kIncomprehensible = "incomprehensible list input";
inline constexpr const char* kItemMismatch = "item does not match its edit descriptor";
inline constexpr const char* kItemsRemain = "items remain but the format edits no data";
inline constexpr const char* kMissingValue = "missing value";

}  // namespace recio::text

namespace recio {

// The tags and reasons by number.  A reason of `system` is the system's
// text for an errno.  `missing_value` is a free-form read that left a place
// without a value, which a program may refuse (fitfiles.hpp).
enum class FailureTag : unsigned char {
  none, open, close, list_in, write, formatted_write, bad_repetition, invalid_number, exponent_field
};
enum class FailureReason : unsigned char {
  system, unit_out_of_range, not_connected, not_for_reading, not_for_writing,
  end_of_file, incomprehensible, item_mismatch, items_remain, missing_value
};

// How an operation failed: the tag and the reason of the failure report,
// the reason `system` standing for the system's text for `err`.  The tag
// `none` is no failure.
struct Failure {
  FailureTag tag = FailureTag::none;
  FailureReason reason = FailureReason::system;
  int err = 0;
  explicit operator bool() const noexcept { return tag != FailureTag::none; }
};

constexpr const char* tag_text(FailureTag tag) noexcept {
  switch (tag) {
    case FailureTag::none: break;
    case FailureTag::open: return text::kOpen;
    case FailureTag::close: return text::kClose;
    case FailureTag::list_in: return text::kListIn;
    case FailureTag::write: return text::kWrite;
    case FailureTag::formatted_write: return text::kFormattedWrite;
    case FailureTag::bad_repetition: return text::kBadRepetition;
    case FailureTag::invalid_number: return text::kInvalidNumber;
    case FailureTag::exponent_field: return text::kExponentField;
  }
  return "";
}

// Null for `system`.
constexpr const char* reason_text(FailureReason reason) noexcept {
  switch (reason) {
    case FailureReason::system: break;
    case FailureReason::unit_out_of_range: return text::kUnitOutOfRange;
    case FailureReason::not_connected: return text::kNotConnected;
    case FailureReason::not_for_reading: return text::kNotForReading;
    case FailureReason::not_for_writing: return text::kNotForWriting;
    case FailureReason::end_of_file: return text::kEndOfFile;
    case FailureReason::incomprehensible: return text::kIncomprehensible;
    case FailureReason::item_mismatch: return text::kItemMismatch;
    case FailureReason::items_remain: return text::kItemsRemain;
    case FailureReason::missing_value: return text::kMissingValue;
  }
  return nullptr;
}

// The reason of a failure as the report prints it: its text, or the
// system's text for its errno.
inline std::string_view reason_of(const Failure& failure) noexcept {
  const char* const reason = reason_text(failure.reason);
  return reason != nullptr ? reason : std::strerror(failure.err);
}

// "<tag>: <reason>", the report's first line, for a program that tells of
// a failure without ending its run.
inline std::string message_of(const Failure& failure) {
  return std::string(tag_text(failure.tag)) + ": " + std::string(reason_of(failure));
}

}  // namespace recio
