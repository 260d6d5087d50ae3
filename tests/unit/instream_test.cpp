// The byte source's skips, on memory and on a pipe read in blocks of
// several sizes, so that runs cross both 16-byte scan steps and blocks.
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "recio/instream.hpp"

namespace {

using recio::InStream;

// A pipe holding `text` with its writing end closed.
class FilledPipe {
 public:
  explicit FilledPipe(std::string_view text) {
    EXPECT_EQ(::pipe(fd_), 0);
    EXPECT_EQ(::write(fd_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd_[1]);
  }
  ~FilledPipe() { ::close(fd_[0]); }
  int fd() const { return fd_[0]; }

 private:
  int fd_[2];
};

std::string drain(InStream& in) {
  std::string rest;
  for (int c; (c = in.get()) != InStream::kEof;) rest.push_back(static_cast<char>(c));
  return rest;
}

TEST(InStream, Skips) {
  const std::string blanks = std::string(37, ' ') + "\t \t";
  const std::string text = blanks + "\n" + blanks + "\n\n" + blanks + "\rA" + std::string(50, 'x') +
                           "\nB\n" + blanks;
  for (const std::size_t block : {std::size_t{1}, std::size_t{7}, InStream::kBlock}) {
    SCOPED_TRACE(block);
    FilledPipe pipe(text);
    InStream in(pipe.fd(), block);
    EXPECT_EQ(in.skip_white(), '\r');  // across line ends, not past a carriage return
    in.skip_line();
    EXPECT_EQ(in.get(), 'B');
    in.skip_line();
    EXPECT_EQ(in.skip_white(), InStream::kEof);
    EXPECT_EQ(in.error(), 0);
  }
}

TEST(InStream, SkipLineWithoutLineFeedEndsAtEndOfInput) {
  InStream in(std::string_view("abc"));
  in.skip_line();
  EXPECT_EQ(in.peek(), InStream::kEof);
  InStream empty(std::string_view{});
  empty.skip_line();
  EXPECT_EQ(drain(empty), "");
}

// Runs of zeros and of digits, of lengths around the 16- and 64-byte scan
// steps, each ended by a byte just outside the range ('/' and ':' on either
// side of the digits, '0' and '0' | 0x80) or by end of input.
TEST(InStream, SkipsRunsOfZerosAndDigits) {
  const std::string_view stops[] = {"/", ":", "\xb0", "\x80", ""};
  for (const std::size_t n : {0, 1, 15, 16, 17, 63, 64, 65, 127, 129, 1000}) {
    std::string zeros(n, '0'), digits;
    for (std::size_t i = 0; i < n; ++i) digits.push_back(static_cast<char>('0' + (i * 7 + 3) % 10));
    for (const std::string_view stop : stops) {
      for (const bool digit_run : {false, true}) {
        const std::string text = (digit_run ? digits : zeros) + std::string(stop) + (digit_run ? "" : "1");
        const int next = stop.empty() ? (digit_run ? InStream::kEof : '1') : static_cast<unsigned char>(stop[0]);
        for (const std::size_t block : {std::size_t{0}, std::size_t{7}, InStream::kBlock}) {
          SCOPED_TRACE("run of " + std::to_string(n) + (digit_run ? " digits" : " zeros") + ", block " +
                       std::to_string(block) + ", stop " + std::to_string(next));
          FilledPipe pipe(text);
          InStream from_pipe(pipe.fd(), block);
          InStream from_memory(text);
          InStream& in = block == 0 ? from_memory : from_pipe;
          EXPECT_EQ(digit_run ? in.skip_digits() : in.skip_zeros(), n);
          EXPECT_EQ(in.peek(), next);
          EXPECT_EQ(in.error(), 0);
        }
      }
    }
  }
}

// Byte 0xFF is data, not end of input.
TEST(InStream, HighBytesAreNotEndOfInput) {
  const std::string_view text = "\xff\x80";
  FilledPipe pipe(text);
  InStream from_pipe(pipe.fd(), 1);
  InStream from_memory(text);
  for (InStream* in : {&from_pipe, &from_memory}) {
    EXPECT_EQ(in->get(), 0xFF);
    EXPECT_EQ(in->peek(), 0x80);
    EXPECT_EQ(in->skip_white(), 0x80);
  }
}

// Streams read side by side each keep their own bytes: the first to read
// takes the run-time's static block, the others blocks of their own, and a
// stream that ends gives its block back for the next.
TEST(InStream, StreamsReadSideBySideKeepTheirBytes) {
  const std::string texts[] = {std::string(60000, 'a'), std::string(1000, 'b') + "\n", "c\n"};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    FilledPipe pa(texts[0]), pb(texts[1]), pc(texts[2]);
    InStream in[] = {InStream(pa.fd()), InStream(pb.fd()), InStream(pc.fd(), 1)};
    std::string got[3];
    for (bool more = true; more;) {
      more = false;
      for (int i = 0; i < 3; ++i) {
        if (const int c = in[i].get(); c != InStream::kEof) {
          got[i].push_back(static_cast<char>(c));
          more = true;
        }
      }
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i], texts[i]) << i;
  }
}

// The scanners that run where there is no vector unit (arm64, ppc64el,
// s390x, riscv64), against a byte-by-byte reading: every start offset and
// length up to 40 bytes, over texts of separators, digits and the bytes
// just outside them, high bytes (0x80 up, negative as signed char)
// included.  Words of eight are decided whole, so a stop in any place of a
// word must be found.
TEST(InStream, PortableScannersFindTheFirstByteOutside) {
  const std::string alphabet = std::string("  \t\n\r0000123456789/:\x80\xb0\xff\xa0\x89\x8a") + '\0' + "Ee+";
  std::mt19937 rng(5);
  const auto skippable = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  const auto in_range = [](char c, char lo, char hi) {
    return static_cast<unsigned char>(c) >= static_cast<unsigned char>(lo) &&
           static_cast<unsigned char>(c) <= static_cast<unsigned char>(hi);
  };
  for (int round = 0; round < 400; ++round) {
    // Mostly one kind of byte, so that long runs occur, with a few others.
    std::string text(48, ' ');
    const char fill = "  0 0 5"[round % 7];
    for (char& c : text) {
      c = rng() % 8 == 0 ? alphabet[rng() % alphabet.size()] : (fill == '5' ? "0123456789"[rng() % 10] : fill);
    }
    if (round % 3 == 0) text[rng() % text.size()] = "\t\n"[rng() % 2];
    for (std::size_t from = 0; from < 8; ++from) {
      for (std::size_t to = from; to <= text.size(); ++to) {
        const char* p = text.data() + from;
        const char* e = text.data() + to;
        const char* want = p;
        while (want < e && skippable(*want)) ++want;
        ASSERT_EQ(recio::detail::scan_skippable_portable(p, e) - p, want - p) << round << " " << from << " " << to;
        for (const auto& [lo, hi] : {std::pair{'0', '0'}, std::pair{'0', '9'}}) {
          want = p;
          while (want < e && in_range(*want, lo, hi)) ++want;
          ASSERT_EQ(recio::detail::scan_range_portable(p, e, lo, hi) - p, want - p)
              << round << " " << from << " " << to << " " << hi;
        }
      }
    }
  }
}

}  // namespace
