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
