/*
 * Turns an input into lines by one of two routes, chosen once in the constructor. A regular text
 * file that can be mapped is scanned where it lies; anything else passes through a buffer that
 * refill() tops up, by raw reads or through zlib. On both routes pos_ to end_ are the bytes not
 * yet handed out, and next_slow() takes over when they hold no line end or mapped pages are due to
 * be given back. A line from the buffered route points into buffer_, so it holds only until the
 * next call.
 */
#include "xpmc/lines.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace xpmc {

namespace {
constexpr std::size_t kBlock = std::size_t{1} << 20;  // read a block at a time
constexpr std::size_t kCompressedBlock = std::size_t{256} << 10;
}  // namespace

// A gzip stream of one or more members, as gzip(1) writes and concatenates
// them.
struct LineReader::Inflater {
  z_stream z{};
  std::vector<unsigned char> in = std::vector<unsigned char>(kCompressedBlock);
  bool input_done = false;  // the file's bytes are all read
  bool member_open = true;  // within a member: the input must not end here

  // Adding 16 to the window bits makes zlib take gzip wrapping only, and the zeroed z selects its
  // default allocators.
  Inflater() {
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw InputError(0, "cannot start the gzip decompressor");
  }
  ~Inflater() { inflateEnd(&z); }
};

LineReader::LineReader(const std::string& name) : name_(name), buffer_(kBlock) {
  if (name == "-") {
    fd_ = STDIN_FILENO;
  } else {
    fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw InputError(0, std::string("cannot open: ") + std::strerror(errno));
    own_fd_ = true;
  }
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    if (own_fd_) ::close(fd_);
    throw InputError(0, "is a folder, not a file of events");
  }
  pos_ = end_ = buffer_.data();
  // Files of 0 to 2 bytes take the buffered route, so bytes[0] and bytes[1] exist below and mmap
  // is not asked for a length of 0, which it refuses. A failed mmap falls through to the same
  // route. Mapping does not move the file offset, so read_raw() still meets the gzip header after
  // the munmap.
  if (S_ISREG(st.st_mode) && st.st_size > 2) {
    const auto size = static_cast<std::size_t>(st.st_size);
    void* m = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (m != MAP_FAILED) {
      const auto* bytes = static_cast<const unsigned char*>(m);
      if (bytes[0] == 0x1f && bytes[1] == 0x8b) {
        ::munmap(m, size);  // compressed: read through the decompressor
      } else {
        ::madvise(m, size, MADV_SEQUENTIAL);
        map_ = static_cast<char*>(m);
        map_size_ = size;
        pos_ = released_ = map_;
        end_ = map_ + size;
        at_end_ = true;
        buffer_ = std::vector<char>();
        return;
      }
    }
  }
  // The first bytes tell a gzip stream (1f 8b) from text.
  unsigned char head[2];
  std::size_t got = 0;
  // A pipe may deliver one byte at a time, so ask until both are there or the input ends.
  while (got < 2) {
    const std::size_t n = read_raw(reinterpret_cast<char*>(head) + got, 2 - got);
    if (n == 0) break;
    got += n;
  }
  if (got == 2 && head[0] == 0x1f && head[1] == 0x8b) {
    gz_ = std::make_unique<Inflater>();
    gz_->in[0] = head[0];
    gz_->in[1] = head[1];
    gz_->z.next_in = gz_->in.data();
    gz_->z.avail_in = 2;
  } else {
    std::memcpy(buffer_.data(), head, got);
    end_ = buffer_.data() + got;
    at_end_ = got < 2;
  }
}

LineReader::~LineReader() {
  if (map_ != nullptr) ::munmap(map_, map_size_);
  if (own_fd_) ::close(fd_);
}

void LineReader::release_mapped() {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  if (pos_ - released_ < kReleaseRun) return;
  // Rounded down to whole pages, which keeps released_ aligned as madvise needs: with 4096-byte
  // pages, 8388700 bytes read give back 8388608 and leave 92. The line just returned may lie in a
  // dropped page; the mapping is never written, so touching it loads the bytes from the file
  // again.
  const std::size_t length = static_cast<std::size_t>(pos_ - released_) / page * page;
  ::madvise(const_cast<char*>(released_), length, MADV_DONTNEED);
  released_ += length;
}

std::size_t LineReader::read_raw(char* to, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, to, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    // An interrupted read is tried again. Other errors name the line being read, one past the last
    // returned.
    if (errno != EINTR) throw InputError(number_ + 1, std::string("cannot read: ") + std::strerror(errno));
  }
}

std::size_t LineReader::refill() {
  // Keep the unread bytes, at the front; grow only for a line longer than
  // the buffer.
  const std::size_t kept = static_cast<std::size_t>(end_ - pos_);
  // Here one unfinished line fills the whole buffer. It doubles from 1 MiB and reaches the 64 MiB
  // limit in six steps.
  if (kept == buffer_.size()) {
    if (buffer_.size() >= kMaxLine) throw InputError(number_ + 1, "a line longer than 64 MiB");
    std::vector<char> bigger(std::min(buffer_.size() * 2, kMaxLine));
    std::memcpy(bigger.data(), pos_, kept);
    buffer_.swap(bigger);
  } else if (kept > 0 && pos_ != buffer_.data()) {
    std::memmove(buffer_.data(), pos_, kept);
  }
  pos_ = buffer_.data();
  end_ = pos_ + kept;
  char* const to = buffer_.data() + kept;
  const std::size_t room = buffer_.size() - kept;
  if (at_end_) return 0;
  if (!gz_) {
    const std::size_t n = read_raw(to, room);
    if (n == 0) at_end_ = true;
    end_ += n;
    return n;
  }
  Inflater& g = *gz_;
  g.z.next_out = reinterpret_cast<unsigned char*>(to);
  g.z.avail_out = static_cast<uInt>(room);
  // Goes on until at least one byte comes out, because next_slow() takes 0 for the end of the
  // input, and inflate() can consume a header or a trailer without producing text.
  while (g.z.avail_out == room) {
    if (g.z.avail_in == 0 && !g.input_done) {
      const std::size_t n = read_raw(reinterpret_cast<char*>(g.in.data()), g.in.size());
      if (n == 0) g.input_done = true;
      g.z.next_in = g.in.data();
      g.z.avail_in = static_cast<uInt>(n);
    }
    if (g.z.avail_in == 0 && g.input_done) {
      // The end of the file: within a member, the compressed data is cut.
      if (g.member_open) compressed_cut_ = true;
      at_end_ = true;
      break;
    }
    if (!g.member_open) {
      // Another member follows (files concatenated with cat).
      if (inflateReset(&g.z) != Z_OK) throw InputError(number_ + 1, "cannot restart the gzip decompressor");
      g.member_open = true;
    }
    const int rc = inflate(&g.z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      g.member_open = false;
    } else if (rc == Z_BUF_ERROR) {
      continue;  // needs more input
    } else if (rc != Z_OK) {
      throw InputError(number_ + 1, std::string("not valid gzip data: ") + (g.z.msg ? g.z.msg : "inflate failed"));
    }
  }
  const std::size_t n = room - g.z.avail_out;
  end_ += n;
  return n;
}

bool LineReader::next_slow(std::string_view& line) {
  if (map_ != nullptr) {
    if (pos_ == end_) return false;
    const char* nl = static_cast<const char*>(std::memchr(pos_, '\n', static_cast<std::size_t>(end_ - pos_)));
    if (nl == nullptr) {
      partial_ = true;  // the last line has no line end
      nl = end_;
    }
    line = trimmed(pos_, nl);
    pos_ = nl < end_ ? nl + 1 : end_;
    ++number_;
    release_mapped();
    return true;
  }
  for (;;) {
    // These bytes are known to hold no line end, so the search below starts after them. A count is
    // kept, not a pointer, because refill() moves the bytes.
    const std::size_t searched = static_cast<std::size_t>(end_ - pos_);
    if (refill() == 0) {
      if (pos_ == end_) return false;
      // The last line has no line end: the writer stopped within it.
      partial_ = true;
      line = trimmed(pos_, end_);
      pos_ = end_;
      ++number_;
      return true;
    }
    const char* nl = static_cast<const char*>(std::memchr(pos_ + searched, '\n', static_cast<std::size_t>(end_ - pos_) - searched));
    if (nl != nullptr) {
      line = trimmed(pos_, nl);
      pos_ = nl + 1;
      ++number_;
      return true;
    }
  }
}

}  // namespace xpmc
