// Fuzz target for the format interpreter and its field editors:
// Format::parse at run time, render_formatted, edit_f, edit_list_float and
// edit_list_int.
//
// The first byte picks the mode by its low two bits:
//   'f' (2)  format text: the bytes up to the first line feed are a format
//            string, the rest gives the items;
//   'g' (3)  generated format: the bytes build a well-formed format string,
//            which parse must accept with the descriptors it was built from;
//   'd' (0)  F widths: a format of F descriptors, possibly in a repeated
//            group, and float items; every record must be as long as the
//            widths of the fields it holds, each field as edit_f writes it;
//   'e' (1)  editors: (w, d, 4 value bytes) groups for edit_f,
//            edit_list_float and edit_list_int.
// Item bytes: the first is the item count (low four bits); each item then
// takes a tag byte, and its type follows what the format asks for, except
// when the tag's top bit is set (a type mismatch).  A text item is the next
// (tag & 15) bytes; a float is kValues[tag % 32], or with bit 0x40 set the
// next four bytes (little-endian bits).
//
// A format that parse rejects must come with an error and its place; an
// accepted one must be well formed (groups paired, counts in range, texts
// inside the source, the reversion point a top-level group).  Rendering is
// compared with a reference interpreter written from the output rules, whose
// F fields come from "%#.*f" through snprintf; edit_f must also read back
// (strtod) to within half a unit of its last decimal, and edit_list_float
// must read back (strtof) to the same float.
#include <array>
#include <cmath>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recio/edit.hpp"
#include "recio/format.hpp"

namespace {

using recio::Format;
using recio::FormatError;
using recio::Item;
using recio::Op;
using recio::OpKind;
using recio::RenderError;

[[noreturn]] void fail(const char* what, std::string_view a = {}, std::string_view b = {}) {
  auto show = [](const char* label, std::string_view s) {
    std::fprintf(stderr, "%s (%zu): \"", label, s.size());
    for (const char c : s) {
      const auto u = static_cast<unsigned char>(c);
      if (u >= 0x20 && u < 0x7f && c != '"' && c != '\\')
        std::fputc(c, stderr);
      else if (c == '\n')
        std::fputs("\\n", stderr);
      else
        std::fprintf(stderr, "\\x%02x", u);
    }
    std::fputs("\"\n", stderr);
  };
  std::fprintf(stderr, "fuzz_format: %s\n", what);
  if (!a.empty()) show("got ", a);
  if (!b.empty()) show("want", b);
  std::abort();
}

std::uint32_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }
float float_of(std::uint32_t u) { return std::bit_cast<float>(u); }

// Values worth meeting often: ties, values near a power of ten, the
// fit-result magnitudes, the limits.
constexpr std::array<std::uint32_t, 32> kValues = {
    0x00000000, 0x80000000, 0x3f000000, 0xbf000000, 0x3d4ccccd, 0x3e800000, 0xbe800000, 0x3f6367a1,
    0x42f60000, 0x41080000, 0xbd23d70a, 0x3f733333, 0x411f3333, 0x42c70000, 0x3e000000, 0x501502f9,
    0x2edbe6ff, 0x7f7fffff, 0xff7fffff, 0x00800000, 0x00000001, 0x7f800000, 0xff800000, 0x7fc00000,
    0xffc00000, 0x45b37800, 0x3727c5ac, 0x3f81b717, 0x40200000, 0x3ee66666, 0x3f7fffff, 0x4b800001};

class Bytes {
 public:
  Bytes(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  std::uint8_t next() { return i_ < n_ ? d_[i_++] : 0; }
  bool empty() const { return i_ >= n_; }
  std::string_view take(std::size_t len) {
    len = std::min(len, n_ - i_);
    const std::string_view s(reinterpret_cast<const char*>(d_ + i_), len);
    i_ += len;
    return s;
  }
  // A float: a tag byte picks one of kValues, or with bit 0x40 set the bits
  // follow in four bytes (little-endian).
  float value() { return value(next()); }
  float value(std::uint8_t tag) {
    if ((tag & 0x40) == 0) return float_of(kValues[tag % kValues.size()]);
    std::uint32_t u = 0;
    for (int j = 0; j < 4; ++j) u |= static_cast<std::uint32_t>(next()) << (8 * j);
    return float_of(u);
  }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
  std::size_t i_ = 0;
};

// ---------------------------------------------------------------------------
// Reference editors.

std::string ref_edit_f(int w, int d, float value) {
  const double x = value;
  std::string s;
  if (!std::isfinite(x)) {
    // From the float's own bits: a host may drop a NaN's sign when it
    // widens the float to double (riscv64 does).
    const bool negative = (std::bit_cast<std::uint32_t>(value) >> 31) != 0;
    s = std::string(negative ? "-" : "") + (std::isnan(value) ? "nan" : "inf");
  } else {
    const double mag = std::fabs(x);
    const int len = std::snprintf(nullptr, 0, "%#.*f", d, mag);
    std::string m(static_cast<std::size_t>(len) + 1, '\0');
    std::snprintf(m.data(), m.size(), "%#.*f", d, mag);
    m.resize(static_cast<std::size_t>(len));
    const bool nonzero = m.find_first_of("123456789") != std::string::npos;
    s = (std::signbit(x) && nonzero ? "-" : "") + m;
    if (s.size() == static_cast<std::size_t>(w) + 1) {
      const std::size_t z = s[0] == '-' ? 1 : 0;
      if (s[z] == '0') s.erase(z, 1);
    }
  }
  if (s.size() > static_cast<std::size_t>(w)) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

// Free-form float; empty when the rules leave it open (non-finite values,
// and negative zero, for which " -0." is accepted too).
std::string ref_list_float(float value) {
  if (!std::isfinite(value)) return {};
  if (value == 0.0f) return "  0.";
  char m[32];
  std::snprintf(m, sizeof m, "%.9G", std::fabs(static_cast<double>(value)));
  std::string s = m;
  if (s.find('.') == std::string::npos) {
    const std::size_t e = s.find('E');
    s.insert(e == std::string::npos ? s.size() : e, 1, '.');
  }
  return std::string(" ").append(std::signbit(value) ? "-" : " ").append(s);
}

void check_edit_f(int w, int d, float value) {
  const auto n = static_cast<std::size_t>(w);
  const std::unique_ptr<char[]> out(new char[n]);  // exact size: no write beyond w
  std::memset(out.get(), 0, n);
  recio::edit_f(out.get(), w, d, value);
  const std::string_view got(out.get(), n);
  const std::string want = ref_edit_f(w, d, value);
  if (got != want) {
    std::fprintf(stderr, "edit_f F%d.%d of %.9g (%08x)\n", w, d, static_cast<double>(value), bits_of(value));
    fail("edit_f writes the wrong field", got, want);
  }
  // Whatever the reference: the field reads back to the value, to half a
  // unit of its last decimal.
  if (got.find('*') == std::string_view::npos && std::isfinite(value)) {
    std::string field(got);
    char* end = nullptr;
    double back = std::strtod(field.c_str(), &end);
    if (field.find_first_of("0123456789") == std::string::npos) {
      back = 0.0;  // F1.0 of zero is a point alone
      end = field.data() + field.size();
    }
    const double half = 0.5 * std::pow(10.0, -d);
    const double slack = std::fabs(static_cast<double>(value)) * 0x1p-50 + 0x1p-1074;
    if (end != field.c_str() + field.size() || !(std::fabs(back - value) <= half + slack)) {
      std::fprintf(stderr, "edit_f F%d.%d of %.9g reads back as %.17g\n", w, d, static_cast<double>(value), back);
      fail("edit_f field does not read back to the value", got);
    }
  }
}

void check_list_editors(float value, std::int32_t integer) {
  const std::unique_ptr<char[]> out(new char[recio::kListFloatMax]);
  const std::size_t n = recio::edit_list_float(out.get(), value);
  if (n == 0 || n > recio::kListFloatMax) fail("edit_list_float length out of range");
  const std::string_view got(out.get(), n);
  const std::string want = ref_list_float(value);
  if (!want.empty() && got != want && !(value == 0.0f && std::signbit(value) && got == " -0.")) {
    std::fprintf(stderr, "edit_list_float of %08x\n", bits_of(value));
    fail("edit_list_float writes the wrong text", got, want);
  }
  if (std::isfinite(value)) {
    const std::string text(got);
    const float back = std::strtof(text.c_str(), nullptr);
    if (back != value) fail("edit_list_float does not read back to the same float", got);
  }
  const std::unique_ptr<char[]> iout(new char[recio::kListIntMax]);
  const std::size_t m = recio::edit_list_int(iout.get(), integer);
  char iwant[16];
  std::snprintf(iwant, sizeof iwant, " %d", integer);
  if (std::string_view(iout.get(), m) != iwant) fail("edit_list_int writes the wrong text", {iout.get(), m}, iwant);
}

// ---------------------------------------------------------------------------
// Parse: the structure of an accepted format.

void check_structure(const Format& f, std::string_view src) {
  const auto ops = f.ops();
  if (ops.size() > Format::kMaxOps) fail("more ops than a Format holds", src);
  std::vector<std::size_t> open;
  bool data_edit = false;
  std::size_t last_top_group = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    if (op.rep < 1 || op.rep > Format::kMaxCount) fail("repeat count out of range", src);
    switch (op.kind) {
      case OpKind::text:
        if (op.rep != 1 || op.a < 1 || static_cast<std::size_t>(op.a) + op.b >= src.size() || src[op.a - 1] != '\'' ||
            src[op.a + op.b] != '\'')
          fail("text op outside its quotes", src);
        break;
      case OpKind::skip:
        if (op.rep != 1 || op.a < 1 || op.a > Format::kMaxCount) fail("bad X op", src);
        break;
      case OpKind::edit_a:
        if (op.a > Format::kMaxCount) fail("bad A width", src);
        data_edit = true;
        break;
      case OpKind::edit_f:
        if (op.a < 1 || op.a > Format::kMaxCount || op.b > Format::kMaxCount) fail("bad F width", src);
        data_edit = true;
        break;
      case OpKind::group_open:
        if (open.empty()) last_top_group = i;
        open.push_back(i);
        if (op.a <= i || op.a >= ops.size() || ops[op.a].kind != OpKind::group_close || ops[op.a].a != i)
          fail("group open not paired with its close", src);
        break;
      case OpKind::group_close:
        if (open.empty() || open.back() != op.a || op.rep != 1) fail("group close not paired with its open", src);
        open.pop_back();
        break;
      default:
        fail("op kind out of range", src);
    }
  }
  if (!open.empty()) fail("group left open", src);
  if (f.has_data_edit() != data_edit) fail("has_data_edit wrong", src);
  if (f.reversion() != last_top_group) fail("reversion point is not the last top-level group", src);
  if (f.source() != src) fail("source not kept", src);
}

// ---------------------------------------------------------------------------
// Reference interpreter.

enum class Verdict { exact, error, any_error, open, too_big };

class Interp {
 public:
  Interp(const Format& f, Bytes& bytes, std::size_t items) : f_(f), bytes_(bytes), limit_(items) {}

  Verdict run() {
    const auto ops = f_.ops();
    if (!f_.has_data_edit()) {
      if (limit_ > 0) {
        while (items_.size() < limit_) make(Item::Type::real);
        err_ = RenderError::no_data_edit;
        return Verdict::error;
      }
      if (!range(0, ops.size())) return stop_verdict();
      end_line();
      return verdict();
    }
    if (!range(0, ops.size())) return stop_verdict();
    while (used_ < limit_) {
      end_line();
      if (!has_data_edit(f_.reversion(), ops.size())) {
        // The part that is repeated writes no item: it would go on forever.
        while (items_.size() < limit_) make(Item::Type::real);
        return Verdict::any_error;
      }
      if (!range(f_.reversion(), ops.size())) return stop_verdict();
    }
    end_line();
    return verdict();
  }

  const std::string& out() const { return out_; }
  RenderError error() const { return err_; }
  const std::vector<Item>& items() const { return items_; }

 private:
  static constexpr std::size_t kMaxOut = 1 << 16;
  static constexpr long kMaxSteps = 1 << 17;

  Verdict verdict() const { return open_ ? Verdict::open : Verdict::exact; }
  Verdict stop_verdict() {
    if (big_) return Verdict::too_big;
    if (err_ != RenderError::none) return Verdict::error;
    end_line();  // out of items
    return verdict();
  }

  bool has_data_edit(std::size_t b, std::size_t e) const {
    for (std::size_t i = b; i < e; ++i)
      if (f_.ops()[i].kind == OpKind::edit_a || f_.ops()[i].kind == OpKind::edit_f) return true;
    return false;
  }

  void make(Item::Type want) {
    const std::uint8_t tag = bytes_.next();
    const Item::Type type = (tag & 0x80) ? (want == Item::Type::real ? Item::Type::text : Item::Type::real) : want;
    if (type == Item::Type::real) {
      items_.emplace_back(bytes_.value(tag));
    } else {
      items_.emplace_back(bytes_.take(tag & 15));
    }
  }

  // The next item for a descriptor, or nullptr when the items have run out.
  const Item* next(Item::Type want) {
    if (used_ >= limit_) return nullptr;
    if (used_ == items_.size()) make(want);
    return &items_[used_++];
  }

  void write(std::string_view s) {
    if (s.empty()) {
      if (pending_ > 0) open_ = true;  // whether an empty write places the blanks is open
      return;
    }
    out_.append(pending_, ' ');
    pending_ = 0;
    out_ += s;
  }
  void end_line() {
    pending_ = 0;
    out_ += '\n';
  }

  // Works through ops [b, e); false to stop (items out, an error, too big).
  bool range(std::size_t b, std::size_t e) {
    const auto ops = f_.ops();
    for (std::size_t i = b; i < e; ++i) {
      if (++steps_ > kMaxSteps || out_.size() > kMaxOut || pending_ > kMaxOut) {
        big_ = true;
        return false;
      }
      const Op& op = ops[i];
      switch (op.kind) {
        case OpKind::text: {
          std::string t;
          const std::string_view raw = f_.source().substr(op.a, op.b);
          for (std::size_t j = 0; j < raw.size(); ++j) {
            t += raw[j];
            if (raw[j] == '\'') ++j;  // a doubled apostrophe
          }
          write(t);
          break;
        }
        case OpKind::skip:
          pending_ += op.a;
          break;
        case OpKind::edit_a:
          for (int r = 0; r < op.rep; ++r) {
            const Item* it = next(Item::Type::text);
            if (it == nullptr) return false;
            if (it->type() != Item::Type::text) {
              err_ = RenderError::type_mismatch;
              return false;
            }
            const std::string_view t = it->text();
            if (op.a == 0 || t.size() >= op.a) {
              write(op.a == 0 ? t : t.substr(0, op.a));
            } else {
              write(std::string(op.a - t.size(), ' ') + std::string(t));
            }
          }
          break;
        case OpKind::edit_f:
          for (int r = 0; r < op.rep; ++r) {
            const Item* it = next(Item::Type::real);
            if (it == nullptr) return false;
            if (it->type() != Item::Type::real) {
              err_ = RenderError::type_mismatch;
              return false;
            }
            write(ref_edit_f(op.a, op.b, it->real()));
          }
          break;
        case OpKind::group_open:
          for (int r = 0; r < op.rep; ++r)
            if (!range(i + 1, op.a)) return false;
          i = op.a;
          break;
        case OpKind::group_close:
          break;
      }
    }
    return true;
  }

  const Format& f_;
  Bytes& bytes_;
  std::size_t limit_;
  std::vector<Item> items_;
  std::size_t used_ = 0;
  std::string out_;
  std::size_t pending_ = 0;
  long steps_ = 0;
  bool open_ = false;
  bool big_ = false;
  RenderError err_ = RenderError::none;
};

void check_render(const Format& f, Bytes& bytes) {
  const std::size_t count = bytes.next() & 15;
  Interp ref(f, bytes, count);
  const Verdict v = ref.run();
  if (v == Verdict::too_big) return;
  const std::vector<Item>& items = ref.items();
  std::string out = "#";
  const RenderError err = recio::render_formatted(f, items, out);
  if (static_cast<unsigned>(err) > static_cast<unsigned>(RenderError::no_data_edit))
    fail("render error out of range", f.source());
  if (out.empty() || out[0] != '#') fail("render_formatted does not append", f.source());
  const std::string_view got = std::string_view(out).substr(1);
  switch (v) {
    case Verdict::exact:
      if (err != RenderError::none) fail("render fails where it should not", f.source());
      if (got != ref.out()) {
        std::fprintf(stderr, "format %.*s with %zu items\n", static_cast<int>(f.source().size()), f.source().data(),
                     items.size());
        fail("render writes the wrong records", got, ref.out());
      }
      break;
    case Verdict::error:
      if (err != ref.error()) fail("render gives the wrong error", f.source());
      break;
    case Verdict::any_error:
      if (err == RenderError::none) fail("render succeeds where the format cannot go on", f.source());
      break;
    case Verdict::open:
    case Verdict::too_big:
      break;
  }
}

void format_text_mode(Bytes& bytes, std::string_view text) {
  const std::size_t nl = text.find('\n');
  const std::string_view src = text.substr(0, nl);
  const std::size_t used = nl == std::string_view::npos ? text.size() : nl + 1;
  bytes.take(used);
  const Format::Parsed p = Format::parse(src);
  if (static_cast<unsigned>(p.error) > static_cast<unsigned>(FormatError::too_long))
    fail("format error out of range", src);
  if (p.error != FormatError::none) {
    if (p.where > src.size()) fail("error place beyond the format", src);
    return;
  }
  check_structure(p.format, src);
  check_render(p.format, bytes);
}

// A well-formed format string made from the bytes, with the ops it must
// parse into.
class Generator {
 public:
  explicit Generator(Bytes& b) : b_(b) {}

  void build() {
    src_ = "(";
    list(0);
    src_ += ")";
  }
  const std::string& source() const { return src_; }
  const std::vector<Op>& ops() const { return ops_; }

 private:
  int count(int max) { return 1 + b_.next() % max; }
  void sep() {
    const std::uint8_t s = b_.next();
    src_ += (s & 1) ? "," : ", ";
  }
  void list(int depth) {
    const int n = count(4);
    // Room for this element (a group takes two ops) and for the closes of
    // the `depth` groups around it.
    for (int e = 0; e < n && ops_.size() + 2 + static_cast<std::size_t>(depth) <= Format::kMaxOps; ++e) {
      if (e > 0) sep();
      const std::uint8_t kind = b_.next();
      const int r = (kind & 0x80) ? count(12) : 1;
      switch (kind % 5) {
        case 0: {
          const int nx = count(6);
          src_ += std::to_string(nx) + ((kind & 8) ? "x" : "X");
          ops_.push_back({OpKind::skip, 1, static_cast<std::uint16_t>(nx), 0});
          break;
        }
        case 1: {
          static constexpr std::string_view kTexts[] = {" & ", "(Q)", "", "''", "a''b", "  ", "x", "it''s", "  &"};
          const std::string_view t = kTexts[b_.next() % std::size(kTexts)];
          src_ += '\'';
          ops_.push_back({OpKind::text, 1, static_cast<std::uint16_t>(src_.size()), static_cast<std::uint16_t>(t.size())});
          src_ += t;
          src_ += '\'';
          break;
        }
        case 2: {
          const int w = (kind & 0x10) ? count(12) : 0;
          if (kind & 0x80) src_ += std::to_string(r);
          src_ += (kind & 8) ? "a" : "A";
          if (w > 0) src_ += std::to_string(w);
          ops_.push_back({OpKind::edit_a, static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(w), 0});
          break;
        }
        case 3: {
          const int w = count(16);
          const int d = b_.next() % 12;
          if (kind & 0x80) src_ += std::to_string(r);
          src_ += (kind & 8) ? 'f' : 'F';
          src_.append(std::to_string(w)).append(".").append(std::to_string(d));
          ops_.push_back({OpKind::edit_f, static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(w),
                          static_cast<std::uint16_t>(d)});
          break;
        }
        default: {
          if (depth >= 3) {
            src_ += "1X";
            ops_.push_back({OpKind::skip, 1, 1, 0});
            break;
          }
          const int gr = count(9);
          if (gr > 1 || (kind & 8)) src_ += std::to_string(gr);
          src_ += "(";
          const std::size_t at = ops_.size();
          ops_.push_back({OpKind::group_open, static_cast<std::uint16_t>(gr), 0, 0});
          list(depth + 1);
          src_ += ")";
          ops_[at].a = static_cast<std::uint16_t>(ops_.size());
          ops_.push_back({OpKind::group_close, 1, static_cast<std::uint16_t>(at), 0});
          break;
        }
      }
    }
  }

  Bytes& b_;
  std::string src_;
  std::vector<Op> ops_;
};

void generated_mode(Bytes& bytes) {
  Generator g(bytes);
  g.build();
  const std::string& src = g.source();
  const Format::Parsed p = Format::parse(src);
  if (p.error != FormatError::none) fail("parse rejects a well-formed format", src);
  check_structure(p.format, src);
  const auto ops = p.format.ops();
  bool same = ops.size() == g.ops().size();
  for (std::size_t i = 0; same && i < ops.size(); ++i) {
    const Op& a = ops[i];
    const Op& b = g.ops()[i];
    same = a.kind == b.kind && a.rep == b.rep && a.a == b.a && a.b == b.b;
  }
  if (!same) fail("parse gives other ops than the format holds", src);
  check_render(p.format, bytes);
}

// Records of F fields only: each as long as the widths of its fields.
void widths_mode(Bytes& bytes) {
  struct F {
    int w, d;
  };
  std::vector<F> fs(1 + bytes.next() % 6);
  std::string src = "(";
  const int group = bytes.next() % 4;  // 0: none, else a group repeated `group` times
  if (group > 0) src += std::to_string(group) + "(";
  for (std::size_t i = 0; i < fs.size(); ++i) {
    fs[i].w = 1 + bytes.next() % 24;
    fs[i].d = bytes.next() % (fs[i].w + 3);
    src.append(i ? ",F" : "F").append(std::to_string(fs[i].w)).append(".").append(std::to_string(fs[i].d));
  }
  src += group > 0 ? "))" : ")";
  const Format::Parsed p = Format::parse(src);
  if (p.error != FormatError::none) fail("parse rejects a format of F fields", src);
  std::vector<Item> items;
  const std::size_t n = 1 + bytes.next() % 20;
  while (items.size() < n) items.emplace_back(bytes.value());
  std::string out;
  if (recio::render_formatted(p.format, items, out) != RenderError::none) fail("render fails on F fields", src);
  // Fields per record: the whole format, or `group` times the group.
  const std::size_t per_line = fs.size() * static_cast<std::size_t>(group > 0 ? group : 1);
  std::size_t pos = 0;
  for (std::size_t first = 0; first < n; first += per_line) {
    std::string want;
    for (std::size_t i = first; i < std::min(n, first + per_line); ++i) {
      const F& f = fs[i % fs.size()];
      const std::unique_ptr<char[]> field(new char[static_cast<std::size_t>(f.w)]);
      recio::edit_f(field.get(), f.w, f.d, items[i].real());
      check_edit_f(f.w, f.d, items[i].real());
      want.append(field.get(), static_cast<std::size_t>(f.w));
    }
    want += '\n';
    if (out.compare(pos, want.size(), want) != 0) {
      std::fprintf(stderr, "format %s, %zu items\n", src.c_str(), n);
      fail("a record of F fields is not the fields edit_f writes", out.substr(pos), want);
    }
    pos += want.size();
  }
  if (pos != out.size()) fail("records after the last item", out.substr(pos));
}

void editors_mode(Bytes& bytes) {
  for (int n = 0; n < 16 && !bytes.empty(); ++n) {
    const std::uint8_t wb = bytes.next();
    const std::uint8_t db = bytes.next();
    const int w = wb >= 250 ? 200 * (wb - 250) + 1 : 1 + wb % 48;  // up to 1001 > kMaxCount
    const int d = db >= 250 ? 200 * (db - 250) : db % 48;
    const float value = bytes.value();
    check_edit_f(w, d, value);
    check_list_editors(value, static_cast<std::int32_t>(bits_of(value)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Bytes bytes(data + 1, size - 1);
  switch (data[0] & 3) {
    case 0: widths_mode(bytes); break;
    case 1: editors_mode(bytes); break;
    case 2: format_text_mode(bytes, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1)); break;
    default: generated_mode(bytes); break;
  }
  return 0;
}
