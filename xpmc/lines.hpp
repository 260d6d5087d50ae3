// The lines of one input: a file, or standard input for "-", either of them
// gzip-compressed (told by its first bytes, not by its name), one line at a
// time.  A regular file of text is mapped and read in place, the pages read
// given back as the reading goes on; any other input is read in large
// blocks into a buffer of bounded size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace xpmc {

// A fault of an input, found at a line (0: the input as a whole).  Its
// text says what was expected or what went wrong.
struct InputError : std::runtime_error {
  std::uint64_t line;
  InputError(std::uint64_t at, const std::string& what) : std::runtime_error(what), line(at) {}
};

class LineReader {
 public:
  // The longest line read: a longer one is an error, so that memory stays
  // bounded whatever the file holds.
  static constexpr std::size_t kMaxLine = std::size_t{64} << 20;
  // The mapped pages are given back a run of this many bytes at a time.
  static constexpr std::ptrdiff_t kReleaseRun = std::ptrdiff_t{8} << 20;

  // Opens NAME ("-": standard input); throws InputError(0, …) where it
  // cannot be read (missing, unreadable, a folder).
  explicit LineReader(const std::string& name);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line, without its line end (and a carriage return before it):
  // false at the end of the input.
  bool next(std::string_view& line) {
    const char* nl = static_cast<const char*>(pos_ < end_ ? std::memchr(pos_, '\n', static_cast<std::size_t>(end_ - pos_)) : nullptr);
    if (nl == nullptr || (map_ != nullptr && nl - released_ > kReleaseRun)) return next_slow(line);
    line = trimmed(pos_, nl);
    pos_ = nl + 1;
    ++number_;
    return true;
  }
  // The number of the line last returned (the first is 1).
  std::uint64_t number() const { return number_; }
  // Whether the line last returned had no line end: the input ended within
  // it.
  bool partial() const { return partial_; }
  // Whether a compressed input ended before its compressed data did.
  bool compressed_cut() const { return compressed_cut_; }

 private:
  static std::string_view trimmed(const char* b, const char* e) {
    if (e > b && e[-1] == '\r') --e;
    return {b, static_cast<std::size_t>(e - b)};
  }
  bool next_slow(std::string_view& line);
  // Reads more bytes after end_ (moving the unread ones to the front first):
  // how many, 0 at the end.
  std::size_t refill();
  std::size_t read_raw(char* to, std::size_t size);
  // Gives back the mapped pages before pos_, a large run at a time.
  void release_mapped();

  std::string name_;
  int fd_ = -1;
  bool own_fd_ = false;
  std::vector<char> buffer_;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  std::uint64_t number_ = 0;
  bool partial_ = false;
  bool compressed_cut_ = false;
  bool at_end_ = false;
  char* map_ = nullptr;  // the mapped file, map_size_ bytes
  std::size_t map_size_ = 0;
  const char* released_ = nullptr;  // the mapped pages before it are given back
  struct Inflater;
  std::unique_ptr<Inflater> gz_;  // set for a compressed input
};

}  // namespace xpmc
