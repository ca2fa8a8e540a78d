// SPDX-License-Identifier: MIT
#include "fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

// Builds MIDI files in memory from the bottom up and gives tests places to put them. Numbers and
// chunks become tracks, smf() joins tracks into a file, rmid() wraps such a file, and song() fills
// one with pseudo-random events. The bytes then go to disk through writefile() or TempDir, or are
// read from memory through a CountingStream. Failed setup is reported as a failure of the running
// test, not thrown, so the code after it still runs.
Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<unsigned char>(v));
  return out;
}

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes operator+(Bytes a, const Bytes& b) { return cat(std::move(a), b); }

// Here by must not exceed the size, or the unsigned subtraction wraps.
Bytes truncated(Bytes b, std::size_t by) {
  b.resize(b.size() - by);
  return b;
}

Bytes fill(std::size_t n, unsigned char value) { return Bytes(n, value); }

// Built from the last byte to the first: 200 gives 48 for its low seven bits, then 81 is put in
// front, its high bit saying that more follows, so the result is 81 48.
Bytes vlq(std::uint32_t value) {
  Bytes out{static_cast<unsigned char>(value & 0x7F)};
  while ((value >>= 7) != 0) out.insert(out.begin(), static_cast<unsigned char>(0x80 | (value & 0x7F)));
  return out;
}

// Numbers go most significant byte first: division 480 becomes 01 E0.
Bytes mthd(int format, int tracks, int division) {
  return bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, (format >> 8) & 0xFF, format & 0xFF, (tracks >> 8) & 0xFF,
                tracks & 0xFF, (division >> 8) & 0xFF, division & 0xFF});
}

Bytes mtrk(const Bytes& body) { return chunk("MTrk", body); }

Bytes chunk(const char* type, const Bytes& body) {
  const std::uint32_t n = static_cast<std::uint32_t>(body.size());
  Bytes out = bytes({type[0], type[1], type[2], type[3], static_cast<int>(n >> 24), static_cast<int>((n >> 16) & 0xFF),
                     static_cast<int>((n >> 8) & 0xFF), static_cast<int>(n & 0xFF)});
  return cat(out, body);
}

namespace {

// The reverse byte order of chunk(): 300 becomes 2C 01 00 00.
Bytes little(std::uint32_t n) {
  return bytes({static_cast<int>(n & 0xFF), static_cast<int>((n >> 8) & 0xFF), static_cast<int>((n >> 16) & 0xFF),
                static_cast<int>(n >> 24)});
}

}  // namespace

Bytes riffchunk(const char* type, const Bytes& body) {
  Bytes out = bytes({type[0], type[1], type[2], type[3]}) + little(static_cast<std::uint32_t>(body.size())) + body;
  // The pad byte is not counted in the length: a body of 3 bytes has length 3 but makes a chunk of
  // 12.
  if (body.size() & 1) out.push_back(0);
  return out;
}

Bytes rmid(const Bytes& smf, const std::vector<Bytes>& before, const std::vector<Bytes>& after) {
  Bytes body = bytes({'R', 'M', 'I', 'D'});
  for (const Bytes& c : before) body = body + c;
  body = body + riffchunk("data", smf);
  for (const Bytes& c : after) body = body + c;
  // The size counts RMID and the chunks but not the first 8 bytes: a 26-byte smf alone gives 4 +
  // 34 = 38 in a file of 46.
  return bytes({'R', 'I', 'F', 'F'}) + little(static_cast<std::uint32_t>(body.size())) + body;
}

// Bodies are taken as they are, so each must bring its own endoftrack() where one is wanted.
Bytes smf(int format, int division, const std::vector<Bytes>& tracks) {
  Bytes out = mthd(format, static_cast<int>(tracks.size()), division);
  for (const Bytes& t : tracks) out = cat(out, mtrk(t));
  return out;
}

// Here n must be at least 1. The filler stays below 0x80, so no byte of it looks like a status,
// and it repeats only after 128 bytes, so a lost or shifted piece shows.
Bytes sysexevent(std::uint32_t n) {
  Bytes body(n);
  body[0] = 0x43;
  for (std::size_t i = 1; i + 1 < body.size(); ++i) body[i] = static_cast<unsigned char>((i * 13) & 0x7F);
  body.back() = 0xF7;
  return bytes({0xF0}) + vlq(n) + body;
}

Bytes endoftrack() { return bytes({0x00, 0xFF, 0x2F, 0x00}); }

namespace {

// Draws the events of song(): a xorshift generator, the same numbers for the
// same seed on every machine.
class SongMaker {
 public:
  // The 1 keeps seed 0 from giving state 0, which xorshift never leaves.
  explicit SongMaker(std::uint32_t seed) : x_(seed * 2654435761u + 1) {}

  // About `bytes` bytes of events on `channels` (bit n for channel n), or of
  // tempi and texts when none.
  Bytes track(std::size_t bytes, unsigned channels) {
    Bytes body;
    body.reserve(bytes + 64);
    // The size is checked before each event, so the last one may run past it, and the End of Track
    // comes on top.
    while (body.size() < bytes) {
      const std::uint32_t r = next();
      // Of 16 remainders, one gives a delta up to 19984, which takes three bytes, three give one
      // up to 196 and twelve give 0, so many events share a tick.
      const std::uint32_t delta = r % 16 == 0 ? r % 20000 : r % 4 == 0 ? r % 200 : 0;
      const Bytes time = vlq(delta);
      body.insert(body.end(), time.begin(), time.end());
      if (channels == 0) {
        meta(body);
        continue;
      }
      int channel;
      // Draws until the channel is in the mask, which therefore needs one of its low 16 bits set.
      do channel = static_cast<int>(next() % 16);
      while ((channels >> channel & 1) == 0);
      event(body, channel);
    }
    return body + endoftrack();
  }

 private:
  std::uint32_t next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 17;
    x_ ^= x_ << 5;
    return x_;
  }
  unsigned char data() { return static_cast<unsigned char>(next() % 128); }

  void meta(Bytes& body) {
    if (next() % 2 == 0) {
      // A braced list evaluates its items from left to right, so the draws keep their order with
      // any compiler. The tempo lies between about 122 and 131 beats per minute.
      body.insert(body.end(), {0xFF, 0x51, 0x03, 0x07, data(), data()});
    } else {
      body.insert(body.end(), {0xFF, 0x01, 0x05});
      for (int i = 0; i < 5; ++i) body.push_back(static_cast<unsigned char>('a' + next() % 26));
    }
  }

  void event(Bytes& body, int channel) {
    const std::uint32_t kind = next() % 64;
    const auto c = static_cast<unsigned char>(channel);
    if (kind < 40) {  // notes, in running status where the last event allows
      const unsigned char status = static_cast<unsigned char>((kind % 2 ? 0x90 : 0x80) | c);
      if (status != last_) body.push_back(status);
      body.insert(body.end(), {data(), data()});
      last_ = status;
      return;
    }
    // Any other event makes the next note write its status in full; 0 equals no status.
    last_ = 0;
    if (kind < 48) {
      body.insert(body.end(), {static_cast<unsigned char>(0xB0 | c), data(), data()});
    } else if (kind < 52) {
      body.insert(body.end(), {static_cast<unsigned char>(0xC0 | c), data()});
    } else if (kind < 58) {
      body.insert(body.end(), {static_cast<unsigned char>(0xE0 | c), data(), data()});
    } else if (kind < 60) {
      body.insert(body.end(), {static_cast<unsigned char>(0xD0 | c), data()});
    } else if (kind < 62) {
      body.insert(body.end(), {static_cast<unsigned char>(0xA0 | c), data(), data()});
    } else if (kind < 63) {
      // The length 5 includes the closing F7.
      body.insert(body.end(), {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    } else {
      meta(body);
    }
  }

  std::uint32_t x_;
  // This is not reset between tracks, though running status ends with a track. It works because
  // song() puts neighbouring tracks on different channels, so the first note's status differs from
  // the last one kept.
  unsigned char last_ = 0;
};

}  // namespace

Bytes song(int format, std::size_t bytes, int tracks, std::uint32_t seed) {
  SongMaker make(seed);
  if (format == 0) return smf(0, 480, {make.track(bytes, 0xFFFF)});
  // One generator serves all tracks, so their order decides their content. With 6400 bytes and 5
  // tracks, the first gets about 116 and the others 1600 each.
  std::vector<Bytes> bodies{make.track(bytes / 64 + 16, 0)};
  for (int t = 1; t < tracks; ++t) bodies.push_back(make.track(bytes / static_cast<std::size_t>(tracks - 1), 1u << (t % 16)));
  return smf(format, 480, bodies);
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/quavora-test-XXXXXX";
  // mkdtemp writes the final name into the array, which must therefore be writable.
  const char* p = mkdtemp(tmpl);
  if (p == nullptr) {
    ADD_FAILURE() << "cannot create a temporary directory";
    return;
  }
  path_ = p;
}

TempDir::~TempDir() {
  // The path is empty when the constructor failed, and then there is nothing to remove.
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::vector<std::string> TempDir::list(const std::string& sub) const {
  std::vector<std::string> names;
  std::error_code ec;
  // With ec a missing folder gives an empty range instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(file(sub), ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::string TempDir::write(const std::string& name, const Bytes& data) const {
  const std::string p = file(name);
  writefile(p, data);
  return p;
}

void writefile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // Closed before the check, so that an error in flushing the last bytes counts too.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

// A file that cannot be opened gives no bytes, just like an empty one.
Bytes readfile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool isopen(const std::string& path) {
  std::error_code ec;
  // The links in /proc/self/fd hold resolved paths, so the wanted path is resolved as well.
  const std::filesystem::path want = std::filesystem::canonical(path, ec);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code lec;
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), lec);
    if (!lec && target == want) return true;
  }
  return false;
}

CountingStream::CountingStream(Bytes data) : data_(std::move(data)) {
  // No write function is set, so the stream cannot be written. The cookie is this object, which
  // must stay at its address until fclose.
  cookie_io_functions_t io{};
  io.read = [](void* c, char* buf, std::size_t size) -> ssize_t { return read(c, buf, size); };
  io.seek = [](void* c, off64_t* offset, int whence) -> int {
    long o = static_cast<long>(*offset);
    const int r = seek(c, &o, whence);
    *offset = o;
    return r;
  };
  io.close = [](void* c) -> int { return close(c); };
  f_ = fopencookie(this, "rb", io);
  if (f_ == nullptr) {
    ADD_FAILURE() << "fopencookie failed";
    return;
  }
  // Unbuffered, so that every read of a reader reaches read() above.
  setvbuf(f_, nullptr, _IONBF, 0);
}

CountingStream::~CountingStream() {
  if (f_ != nullptr) std::fclose(f_);
}

long CountingStream::read(void* cookie, char* buf, std::size_t size) {
  auto* s = static_cast<CountingStream*>(cookie);
  ++s->reads;
  s->sizes.push_back(size);
  s->positions.push_back(s->pos_);
  // The size is taken anew at each call, so bytes added later are seen. With 10 bytes and position
  // 8, a request for 4 gives 2, and the next gives 0, the end of file.
  const long have = static_cast<long>(s->data_.size()) - s->pos_;
  const long n = have <= 0 ? 0 : std::min<long>(have, static_cast<long>(size));
  for (long i = 0; i < n; ++i) buf[i] = static_cast<char>(s->data_[static_cast<std::size_t>(s->pos_ + i)]);
  s->pos_ += n;
  return n;
}

int CountingStream::seek(void* cookie, long* offset, int whence) {
  auto* s = static_cast<CountingStream*>(cookie);
  ++s->seeks;
  long base = 0;
  if (whence == SEEK_CUR) base = s->pos_;
  if (whence == SEEK_END) base = static_cast<long>(s->data_.size());
  const long target = base + *offset;
  // A position past the end is allowed and reads as end of file; only a negative one is refused.
  if (target < 0) return -1;
  s->pos_ = target;
  *offset = target;
  return 0;
}

int CountingStream::close(void*) { return 0; }

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a to that contains from is not replaced again;
  // from must not be empty.
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}
