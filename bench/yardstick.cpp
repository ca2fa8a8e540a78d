// SPDX-License-Identifier: MIT
// quavora-yardstick: the lean reference the benchmarks measure the
// conversions against. It maps a whole Standard MIDI File into memory,
// merges the tracks of a format 1 file into one (a k-way merge, ties by track
// number) or splits the one track of a format 0 file by channel (a first
// track of every event that is no channel message, then one track per channel
// used, in channel order), and writes the result. It uses nothing of the
// project: plain C++ over a byte array, no checks beyond what keeps it inside
// the file, so that its time is close to what the work itself costs.
//
//   quavora-yardstick IN OUT
//
// The events are written as the project's writer writes them, so that on
// well-formed files its output is the same bytes: running status only for
// note-on and note-off, a note-off of velocity 0 as a note-on of velocity 0
// when a note-on came last, every other status byte written out; meta events
// and system exclusive messages keep their bytes as they stand. The merge's
// End of Track lies at the time of the last event taken; each channel track
// of a split ends at the time of the source's last event.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Failure {
  std::string what;
};

[[noreturn]] void fail(const std::string& what) { throw Failure{what}; }
[[noreturn]] void failsys(const std::string& what) { fail(what + ": " + std::strerror(errno)); }

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// A variable-length quantity of more than one byte (at most four, as a file holds them).
std::uint32_t readlongvar(const std::uint8_t*& p, const std::uint8_t* end) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    if (p >= end) fail("a variable-length number runs past its track");
    const std::uint8_t b = *p++;
    v = v << 7 | (b & 0x7F);
    if (b < 0x80) return v;
  }
  fail("a variable-length number of more than four bytes");
}

// Most delta times are one or two bytes, in no order a processor could
// guess: those are read without a branch.
inline std::uint32_t readvar(const std::uint8_t*& p, const std::uint8_t* end) {
  if (end - p < 2) return readlongvar(p, end);
  const std::uint32_t b0 = p[0], b1 = p[1];
  const std::uint32_t two = b0 >> 7;
  if (two & (b1 >> 7)) return readlongvar(p, end);
  p += 1 + two;
  return two ? (b0 & 0x7F) << 7 | b1 : b0;
}

// --- Encoding -----------------------------------------------------------------
// Free functions over a write pointer, so that the pointer and the running
// status stay in registers: a store through a byte pointer may alias any
// member, which the compiler would then reload after every byte.

inline std::uint8_t* putdelta(std::uint8_t* p, std::uint32_t d) {
  if (d < 0x80) {
    *p = static_cast<std::uint8_t>(d);
    return p + 1;
  }
  std::uint8_t buf[5];
  int k = 0;
  buf[k++] = d & 0x7F;
  while (d >>= 7) buf[k++] = static_cast<std::uint8_t>(0x80 | (d & 0x7F));
  while (k > 0) *p++ = buf[--k];
  return p;
}

// A channel message with status `s` and its `n` data bytes, encoded afresh
// under running status `run`. Without branches: the kinds of messages come in
// no order a processor could guess. Writes up to 3 bytes past the result.
inline std::uint8_t* putchannel(std::uint8_t* p, std::uint8_t s, const std::uint8_t* d, std::size_t n,
                                std::uint8_t& run) {
  const unsigned kind = s >> 4, vel = d[n - 1];
  // A note-off is written as a note-on of velocity 0 when a note-on came last.
  const unsigned off = (kind == 0x8) | ((kind == 0x9) & (vel == 0));
  const unsigned asnoteon = off & (vel == 0) & ((run >> 4) == 0x9);
  const unsigned offstatus = 0x80 | asnoteon << 4 | (s & 0x0F);
  const auto status = static_cast<std::uint8_t>(s ^ ((s ^ offstatus) & (0u - off)));
  // Running status leaves out a repeated note-on or note-off status.
  p[0] = status;
  p += !((status == run) & (status <= 0x9F));
  run = status;
  p[0] = d[0];
  p[1] = d[n - 1];
  return p + n;
}

// Bytes as they stand (a meta event, a system message): they end running status.
inline std::uint8_t* putraw(std::uint8_t* p, const std::uint8_t* from, std::size_t n, std::uint8_t& run) {
  run = from[0];
  std::memcpy(p, from, n);
  return p + n;
}

// --- Output ---------------------------------------------------------------------

void writeall(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) failsys("cannot write the output");
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Bytes that grow without being cleared first, or, given a file, a block
// written out to it whenever it is full, so that the bytes stay in the cache.
class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(int fd) : fd_(fd) { grow(block); }

  // Room for `n` more bytes at `end` (the end of the bytes so far): returns
  // the new end, where the bytes so far continue.
  std::uint8_t* room(std::uint8_t* end, std::size_t n) {
    size_ = static_cast<std::size_t>(end - data_.get());
    if (fd_ >= 0 && cap_ - size_ < n) flush();
    if (cap_ - size_ < n) grow(n);
    return data_.get() + size_;
  }
  // Room for `n` bytes in all, made at once: pages not touched cost nothing.
  void reserve(std::size_t n) {
    if (cap_ < n) grow(n - size_);
  }
  std::uint8_t* end() { return data_.get() + size_; }
  std::uint8_t* limit() { return data_.get() + cap_; }
  void added(std::uint8_t* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  // All bytes added, those written out included.
  std::size_t total() const { return flushed_ + size_; }

  void flush() {
    writeall(fd_, data_.get(), size_);
    flushed_ += size_;
    size_ = 0;
  }

 private:
  static constexpr std::size_t block = 256 << 10;

  void grow(std::size_t n) {
    const std::size_t cap = std::max(2 * cap_, size_ + n + 4096);
    std::unique_ptr<std::uint8_t[]> more(new std::uint8_t[cap]);
    if (size_ > 0) std::memcpy(more.get(), data_.get(), size_);
    data_ = std::move(more);
    cap_ = cap;
  }

  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0, cap_ = 0, flushed_ = 0;
  int fd_ = -1;
};

// The most one event adds besides its own bytes: a delta time and the bytes
// putchannel may write past its end.
constexpr std::size_t slack = 8;

// One track chunk being written whole in memory: its bytes, the time of the
// last event written and the status byte written last.
struct TrackOut {
  Bytes bytes;
  std::uint64_t last = 0;
  std::uint8_t run = 0;  // no status byte yet

  void channel(std::uint64_t time, std::uint8_t s, const std::uint8_t* d, std::size_t n) {
    std::uint8_t* p = bytes.room(bytes.end(), slack);
    p = putdelta(p, static_cast<std::uint32_t>(time - last));
    last = time;
    bytes.added(putchannel(p, s, d, n, run));
  }
  void raw(std::uint64_t time, const std::uint8_t* from, std::size_t n) {
    std::uint8_t* p = bytes.room(bytes.end(), slack + n);
    p = putdelta(p, static_cast<std::uint32_t>(time - last));
    last = time;
    bytes.added(putraw(p, from, n, run));
  }
};

// --- Decoding -------------------------------------------------------------------

// One event of a track, decoded just enough to be written.
struct Event {
  enum Kind { channel, other, endoftrack } kind;
  std::uint8_t status;
  const std::uint8_t* data;  // channel: the data bytes; else the whole event, status first
  std::size_t size;          // the bytes at data
};

// Decodes an event that is no channel message at `at`, its status `s` read,
// and moves p past it.
Event decodeother(const std::uint8_t* at, std::uint8_t s, const std::uint8_t*& p, const std::uint8_t* end) {
  if (s == 0xFF || s == 0xF0 || s == 0xF7) {
    if (s == 0xFF) {
      if (p >= end) fail("a meta event runs past its track");
      ++p;  // the type
    }
    const std::uint32_t len = readvar(p, end);
    if (static_cast<std::size_t>(end - p) < len) fail("an event runs past its track");
    p += len;
    const bool eot = s == 0xFF && at[1] == 0x2F;
    return Event{eot ? Event::endoftrack : Event::other, s, at, static_cast<std::size_t>(p - at)};
  }
  std::size_t n;
  switch (s) {
    case 0xF2: n = 2; break;
    case 0xF3: n = 1; break;
    case 0xF6: case 0xF8: case 0xFA: case 0xFB: case 0xFC: case 0xFE: n = 0; break;
    default: fail("an undefined status byte");
  }
  if (static_cast<std::size_t>(end - p) < n) fail("a system message runs past its track");
  p += n;
  return Event{Event::other, s, at, static_cast<std::size_t>(p - at)};
}

// Decodes the event at p (behind its delta time) under running status `run`
// and moves p past it.
inline Event decode(const std::uint8_t*& p, const std::uint8_t* end, std::uint8_t& run) {
  if (p >= end) fail("an event is missing behind its delta time");
  const std::uint8_t* at = p;
  const std::uint8_t first = *p;
  const bool given = first >= 0x80;  // else running status
  if (!given && run == 0) fail("a data byte where a status byte belongs");
  const std::uint8_t s = given ? first : run;
  p += given;
  if (s >= 0xF0) return decodeother(at, s, p, end);
  run = s;
  const std::size_t n = 2 - ((s & 0xE0) == 0xC0);  // program change and channel pressure: one
  if (static_cast<std::size_t>(end - p) < n) fail("a channel message runs past its track");
  const Event e{Event::channel, s, p, n};
  p += n;
  return e;
}

struct Chunk {
  const std::uint8_t* begin;
  const std::uint8_t* end;
};

// The merge's order: a tree of losers over the tracks' next events, so that
// taking an event costs one comparison per level. A key is the event's time
// above the track's number, so that equal times go by track, and the key
// alone says which track it is.
class Losers {
 public:
  static constexpr std::uint64_t never = ~std::uint64_t{0} >> 16;  // the time of a finished track

  static std::uint64_t key(std::uint64_t time, std::uint32_t track) { return time << 16 | track; }

  explicit Losers(const std::vector<std::uint64_t>& keys) {
    leaves_ = 1;
    while (leaves_ < keys.size()) leaves_ *= 2;
    std::vector<std::uint64_t> win(2 * leaves_);
    for (std::uint32_t i = 0; i < leaves_; ++i) win[leaves_ + i] = i < keys.size() ? keys[i] : key(never, i);
    node_.assign(leaves_, 0);
    for (std::uint32_t n = leaves_ - 1; n >= 1; --n) {
      win[n] = std::min(win[2 * n], win[2 * n + 1]);
      node_[n] = std::max(win[2 * n], win[2 * n + 1]);
    }
    node_[0] = win[1];
  }

  std::uint64_t top() const { return node_[0]; }

  // The top's track has `key` now: plays it up from its leaf.
  void replace(std::uint64_t key) {
    std::uint64_t w = key;
    for (std::uint32_t n = (static_cast<std::uint32_t>(key & 0xFFFF) + leaves_) / 2; n > 0; n /= 2) {
      // Masks, not a branch or a conditional store: which of two tracks
      // wins is as good as random.
      const std::uint64_t o = node_[n];
      const std::uint64_t less = 0 - static_cast<std::uint64_t>(w < o);
      const std::uint64_t low = (w & less) | (o & ~less);
      node_[n] = low ^ w ^ o;
      w = low;
    }
    node_[0] = w;
  }

 private:
  std::vector<std::uint64_t> node_;  // [0] the winner, [n] the loser at node n
  std::uint32_t leaves_;
};

struct Cursor {
  const std::uint8_t* p;
  const std::uint8_t* end;
  std::uint8_t run = 0;
};

inline bool endoftrack(const Cursor& c) { return c.end - c.p >= 2 && c.p[0] == 0xFF && c.p[1] == 0x2F; }

// --- The conversions --------------------------------------------------------------

// Format 1 to 0, into `out`, whose bytes go to the file as they come. A
// track ends at its first End of Track, whose pause does not count, unless
// it is the track's first event.
void merge(const std::vector<Chunk>& tracks, Bytes& out) {
  if (tracks.size() > 0xFFFF) fail("too many tracks");
  std::vector<Cursor> cur(tracks.size());
  std::vector<std::uint64_t> keys(tracks.size());
  for (std::uint32_t i = 0; i < tracks.size(); ++i) {
    cur[i].p = tracks[i].begin;
    cur[i].end = tracks[i].end;
    keys[i] = Losers::key(cur[i].p < cur[i].end ? readvar(cur[i].p, cur[i].end) : Losers::never, i);
  }
  Losers order(keys);
  std::uint8_t* w = out.end();
  std::uint8_t* limit = out.limit();
  std::uint8_t run = 0;
  std::uint64_t now = 0, last = 0;
  for (;;) {
    const std::uint64_t k = order.top();
    if (k >> 16 == Losers::never) break;
    const std::uint32_t t = static_cast<std::uint32_t>(k & 0xFFFF);
    Cursor& c = cur[t];
    now = k >> 16;
    const Event e = decode(c.p, c.end, c.run);
    if (e.kind == Event::endoftrack) {  // a track's first event
      order.replace(Losers::key(Losers::never, t));
      continue;
    }
    if (static_cast<std::size_t>(limit - w) < slack + e.size) {
      w = out.room(w, slack + e.size);
      limit = out.limit();
    }
    w = putdelta(w, static_cast<std::uint32_t>(now - last));
    last = now;
    w = e.kind == Event::channel ? putchannel(w, e.status, e.data, e.size, run) : putraw(w, e.data, e.size, run);
    if (c.p >= c.end) {
      order.replace(Losers::key(Losers::never, t));
      continue;
    }
    const std::uint32_t delta = readvar(c.p, c.end);
    // Every other track's key is above the top's: at the same time the
    // track stays on top, and the tree needs no change.
    if (delta == 0 && !endoftrack(c)) continue;
    order.replace(Losers::key(endoftrack(c) ? Losers::never : now + delta, t));
  }
  const std::uint8_t eot[] = {0xFF, 0x2F, 0x00};
  w = out.room(w, slack + sizeof eot);
  w = putdelta(w, static_cast<std::uint32_t>(now - last));
  out.added(putraw(w, eot, sizeof eot, run));
}

// Format 0 to 1: the first track keeps every event that is no channel
// message, the source's End of Track included; each channel used has a track
// of its own, ended at the time of the source's last event.
std::vector<TrackOut> splittrack(const Chunk& track) {
  std::vector<TrackOut> out(17);
  // Room for the whole source in each: in practice no track grows again.
  const std::size_t size = static_cast<std::size_t>(track.end - track.begin);
  for (TrackOut& t : out) t.bytes.reserve(size + size / 2 + 4096);
  bool used[16] = {};
  const std::uint8_t* p = track.begin;
  std::uint8_t run = 0;
  std::uint64_t now = 0;
  while (p < track.end) {
    now += readvar(p, track.end);
    const Event e = decode(p, track.end, run);
    if (e.kind == Event::channel) {
      used[e.status & 0x0F] = true;
      out[1 + (e.status & 0x0F)].channel(now, e.status, e.data, e.size);
    } else {
      out[0].raw(now, e.data, e.size);
      if (e.kind == Event::endoftrack) break;
    }
  }
  std::vector<TrackOut> tracks;
  tracks.push_back(std::move(out[0]));
  const std::uint8_t eot[] = {0xFF, 0x2F, 0x00};
  for (int ch = 0; ch < 16; ++ch) {
    if (!used[ch]) continue;
    out[1 + ch].raw(now, eot, sizeof eot);
    tracks.push_back(std::move(out[1 + ch]));
  }
  return tracks;
}

// The whole input, mapped: the page cache's own pages, without a copy.
class File {
 public:
  explicit File(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(std::string("cannot open ") + path + ": " + std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      fail(std::string("not a file: ") + path);
    }
    size_ = static_cast<std::size_t>(st.st_size);
    void* at = size_ > 0 ? ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0) : nullptr;
    ::close(fd);
    if (at == MAP_FAILED) fail(std::string("cannot read ") + path + ": " + std::strerror(errno));
    bytes_ = static_cast<const std::uint8_t*>(at);
  }
  ~File() {
    if (bytes_) ::munmap(const_cast<std::uint8_t*>(bytes_), size_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  const std::uint8_t* bytes() const { return bytes_; }
  std::size_t size() const { return size_; }

 private:
  const std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
};

class Output {
 public:
  explicit Output(const char* path) : fd_(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
    if (fd_ < 0) fail(std::string("cannot create ") + path + ": " + std::strerror(errno));
  }
  ~Output() {
    if (fd_ >= 0) ::close(fd_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  int fd() const { return fd_; }
  void close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(std::string("cannot write the output: ") + std::strerror(errno));
  }

 private:
  int fd_;
};

void chunkhead(std::uint8_t* h, std::size_t n) {
  std::memcpy(h, "MTrk", 4);
  for (int b = 0; b < 4; ++b) h[4 + b] = static_cast<std::uint8_t>(n >> (24 - 8 * b));
}

// Writes the header and the track chunks in one call.
void writefile(int fd, const std::uint8_t (&head)[14], const std::vector<TrackOut>& tracks) {
  std::vector<std::uint8_t> chunkheads(8 * tracks.size());
  std::vector<iovec> parts = {{const_cast<std::uint8_t*>(head), sizeof head}};
  std::size_t total = sizeof head;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const std::size_t n = tracks[i].bytes.size();
    std::uint8_t* h = &chunkheads[8 * i];
    chunkhead(h, n);
    parts.push_back({h, 8});
    parts.push_back({const_cast<std::uint8_t*>(tracks[i].bytes.data()), n});
    total += 8 + n;
  }
  // The usual case is one call; a short write goes on where it stopped.
  std::size_t first = 0;
  while (total > 0) {
    const ssize_t n = ::writev(fd, parts.data() + first, static_cast<int>(std::min<std::size_t>(parts.size() - first, IOV_MAX)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(std::string("cannot write the output: ") + std::strerror(errno));
    total -= static_cast<std::size_t>(n);
    for (std::size_t left = static_cast<std::size_t>(n); left > 0;) {
      const std::size_t take = std::min(left, parts[first].iov_len);
      parts[first].iov_base = static_cast<std::uint8_t*>(parts[first].iov_base) + take;
      parts[first].iov_len -= take;
      left -= take;
      if (parts[first].iov_len == 0) ++first;
    }
  }
}

void convert(const char* in, const char* outpath) {
  const File file(in);
  const std::uint8_t* b = file.bytes();
  const std::size_t size = file.size();
  if (size < 14 || std::memcmp(b, "MThd", 4) != 0) fail("not a Standard MIDI File");
  const std::uint32_t hlen = be32(b + 4);
  if (hlen < 6 || size - 8 < hlen) fail("a cut header");
  const unsigned format = b[8] << 8 | b[9];
  // The track chunks; chunks of other types are passed over.
  std::vector<Chunk> tracks;
  std::size_t at = 8 + hlen;
  while (size - at >= 8) {
    const std::uint32_t len = be32(b + at + 4);
    if (size - at - 8 < len) fail("a chunk runs past the end of the file");
    if (std::memcmp(b + at, "MTrk", 4) == 0) tracks.push_back({b + at + 8, b + at + 8 + len});
    at += 8 + len;
  }
  if (format > 1) fail("format " + std::to_string(format) + " is neither 0 nor 1");
  if (format == 1 && tracks.empty()) fail("no track to merge");
  if (format == 0 && tracks.size() != 1) fail("a format 0 file with other than one track");
  std::uint8_t head[14] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<std::uint8_t>(format == 1 ? 0 : 1), 0, 1,
                           b[12], b[13]};
  Output out(outpath);
  if (format == 1) {
    // The one track's length is known at its end: written then, in its place.
    Bytes track(out.fd());
    std::uint8_t* p = track.end();
    std::memcpy(p, head, sizeof head);
    track.added(p + sizeof head + 8);
    merge(tracks, track);
    track.flush();
    std::uint8_t h[8];
    chunkhead(h, track.total() - sizeof head - 8);
    if (::pwrite(out.fd(), h, sizeof h, sizeof head) != static_cast<ssize_t>(sizeof h))
      fail(std::string("cannot write the output: ") + std::strerror(errno));
  } else {
    const std::vector<TrackOut> split = splittrack(tracks[0]);
    head[10] = static_cast<std::uint8_t>(split.size() >> 8);
    head[11] = static_cast<std::uint8_t>(split.size());
    writefile(out.fd(), head, split);
  }
  out.close();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quavora-yardstick IN OUT\n");
    return 2;
  }
  try {
    convert(argv[1], argv[2]);
  } catch (const Failure& f) {
    std::fprintf(stderr, "quavora-yardstick: %s: %s\n", argv[1], f.what.c_str());
    return 1;
  }
  return 0;
}
