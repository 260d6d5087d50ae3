// Free-form (list-directed) input of 32-bit floats.
#pragma once

#include <cstdint>
#include <span>

#include "recio/failure_text.hpp"
#include "recio/instream.hpp"

namespace recio {

enum class ReadStatus : std::uint8_t {
  ok,
  end_of_file,        // "list in: end of file"
  bad_repetition,     // "bad repetition count: incomprehensible list input"
  invalid_number,     // "invalid number: incomprehensible list input"
  exponent_field,     // "exponent field: incomprehensible list input"
  read_error,         // read(2) failed: "list in: <system text>"
};

struct ListReadResult {
  ReadStatus status = ReadStatus::ok;
  int sys_errno = 0;  // for read_error
  // Bit i is set when items[i] received a value; null values, r* nulls and
  // a slash leave items unchanged and their bits clear.
  std::uint64_t assigned = 0;
};

// Items with a bit in `assigned`; a longer read fills later items too but
// records none of them there.
inline constexpr std::size_t kMaxListItems = 64;

// Reads the next items.size() values from `in` by the free-form rules and
// returns how the read went, which items it assigned included:
//  - separators: blanks, tabs, line feeds, and one comma that follows a
//    value (or r*value, or r* nulls); any other comma is a null value; a
//    slash ends the read;
//  - r*value is r copies of value, r* alone (followed by a blank, tab, line
//    feed, comma, slash or end of input) r null values; r is an unsigned
//    nonzero integer, digits alone, copies past the last item are dropped;
//    a number with a point or an exponent is a value even before a '*',
//    which then begins the next item;
//  - a value: optional sign, digits with an optional point, an optional
//    exponent of E, e, D or d with an optional sign and at least one digit,
//    or a sign alone right after the digits; at most 40 significant digits
//    are used; the decimal is rounded to the nearest double, then to float;
//  - the byte after a value is looked at only when the next item starts:
//    a carriage return is no separator, so it fails there, and anything
//    after the last value is never examined;
//  - after the read ends, the rest of the current line, line feed included,
//    is skipped.
// Failures: a '*' that begins an item, or before a '*' a zero or signed
// count, or a sign, point or exponent without its digits (bad_repetition);
// a byte that cannot begin a value, or a sign or point with no digit
// (invalid_number); an exponent without digits (exponent_field); end of
// input before the last item (end_of_file); a failed read(2), whatever was
// being scanned (read_error).
// On failure the items read so far keep their new values.
ListReadResult list_read_result(InStream& in, std::span<float> items);

// What a read tells its listener, as it reads: each by the offsets of its
// bytes in the stream (InStream::offset()), a span being [begin, end).
//  - value: the text of a value (sign, digits, point, exponent), which
//    items [item, item + copies) received; the copies of r*value come in
//    one call, after the call of the count;
//  - repeat: the count and its '*' of r*value or r*, then the number of
//    copies it asks for (those past the last item included);
//  - null: a null value (its comma, or the byte after r*) leaving items
//    [item, item + copies) without a value;
//  - slash: the slash that ended the read;
//  - rest: the rest of the line the read skipped at its end, line feed
//    included (empty at the end of input);
//  - failure: the place where the read failed, and why: the byte that
//    cannot begin or continue the item there, or the end of input.
// The reader is instantiated for a listener type known at compile time.
// The default, NoListener, hears nothing: list_read_result above is that
// instantiation, and its calls compile to nothing.  ReadTrace is the one
// for a program that wants to hear (its calls are virtual).
struct NoListener {
  void value(std::uint64_t, std::uint64_t, std::size_t, std::size_t) noexcept {}
  void repeat(std::uint64_t, std::uint64_t, std::size_t) noexcept {}
  void null(std::uint64_t, std::size_t, std::size_t) noexcept {}
  void slash(std::uint64_t) noexcept {}
  void rest(std::uint64_t, std::uint64_t) noexcept {}
  void failure(std::uint64_t, ReadStatus) noexcept {}
};

class ReadTrace {
 public:
  virtual void value(std::uint64_t begin, std::uint64_t end, std::size_t item, std::size_t copies) noexcept = 0;
  virtual void repeat(std::uint64_t begin, std::uint64_t end, std::size_t count) noexcept = 0;
  virtual void null(std::uint64_t at, std::size_t item, std::size_t copies) noexcept = 0;
  virtual void slash(std::uint64_t at) noexcept = 0;
  virtual void rest(std::uint64_t begin, std::uint64_t end) noexcept = 0;
  virtual void failure(std::uint64_t at, ReadStatus status) noexcept = 0;

 protected:
  ~ReadTrace() = default;
};

// The same read as list_read_result, told to `trace`.
ListReadResult list_read_traced(InStream& in, std::span<float> items, ReadTrace& trace);

// The failure of a failed read, as the failure report tells it (none for
// a read that did not fail).
Failure failure_of(const ListReadResult& r);

}  // namespace recio
