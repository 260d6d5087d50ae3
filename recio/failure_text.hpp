// The texts of the failure report: the tag of each failed operation and
// the run-time's own reasons (the others are the system's texts for an
// errno).  One place, for the report and for a program that tells of a
// failure without ending its run.
#pragma once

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

}  // namespace recio::text

namespace recio {

// The tags and reasons of a failed unit operation by number, so that a
// failure value fits in a register.  A reason of `system` is the system's
// text for an errno.
enum class FailureTag : unsigned char { none, open, close, list_in, write };
enum class FailureReason : unsigned char { system, unit_out_of_range, not_connected, not_for_reading, not_for_writing };

constexpr const char* tag_text(FailureTag tag) noexcept {
  switch (tag) {
    case FailureTag::none: break;
    case FailureTag::open: return text::kOpen;
    case FailureTag::close: return text::kClose;
    case FailureTag::list_in: return text::kListIn;
    case FailureTag::write: return text::kWrite;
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
  }
  return nullptr;
}

}  // namespace recio
