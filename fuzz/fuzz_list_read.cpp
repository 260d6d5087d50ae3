// Fuzz target for the free-form reader: list_read_result over an InStream.
//
// The first byte b of the input chooses, with v = b - 1 (mod 256):
//   k = (v & 7) + 1 values per read ('1'..'8' read 1 to 8 values);
//   v & 0x40: the stream comes through a pipe, read in blocks of
//     1, 2, 3, 4, 5, 16, 64 or 4096 bytes as v >> 3 & 7 says, so that
//     tokens and line ends straddle refills, or lie inside a block after
//     the stale bytes of a longer read ('A'..'H': blocks of one byte,
//     'a'..'h' of five, 'q'..'x' of 64); otherwise the
//     stream is read from memory;
//   v & 0x80: round-trip mode (below).
// The rest of the input is the stream.  Up to four reads of k values are
// made one after the other on it.  Each read is checked against a small
// reference reader written independently from the free-form rules: the
// status, which items were assigned and their bits, and where the stream is
// left (what remains after the last read).  Where the rules leave the
// outcome open (a value glued to a character that could start another, a
// sign or point with no digit, ...) only the general invariants are checked:
// a known status, no bit beyond k, untouched items keep their bits.
//
// Every read is also made on a second stream over the same bytes that
// hands them out one at a time.  No token then lies inside a block, so the
// reader takes each the general way; the reads on the stream under test,
// which take plain values the fast way, must give the same status, items
// and bits, and leave the same bytes, whatever the rules say of the input.
//
// Every read is made a third time, traced (list_read_traced, over a memory
// stream): it must give the same status, items and bits, its listener must
// hear a value for each assigned item and none for the others, a failure
// exactly when the read fails, and spans in order inside the input.
//
// Round-trip mode: the rest of the input gives k floats, each with a
// printing style ("%.9g", "%.9e", D and sign-only exponents, leading
// zeros, 45 digits, r*value) and a separator; the text so made must read
// back bit for bit, and the stream must be left at the next line.
#include <unistd.h>

#include <array>
#include <cmath>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "recio/instream.hpp"
#include "recio/list_read.hpp"

namespace {

using recio::ReadStatus;

constexpr int kMaxK = 8;
constexpr int kReads = 4;
constexpr std::size_t kMaxFdInput = 32768;  // a pipe holds it whole

[[noreturn]] void fail(const char* what, std::string_view stream) {
  std::fprintf(stderr, "fuzz_list_read: %s\nstream (%zu bytes): \"", what, stream.size());
  for (const char c : stream) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f && c != '"' && c != '\\')
      std::fputc(c, stderr);
    else
      std::fprintf(stderr, "\\x%02x", u);
  }
  std::fputs("\"\n", stderr);
  std::abort();
}

std::uint32_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }
float float_of(std::uint32_t u) { return std::bit_cast<float>(u); }
// Distinct NaN payloads mark the items no read has touched.
float sentinel(int i) { return float_of(0x7fa00000u + static_cast<std::uint32_t>(i) + 1); }

// ---------------------------------------------------------------------------
// Reference reader.

bool is_sep(int c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool can_begin_value(int c) { return is_digit(c) || c == '+' || c == '-' || c == '.'; }

enum class Verdict {
  exact,      // status, assigned items, their bits and the end position are fixed
  any_error,  // the read must fail; how is not fixed
  open,       // the rules leave the outcome open
};

struct Expect {
  Verdict verdict = Verdict::exact;
  ReadStatus status = ReadStatus::ok;
  std::uint64_t assigned = 0;
  std::array<float, kMaxK> values{};
};

// Decimal digits, the count of those after the point and an exponent,
// converted as the rules say: at most 40 significant digits (the rest cut
// off), to the nearest double, then to the nearest float.
float convert(bool negative, std::string_view digits, long frac_digits, long exponent) {
  std::size_t first = 0;
  while (first < digits.size() && digits[first] == '0') ++first;
  digits.remove_prefix(first);
  if (digits.empty()) return negative ? -0.0f : 0.0f;
  const std::string_view kept = digits.substr(0, 40);
  const long scale = exponent - frac_digits + static_cast<long>(digits.size() - kept.size());
  std::string text = negative ? "-" : "";
  text += kept;
  text += 'e';
  text += std::to_string(scale);
  return static_cast<float>(std::strtod(text.c_str(), nullptr));
}

class Reference {
 public:
  explicit Reference(std::string_view s) : s_(s) {}
  std::size_t pos() const { return p_; }

  // One read of k values; `values` holds the items before the read.
  Expect read(int k, const std::array<float, kMaxK>& values) {
    Expect e;
    e.values = values;
    int i = 0;
    bool after_value = false;  // a comma now is the separator of a value (or of r*)
    while (i < k) {
      while (peek() >= 0 && is_sep(peek())) ++p_;
      const int c = peek();
      if (c < 0) return done(e, ReadStatus::end_of_file);
      if (c == ',') {
        ++p_;
        if (!after_value) ++i;  // a null value
        after_value = false;
        continue;
      }
      after_value = false;
      if (c == '/') {
        ++p_;
        break;
      }
      if (c == '*') return done(e, ReadStatus::bad_repetition);
      // A repeat count: digits and '*', with no sign.
      std::size_t q = p_ + ((c == '+' || c == '-') ? 1 : 0);
      std::size_t r_end = q;
      while (r_end < s_.size() && is_digit(s_[r_end])) ++r_end;
      long long repeat = 1;
      if (r_end > q && r_end < s_.size() && s_[r_end] == '*') {
        if (q != p_) return done(e, ReadStatus::bad_repetition);
        repeat = 0;
        for (std::size_t j = q; j < r_end; ++j) repeat = std::min(repeat * 10 + (s_[j] - '0'), 1LL << 40);
        if (repeat == 0) return done(e, ReadStatus::bad_repetition);
        p_ = r_end + 1;
        const int d = peek();
        if (d < 0 || is_sep(d) || d == ',' || d == '/') {
          i += static_cast<int>(std::min<long long>(repeat, k - i));
          after_value = true;
          continue;
        }
        if (!can_begin_value(d)) return open(e);
      } else if (!can_begin_value(c)) {
        return done(e, ReadStatus::invalid_number);
      }
      // A value.
      bool negative = false;
      if (peek() == '+' || peek() == '-') negative = s_[p_++] == '-';
      std::string digits;
      long frac = 0;
      while (is_digit(peek())) digits += s_[p_++];
      if (peek() == '.') {
        ++p_;
        while (is_digit(peek())) {
          digits += s_[p_++];
          ++frac;
        }
      }
      if (digits.empty()) return open(e);
      long exponent = 0;
      const int x = peek();
      if (x == 'E' || x == 'e' || x == 'D' || x == 'd' || x == '+' || x == '-') {
        if (x != '+' && x != '-') ++p_;
        bool exp_negative = false;
        if (peek() == '+' || peek() == '-') exp_negative = s_[p_++] == '-';
        if (!is_digit(peek())) {
          // "1.5e*": a bad exponent or a bad repeat count; either will do.
          if (peek() == '*') {
            e.verdict = Verdict::any_error;
            return e;
          }
          return done(e, ReadStatus::exponent_field);
        }
        while (is_digit(peek())) exponent = std::min(exponent * 10 + (s_[p_++] - '0'), 100000000L);
        if (exp_negative) exponent = -exponent;
      }
      const float value = convert(negative, digits, frac, exponent);
      const int copies = static_cast<int>(std::min<long long>(repeat, k - i));
      const bool last = i + copies >= k;
      const int t = peek();
      if (!(t < 0 || is_sep(t) || t == ',' || t == '/')) {
        // A carriage return is no separator: fine after the last value only.
        // A '*' after a value (which has a point or an exponent, or follows
        // r*) is never looked at after the last one; otherwise it begins the
        // next item, a repeat without its count.
        if ((t == '\r' && last) || t == '*') {
        } else if (last || can_begin_value(t)) {
          return open(e);
        } else {
          e.verdict = Verdict::any_error;
          return e;
        }
      }
      for (int j = 0; j < copies; ++j, ++i) {
        e.values[i] = value;
        e.assigned |= std::uint64_t{1} << i;
      }
      after_value = true;
    }
    // The read is over: the rest of its line is skipped.
    while (p_ < s_.size() && s_[p_] != '\n') ++p_;
    if (p_ < s_.size()) ++p_;
    return done(e, ReadStatus::ok);
  }

 private:
  int peek() const { return p_ < s_.size() ? static_cast<unsigned char>(s_[p_]) : -1; }
  static Expect done(Expect& e, ReadStatus st) {
    e.status = st;
    return e;
  }
  static Expect open(Expect& e) {
    e.verdict = Verdict::open;
    return e;
  }

  std::string_view s_;
  std::size_t p_ = 0;
};

// ---------------------------------------------------------------------------
// The stream under test.

// A pipe that holds `data`, its writing end closed.
int make_feed(std::string_view data) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  if (::write(fds[1], data.data(), data.size()) != static_cast<ssize_t>(data.size())) std::abort();
  ::close(fds[1]);
  return fds[0];
}

// `data` handed out one byte a read.
class OneByteAtATime final : public recio::InStream::Source {
 public:
  explicit OneByteAtATime(std::string_view data) : rest_(data) {}
  ssize_t read(char* buf, std::size_t size) noexcept override {
    if (rest_.empty() || size == 0) return 0;
    buf[0] = rest_[0];
    rest_.remove_prefix(1);
    return 1;
  }

 private:
  std::string_view rest_;
};

std::size_t remaining(recio::InStream& in, std::string_view data) {
  std::size_t n = 0;
  while (in.get() != recio::InStream::kEof)
    if (++n > data.size()) fail("the stream yields more bytes than it holds", data);
  return n;
}

struct Stream {
  Stream(std::string_view data, bool by_fd, std::size_t piece) {
    if (by_fd) {
      fd = make_feed(data);
      in = std::make_unique<recio::InStream>(fd, piece);
    } else {
      in = std::make_unique<recio::InStream>(data);
    }
  }
  ~Stream() {
    in.reset();
    if (fd >= 0) ::close(fd);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  int fd = -1;
  std::unique_ptr<recio::InStream> in;
};

void check_failure(const recio::ListReadResult& r, std::string_view stream) {
  const std::string message = recio::message_of(recio::failure_of(r));
  bool good = true;
  switch (r.status) {
    case ReadStatus::end_of_file: good = message == "list in: end of file"; break;
    case ReadStatus::bad_repetition: good = message == "bad repetition count: incomprehensible list input"; break;
    case ReadStatus::invalid_number: good = message == "invalid number: incomprehensible list input"; break;
    case ReadStatus::exponent_field: good = message == "exponent field: incomprehensible list input"; break;
    default: break;
  }
  if (!good) fail("failure_of() gives the wrong failure text", stream);
}

// What the traced read told, checked as it comes.
struct Trace final : recio::ReadTrace {
  std::uint64_t size = 0;       // of the input
  std::uint64_t last = 0;       // where the last span ended
  std::uint64_t assigned = 0;   // the items a value was given
  int failures = 0;
  bool ordered = true;          // every span in order, inside the input
  void span(std::uint64_t b, std::uint64_t e) {
    if (b < last || e < b || e > size) ordered = false;
    last = e;
  }
  void value(std::uint64_t b, std::uint64_t e, std::size_t item, std::size_t copies) noexcept override {
    span(b, e);
    if (copies == 0 || b == e) ordered = false;
    for (std::size_t j = item; j < item + copies && j < 64; ++j) assigned |= std::uint64_t{1} << j;
  }
  void repeat(std::uint64_t b, std::uint64_t e, std::size_t) noexcept override { span(b, e); }
  void null(std::uint64_t at, std::size_t, std::size_t) noexcept override { span(at, at); }
  void slash(std::uint64_t at) noexcept override { span(at, at + 1); }
  void rest(std::uint64_t b, std::uint64_t e) noexcept override { span(b, e); }
  void failure(std::uint64_t at, ReadStatus) noexcept override {
    span(at, at);
    ++failures;
  }
};

const char* status_name(ReadStatus st) {
  switch (st) {
    case ReadStatus::ok: return "ok";
    case ReadStatus::end_of_file: return "end_of_file";
    case ReadStatus::bad_repetition: return "bad_repetition";
    case ReadStatus::invalid_number: return "invalid_number";
    case ReadStatus::exponent_field: return "exponent_field";
    case ReadStatus::read_error: return "read_error";
  }
  return "?";
}

// Runs `reads` reads of k values on `data` and checks each.  In round-trip
// mode the first read must give `roundtrip` and leave `rest` bytes.
void run_reads(std::string_view data, int k, int reads, bool by_fd, std::size_t piece,
               const std::array<float, kMaxK>* roundtrip = nullptr, std::size_t rest = 0) {
  Stream stream(data, by_fd, piece);
  OneByteAtATime bytes(data);
  recio::InStream general(bytes, 1);
  recio::InStream traced(data);
  Reference ref(data);
  bool tracking = true;  // the reference knows where the stream is
  for (int n = 0; n < reads; ++n) {
    std::array<float, kMaxK> items{};
    for (int i = 0; i < kMaxK; ++i) items[i] = sentinel(i);
    const std::array<float, kMaxK> before = items;
    const recio::ListReadResult res = recio::list_read_result(*stream.in, std::span<float>(items.data(), k));

    std::array<float, kMaxK> general_items = before;
    const recio::ListReadResult general_res =
        recio::list_read_result(general, std::span<float>(general_items.data(), k));
    if (res.status != general_res.status || res.assigned != general_res.assigned) {
      std::fprintf(stderr, "read %d of %d values: got %s assigned %#llx, the general way %s assigned %#llx\n", n + 1,
                   k, status_name(res.status), static_cast<unsigned long long>(res.assigned),
                   status_name(general_res.status), static_cast<unsigned long long>(general_res.assigned));
      fail("the fast path and the general one differ in status or assigned items", data);
    }
    for (int i = 0; i < k; ++i)
      if (bits_of(items[i]) != bits_of(general_items[i])) {
        std::fprintf(stderr, "read %d, item %d: got %08x, the general way %08x\n", n + 1, i, bits_of(items[i]),
                     bits_of(general_items[i]));
        fail("the fast path and the general one differ in a value", data);
      }

    std::array<float, kMaxK> traced_items = before;
    Trace trace;
    trace.size = data.size();
    trace.last = traced.offset();
    const recio::ListReadResult traced_res =
        recio::list_read_traced(traced, std::span<float>(traced_items.data(), k), trace);
    if (traced_res.status != res.status || traced_res.assigned != res.assigned)
      fail("the traced read and the plain one differ in status or assigned items", data);
    for (int i = 0; i < k; ++i)
      if (bits_of(items[i]) != bits_of(traced_items[i])) fail("the traced read and the plain one differ in a value", data);
    if (trace.assigned != res.assigned) fail("the traced read's values are not the items it assigned", data);
    if (trace.failures != (res.status == ReadStatus::ok ? 0 : 1)) fail("the traced read's failure is not heard once", data);
    if (!trace.ordered) fail("the traced read's spans are out of order or outside the input", data);

    if (static_cast<unsigned>(res.status) > static_cast<unsigned>(ReadStatus::read_error))
      fail("status out of range", data);
    if (res.status == ReadStatus::read_error || res.sys_errno != 0) fail("read error on a healthy stream", data);
    if ((res.assigned >> k) != 0) fail("assigned bit beyond the items", data);
    for (int i = 0; i < kMaxK; ++i) {
      const bool set = (res.assigned >> i) & 1;
      if (!set && bits_of(items[i]) != bits_of(sentinel(i))) fail("an item not assigned was changed", data);
      if (set && std::isnan(items[i])) fail("an assigned item is NaN", data);
    }
    if (res.status != ReadStatus::ok) check_failure(res, data);

    if (roundtrip != nullptr) {
      const std::uint64_t all = (std::uint64_t{1} << k) - 1;
      if (res.status != ReadStatus::ok || res.assigned != all) {
        std::fprintf(stderr, "status %s, assigned %#llx\n", status_name(res.status),
                     static_cast<unsigned long long>(res.assigned));
        fail("round trip: the printed values do not all read back", data);
      }
      for (int i = 0; i < k; ++i)
        if (bits_of(items[i]) != bits_of((*roundtrip)[i])) {
          std::fprintf(stderr, "item %d: read %.9g (%08x), printed %.9g (%08x)\n", i, static_cast<double>(items[i]),
                       bits_of(items[i]), static_cast<double>((*roundtrip)[i]), bits_of((*roundtrip)[i]));
          fail("round trip: a value reads back different", data);
        }
    }

    if (!tracking) {
      if (res.status != ReadStatus::ok) break;
      continue;
    }
    const Expect want = ref.read(k, before);
    if (want.verdict == Verdict::open) {
      if (roundtrip != nullptr) fail("reference: a round-trip text is not exact", data);
      tracking = false;
      if (res.status != ReadStatus::ok) break;
      continue;
    }
    if (want.verdict == Verdict::any_error) {
      if (res.status == ReadStatus::ok) fail("read succeeds where it must fail", data);
      tracking = false;
      break;
    }
    if (res.status != want.status || res.assigned != want.assigned) {
      std::fprintf(stderr, "read %d of %d values: got %s assigned %#llx, want %s assigned %#llx\n", n + 1, k,
                   status_name(res.status), static_cast<unsigned long long>(res.assigned), status_name(want.status),
                   static_cast<unsigned long long>(want.assigned));
      fail("wrong status or assigned items", data);
    }
    for (int i = 0; i < k; ++i)
      if (bits_of(items[i]) != bits_of(want.values[i])) {
        std::fprintf(stderr, "read %d, item %d: got %.9g (%08x), want %.9g (%08x)\n", n + 1, i,
                     static_cast<double>(items[i]), bits_of(items[i]), static_cast<double>(want.values[i]),
                     bits_of(want.values[i]));
        fail("wrong value", data);
      }
    if (res.status != ReadStatus::ok) {
      tracking = false;  // where a failed read leaves the stream is not fixed
      break;
    }
  }
  if (roundtrip != nullptr && ref.pos() != data.size() - rest) fail("reference: round-trip text ends elsewhere", data);
  // What remains must be what the general way left, and what the
  // reference left where it knows.
  const std::size_t remain = remaining(*stream.in, data);
  if (remain != remaining(general, data)) fail("the fast path and the general one leave different bytes", data);
  if (remain != remaining(traced, data)) fail("the traced read and the plain one leave different bytes", data);
  if (!tracking) return;
  if (remain != data.size() - ref.pos()) {
    std::fprintf(stderr, "%zu bytes remain after the reads, want %zu\n", remain, data.size() - ref.pos());
    fail("stream left at the wrong place", data);
  }
}

// Round trip: k floats printed in fuzz-chosen styles, with separators.
void roundtrip_mode(const std::uint8_t* d, std::size_t n, int k, bool by_fd, std::size_t piece) {
  auto byte = [&](std::size_t j) -> std::uint8_t { return j < n ? d[j] : 0; };
  std::array<float, kMaxK> want{};
  std::string text;
  static constexpr const char* kSeps[] = {" ", ",", ", ", " , ", "\n", "\t", "  \n\n ", ",\n"};
  static constexpr const char* kEnds[] = {"\n", "\r\n", "", "/\n", " 1 2 x ignored\n", ",\n", " ,,\n", "\n\n"};
  std::size_t j = 0;
  std::size_t value_end = 0;
  for (int i = 0; i < k; ++i, j += 6) {
    std::uint32_t u = static_cast<std::uint32_t>(byte(j)) | static_cast<std::uint32_t>(byte(j + 1)) << 8 |
                      static_cast<std::uint32_t>(byte(j + 2)) << 16 | static_cast<std::uint32_t>(byte(j + 3)) << 24;
    if ((u & 0x7f800000u) == 0x7f800000u) u &= ~0x40000000u;  // keep it finite
    const float f = float_of(u);
    want[i] = f;
    const std::uint8_t style = byte(j + 4);
    char buf[128];
    const double v = f;
    switch (style % 10) {
      case 0: std::snprintf(buf, sizeof buf, "%.9g", v); break;
      case 1: std::snprintf(buf, sizeof buf, "%.9e", v); break;
      case 2: std::snprintf(buf, sizeof buf, "%.9E", v); break;
      case 3:
      case 4:
      case 5: {
        std::snprintf(buf, sizeof buf, "%.9e", v);
        char* e = std::strchr(buf, 'e');
        if (style % 10 == 5)
          std::memmove(e, e + 1, std::strlen(e));  // 1.5e-03 -> 1.5-03
        else
          *e = style % 10 == 3 ? 'D' : 'd';
        break;
      }
      case 6: std::snprintf(buf, sizeof buf, "%.17g", v); break;
      case 7: std::snprintf(buf, sizeof buf, "%.45e", v); break;
      case 8: std::snprintf(buf, sizeof buf, "%+.9g", v); break;
      default: std::snprintf(buf, sizeof buf, "1*%.9g", v); break;
    }
    std::string item = buf;
    if ((style / 10) % 2 == 1) {  // leading zeros after the sign
      const std::size_t at = item.find_first_of("0123456789.", item.find('*') + 1);
      item.insert(at, "00");
    }
    text += item;
    const std::uint8_t sep = byte(j + 5);
    if (i + 1 < k) {
      text += kSeps[sep % 8];
    } else {
      value_end = text.size();
      text += kEnds[sep % 8];
    }
  }
  if (!text.empty() && text.back() == '\n') text += "REST 1 2 3\n";
  // The read ends by skipping the rest of the last value's line.
  const std::size_t nl = text.find('\n', value_end);
  const std::size_t rest = nl == std::string::npos ? 0 : text.size() - (nl + 1);
  // An exact-size copy: a read past the end is an AddressSanitizer report.
  const std::unique_ptr<char[]> copy(new char[text.size()]);
  std::memcpy(copy.get(), text.data(), text.size());
  run_reads(std::string_view(copy.get(), text.size()), k, 1, by_fd && text.size() <= kMaxFdInput, piece, &want, rest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t v = static_cast<std::uint8_t>(data[0] - 1);
  const int k = (v & 7) + 1;
  // Blocks of 1 to 5 bytes cut tokens; larger ones hold whole tokens, with
  // the stale bytes of longer reads after the last.
  constexpr std::size_t kPieces[] = {1, 2, 3, 4, 5, 16, 64, 4096};
  const std::size_t piece = kPieces[(v >> 3) & 7];
  const bool by_fd = (v & 0x40) != 0;
  if (v & 0x80) {
    roundtrip_mode(data + 1, size - 1, k, by_fd, piece);
    return 0;
  }
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  run_reads(stream, k, kReads, by_fd && stream.size() <= kMaxFdInput, piece);
  return 0;
}
