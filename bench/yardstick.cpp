// quavora-yardstick: the lean reference the benchmarks measure the
// conversions against. It reads a whole Standard MIDI File into memory,
// merges the tracks of a format 1 file into one (a k-way merge, ties by track
// number) or splits the one track of a format 0 file by channel (a first
// track of every event that is no channel message, then one track per channel
// used, in channel order), and writes the result in one go. It uses nothing
// of the project: plain C++ over a byte array, no checks beyond what keeps it
// inside the file, so that its time is close to what the work itself costs.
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
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Failure {
  std::string what;
};

[[noreturn]] void fail(const std::string& what) { throw Failure{what}; }

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// A variable-length quantity at p (at most four bytes, as a file holds them).
std::uint32_t readvar(const std::uint8_t*& p, const std::uint8_t* end) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    if (p >= end) fail("a variable-length number runs past its track");
    const std::uint8_t b = *p++;
    v = v << 7 | (b & 0x7F);
    if (b < 0x80) return v;
  }
  fail("a variable-length number of more than four bytes");
}

// One track chunk being written: bytes, the time of the last event written
// and the status byte written last (running status).
class TrackOut {
 public:
  explicit TrackOut(std::size_t expect = 0) { bytes_.reserve(expect); }

  // The delta time to `time` in front of an event of up to `room` bytes more.
  void delta(std::uint64_t time, std::size_t room) {
    std::uint32_t d = static_cast<std::uint32_t>(time - last_);
    last_ = time;
    std::uint8_t* p = grow(5 + room);
    std::uint8_t buf[5];
    int n = 0;
    buf[n++] = d & 0x7F;
    while (d >>= 7) buf[n++] = static_cast<std::uint8_t>(0x80 | (d & 0x7F));
    while (n > 0) *p++ = buf[--n];
    size_ = static_cast<std::size_t>(p - bytes_.data());
  }

  // A channel message with status `s` and its data bytes, encoded afresh.
  void channel(std::uint8_t s, const std::uint8_t* d) {
    std::uint8_t* p = bytes_.data() + size_;
    const std::uint8_t kind = s & 0xF0;
    if (kind == 0x80 || (kind == 0x90 && d[1] == 0)) {
      // A note-off: as a note-on of velocity 0 when a note-on came last.
      const std::uint8_t off = (d[1] == 0 && (run_ >> 4) == 0x9) ? (0x90 | (s & 0x0F)) : (0x80 | (s & 0x0F));
      if (off != run_) *p++ = off;
      run_ = off;
      *p++ = d[0];
      *p++ = d[1];
    } else if (kind == 0x90) {
      if (s != run_) *p++ = s;
      run_ = s;
      *p++ = d[0];
      *p++ = d[1];
    } else {
      *p++ = s;
      run_ = s;
      *p++ = d[0];
      if (kind != 0xC0 && kind != 0xD0) *p++ = d[1];
    }
    size_ = static_cast<std::size_t>(p - bytes_.data());
  }

  // Bytes as they stand (a meta event, a system message): they end running status.
  void raw(const std::uint8_t* from, std::size_t n) {
    run_ = from[0];
    std::memcpy(bytes_.data() + size_, from, n);
    size_ += n;
  }


  // The chunk: MTrk, its length and its bytes.
  void chunk(std::vector<std::uint8_t>& file) const {
    const std::uint32_t n = static_cast<std::uint32_t>(size_);
    const std::uint8_t head[8] = {'M', 'T', 'r', 'k', static_cast<std::uint8_t>(n >> 24),
                                  static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                                  static_cast<std::uint8_t>(n)};
    file.insert(file.end(), head, head + 8);
    file.insert(file.end(), bytes_.data(), bytes_.data() + size_);
  }

 private:
  std::uint8_t* grow(std::size_t room) {
    if (bytes_.size() < size_ + room) bytes_.resize(std::max(2 * bytes_.size(), size_ + room + 4096));
    return bytes_.data() + size_;
  }

  std::vector<std::uint8_t> bytes_;
  std::size_t size_ = 0;
  std::uint64_t last_ = 0;
  std::uint8_t run_ = 0;  // no status byte yet
};

// One event of a track, decoded just enough to be written.
struct Event {
  enum Kind { channel, other, endoftrack } kind;
  std::uint8_t status;
  const std::uint8_t* data;   // channel: the data bytes; other: the whole event, status first
  std::size_t size;           // other: the bytes of the whole event
};

// Decodes the event at p (behind its delta time) under running status `run`
// and moves p past it.
Event decode(const std::uint8_t*& p, const std::uint8_t* end, std::uint8_t& run) {
  if (p >= end) fail("an event is missing behind its delta time");
  const std::uint8_t* at = p;
  std::uint8_t s = *p;
  if (s < 0x80) {
    if (run == 0) fail("a data byte where a status byte belongs");
    s = run;
  } else {
    ++p;
  }
  if (s < 0xF0) {
    run = s;
    const std::uint8_t kind = s & 0xF0;
    const std::size_t n = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
    if (static_cast<std::size_t>(end - p) < n) fail("a channel message runs past its track");
    const Event e{Event::channel, s, p, n};
    p += n;
    return e;
  }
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

struct Chunk {
  const std::uint8_t* begin;
  const std::uint8_t* end;
};

// The merge's order: a tree of losers over the tracks' next times, so that
// each event costs one comparison per level. A key is the time shifted past
// the track number, so that equal times go by track.
class Losers {
 public:
  static constexpr std::uint64_t done = ~std::uint64_t{0};

  explicit Losers(const std::vector<std::uint64_t>& keys) : keys_(keys) {
    leaves_ = 1;
    while (leaves_ < keys.size()) leaves_ *= 2;
    keys_.resize(leaves_, done);
    tree_.assign(leaves_, 0);
    std::vector<std::uint32_t> win(2 * leaves_);
    for (std::uint32_t i = 0; i < leaves_; ++i) win[leaves_ + i] = i;
    for (std::uint32_t n = leaves_ - 1; n >= 1; --n) {
      const std::uint32_t a = win[2 * n], b = win[2 * n + 1];
      const bool first = keys_[a] <= keys_[b];
      win[n] = first ? a : b;
      tree_[n] = first ? b : a;
    }
    tree_[0] = leaves_ > 1 ? win[1] : 0;
  }

  std::uint32_t top() const { return tree_[0]; }
  bool empty() const { return keys_[tree_[0]] == done; }

  // The top's key changed: plays it up from its leaf.
  void update(std::uint64_t key) {
    std::uint32_t w = tree_[0];
    keys_[w] = key;
    for (std::uint32_t n = (w + leaves_) / 2; n > 0; n /= 2) {
      const std::uint32_t other = tree_[n];
      if (keys_[other] < keys_[w]) {
        tree_[n] = w;
        w = other;
      }
    }
    tree_[0] = w;
  }

 private:
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> tree_;
  std::uint32_t leaves_;
};

struct Cursor {
  const std::uint8_t* p;
  const std::uint8_t* end;
  std::uint64_t time = 0;
  std::uint8_t run = 0;
};

bool endoftrack(const Cursor& c) { return c.end - c.p >= 2 && c.p[0] == 0xFF && c.p[1] == 0x2F; }

// Format 1 to 0. A track ends at its first End of Track, whose pause does not
// count, except when it is the track's first event.
TrackOut merge(const std::vector<Chunk>& tracks, std::size_t total) {
  std::vector<Cursor> cur(tracks.size());
  std::vector<std::uint64_t> keys(tracks.size(), Losers::done);
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    cur[i].p = tracks[i].begin;
    cur[i].end = tracks[i].end;
    if (cur[i].p >= cur[i].end) continue;
    cur[i].time = readvar(cur[i].p, cur[i].end);
    keys[i] = cur[i].time << 16 | i;
  }
  if (tracks.size() > 0xFFFF) fail("too many tracks");
  Losers order(keys);
  TrackOut out(total + total / 4);
  std::uint64_t now = 0;
  while (!order.empty()) {
    const std::uint32_t t = order.top();
    Cursor& c = cur[t];
    now = c.time;
    const Event e = decode(c.p, c.end, c.run);
    if (e.kind == Event::channel) {
      out.delta(now, 3);
      out.channel(e.status, e.data);
    } else if (e.kind == Event::other) {
      out.delta(now, e.size);
      out.raw(e.data, e.size);
    } else {
      order.update(Losers::done);
      continue;
    }
    if (c.p >= c.end) {
      order.update(Losers::done);
      continue;
    }
    c.time += readvar(c.p, c.end);
    order.update(endoftrack(c) ? Losers::done : (c.time << 16 | t));
  }
  const std::uint8_t eot[] = {0xFF, 0x2F, 0x00};
  out.delta(now, sizeof eot);
  out.raw(eot, sizeof eot);
  return out;
}

// Format 0 to 1: the first track keeps every event that is no channel
// message, the source's End of Track included; each channel used has a track
// of its own, ended at the time of the source's last event.
std::vector<TrackOut> split(const Chunk& track) {
  std::vector<TrackOut> out(17);
  bool used[16] = {};
  const std::uint8_t* p = track.begin;
  std::uint8_t run = 0;
  std::uint64_t now = 0;
  while (p < track.end) {
    now += readvar(p, track.end);
    const Event e = decode(p, track.end, run);
    if (e.kind == Event::channel) {
      TrackOut& to = out[1 + (e.status & 0x0F)];
      used[e.status & 0x0F] = true;
      to.delta(now, 3);
      to.channel(e.status, e.data);
    } else {
      out[0].delta(now, e.size);
      out[0].raw(e.data, e.size);
      if (e.kind == Event::endoftrack) break;
    }
  }
  std::vector<TrackOut> tracks;
  tracks.push_back(std::move(out[0]));
  const std::uint8_t eot[] = {0xFF, 0x2F, 0x00};
  for (int ch = 0; ch < 16; ++ch) {
    if (!used[ch]) continue;
    out[1 + ch].delta(now, sizeof eot);
    out[1 + ch].raw(eot, sizeof eot);
    tracks.push_back(std::move(out[1 + ch]));
  }
  return tracks;
}

std::vector<std::uint8_t> readfile(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) fail(std::string("cannot open ") + path + ": " + std::strerror(errno));
  std::vector<std::uint8_t> bytes;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long n = std::ftell(f);
    if (n > 0) bytes.resize(static_cast<std::size_t>(n));
    std::fseek(f, 0, SEEK_SET);
  }
  const std::size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  if (got != bytes.size()) fail(std::string("cannot read ") + path);
  return bytes;
}

void writefile(const char* path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) fail(std::string("cannot create ") + path + ": " + std::strerror(errno));
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) fail(std::string("cannot write ") + path);
}

void convert(const char* in, const char* outpath) {
  const std::vector<std::uint8_t> file = readfile(in);
  if (file.size() < 14 || std::memcmp(file.data(), "MThd", 4) != 0) fail("not a Standard MIDI File");
  const std::uint32_t hlen = be32(file.data() + 4);
  if (hlen < 6 || file.size() - 8 < hlen) fail("a cut header");
  const unsigned format = file[8] << 8 | file[9];
  const std::uint8_t division[2] = {file[12], file[13]};
  // The track chunks; chunks of other types are passed over.
  std::vector<Chunk> tracks;
  std::size_t at = 8 + hlen;
  while (file.size() - at >= 8) {
    const std::uint32_t len = be32(file.data() + at + 4);
    if (file.size() - at - 8 < len) fail("a chunk runs past the end of the file");
    if (std::memcmp(file.data() + at, "MTrk", 4) == 0)
      tracks.push_back({file.data() + at + 8, file.data() + at + 8 + len});
    at += 8 + len;
  }
  std::vector<TrackOut> out;
  if (format == 1) {
    if (tracks.empty()) fail("no track to merge");
    out.push_back(merge(tracks, file.size()));
  } else if (format == 0) {
    if (tracks.size() != 1) fail("a format 0 file with other than one track");
    out = split(tracks[0]);
  } else {
    fail("format " + std::to_string(format) + " is neither 0 nor 1");
  }
  std::vector<std::uint8_t> result = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<std::uint8_t>(format == 1 ? 0 : 1),
                                      static_cast<std::uint8_t>(out.size() >> 8), static_cast<std::uint8_t>(out.size()),
                                      division[0], division[1]};
  result.reserve(file.size() + file.size() / 4 + 64 * out.size());
  for (const TrackOut& t : out) t.chunk(result);
  writefile(outpath, result);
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
