// SPDX-License-Identifier: MIT
// quavora-gen: writes large, deterministic Standard MIDI Files for the
// benchmarks. It encodes every byte itself and uses nothing of midiio, so the
// files are an independent source of truth for the conversions.
//
//   quavora-gen KIND SIZE_MB OUTFILE
//
//   f1x16   format 1, 16 tracks: a conductor track, then one track for each of
//           the channels 0 to 14
//   f0x16   format 0, one track: the conductor's events and those of the
//           channels 0 to 15, interleaved by time, running status throughout
//   f1x256  format 1, 256 tracks: a conductor track, then 255 note tracks on
//           the channels 0 to 15 in turn
//
// SIZE_MB is in units of 1,000,000 bytes and may be fractional; the file comes
// out within a fraction of a percent of it. The output depends on nothing but
// the arguments: the random numbers come from a fixed-seed xorshift.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t division = 480;  // ticks per quarter note
constexpr uint32_t bar = 4 * division;

// xorshift64*: small, fast and the same on every platform.
class Random {
 public:
  explicit Random(uint64_t seed) : s_(seed ? seed : 0x9E3779B97F4A7C15ull) {
    for (int i = 0; i < 4; ++i) next();
  }
  uint64_t next() {
    s_ ^= s_ >> 12;
    s_ ^= s_ << 25;
    s_ ^= s_ >> 27;
    return s_ * 0x2545F4914F6CDD1Dull;
  }
  // Uniform in [0, n).
  uint32_t below(uint32_t n) { return static_cast<uint32_t>((next() >> 32) % n); }
  // Picks an index by integer weights.
  template <size_t N>
  size_t pick(const uint32_t (&weights)[N]) {
    uint32_t total = 0;
    for (uint32_t w : weights) total += w;
    uint32_t r = below(total);
    for (size_t i = 0; i < N; ++i) {
      if (r < weights[i]) return i;
      r -= weights[i];
    }
    return N - 1;
  }

 private:
  uint64_t s_;
};

// One event at an absolute time. `bytes` is the complete message: status
// first; for a system exclusive message F0 and then the bytes after it (the
// encoder adds the length); for a meta event FF, the type and the data (the
// encoder adds the length).
struct Event {
  uint32_t time = 0;
  uint8_t len = 0;
  uint8_t bytes[120];

  void set(uint32_t t, std::initializer_list<uint8_t> b) {
    time = t;
    len = 0;
    for (uint8_t x : b) bytes[len++] = x;
  }
  void meta(uint32_t t, uint8_t type, const std::string& text) {
    time = t;
    bytes[0] = 0xFF;
    bytes[1] = type;
    len = 2;
    for (char c : text) bytes[len++] = static_cast<uint8_t>(c);
  }
};

// Encodes the events of one track chunk's data, with running status for
// channel messages; meta events and system exclusive messages cancel it, as
// the file format asks.
class TrackEncoder {
 public:
  explicit TrackEncoder(std::vector<uint8_t>& out) : out_(out) {}

  void put(const Event& e) {
    putvlq(e.time - last_);
    last_ = e.time;
    uint8_t status = e.bytes[0];
    if (status == 0xFF) {
      out_.push_back(0xFF);
      out_.push_back(e.bytes[1]);
      putvlq(e.len - 2u);
      out_.insert(out_.end(), e.bytes + 2, e.bytes + e.len);
      running_ = 0;
    } else if (status == 0xF0) {
      out_.push_back(0xF0);
      putvlq(e.len - 1u);
      out_.insert(out_.end(), e.bytes + 1, e.bytes + e.len);
      running_ = 0;
    } else {
      if (status != running_) out_.push_back(status);
      running_ = status;
      out_.insert(out_.end(), e.bytes + 1, e.bytes + e.len);
    }
  }
  void end(uint32_t time) {
    Event e;
    e.meta(std::max(time, last_), 0x2F, "");
    put(e);
  }
  uint32_t last() const { return last_; }

 private:
  void putvlq(uint32_t v) {
    uint8_t tmp[5];
    int n = 0;
    tmp[n++] = v & 0x7F;
    while (v >>= 7) tmp[n++] = 0x80 | (v & 0x7F);
    while (n) out_.push_back(tmp[--n]);
  }

  std::vector<uint8_t>& out_;
  uint32_t last_ = 0;
  uint8_t running_ = 0;
};

// An endless stream of events in time order.
class Source {
 public:
  virtual ~Source() = default;
  virtual const Event& peek() const = 0;
  virtual void pop() = 0;
};

// Tempo, time and key signatures, names, texts and markers at bar lines.
class Conductor : public Source {
 public:
  explicit Conductor(const std::string& name) : rnd_(0xC0DC0DC0ull) {
    queue_.resize(5);
    queue_[0].meta(0, 0x03, name);
    queue_[1].meta(0, 0x02, "(c) quavora-gen, deterministic benchmark data");
    queue_[2].set(0, {0xFF, 0x58, 4, 2, 24, 8});
    queue_[3].set(0, {0xFF, 0x59, 0, 0});
    queue_[4].set(0, {0xFF, 0x51, 0x07, 0xA1, 0x20});
    std::reverse(queue_.begin(), queue_.end());
  }
  const Event& peek() const override { return queue_.back(); }
  void pop() override {
    queue_.pop_back();
    if (queue_.empty()) refill();
  }

 private:
  // Queues the events of the next bar, last first.
  void refill() {
    ++bar_;
    uint32_t t = bar_ * bar;
    std::vector<Event> evs;
    Event e;
    if (bar_ % 8 == 0) {
      e.meta(t, 0x06, "Section " + std::to_string(bar_ / 8));
      evs.push_back(e);
    }
    if (bar_ % 64 == 0) {
      bool three = rnd_.below(2);
      e.set(t, {0xFF, 0x58, static_cast<uint8_t>(three ? 3 : 4), 2, 24, 8});
      evs.push_back(e);
      e.set(t, {0xFF, 0x59, static_cast<uint8_t>(rnd_.below(15) - 7), static_cast<uint8_t>(rnd_.below(2))});
      evs.push_back(e);
    }
    if (rnd_.below(4) == 0) {
      uint32_t tempo = 400000 + rnd_.below(200000);
      e.set(t + (rnd_.below(2) ? 0 : 2 * division),
            {0xFF, 0x51, static_cast<uint8_t>(tempo >> 16), static_cast<uint8_t>(tempo >> 8),
             static_cast<uint8_t>(tempo)});
      evs.push_back(e);
    }
    if (rnd_.below(16) == 0) {
      e.meta(t + division, 0x01, "rehearsal note " + std::to_string(bar_));
      evs.push_back(e);
    }
    if (evs.empty()) {  // keeps the stream endless without a gap of many bars
      e.meta(t, 0x06, "Bar " + std::to_string(bar_));
      evs.push_back(e);
    }
    std::stable_sort(evs.begin(), evs.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
    queue_.assign(evs.rbegin(), evs.rend());
  }

  Random rnd_;
  uint32_t bar_ = 0;
  std::vector<Event> queue_;  // next event at the back
};

// The part of one channel: notes (note-offs as 8n or as 9n with velocity 0),
// controllers, pitch bend, channel pressure, program changes and now and then
// a short system exclusive message, on a grid of 30 ticks so that tracks often
// meet at the same tick.
class Part : public Source {
 public:
  Part(int channel, uint64_t seed, const std::string& name) : ch_(channel), rnd_(seed) {
    Event e;
    e.meta(0, 0x03, name);
    queue_.push_back(e);
    e.set(0, {uint8_t(0xC0 | ch_), uint8_t(rnd_.below(128))});
    queue_.push_back(e);
    e.set(0, {uint8_t(0xB0 | ch_), 7, uint8_t(80 + rnd_.below(40))});
    queue_.push_back(e);
    e.set(0, {uint8_t(0xB0 | ch_), 10, uint8_t(rnd_.below(128))});
    queue_.push_back(e);
    std::reverse(queue_.begin(), queue_.end());
    base_ = 36 + 6 * (ch_ % 8);
  }
  const Event& peek() const override {
    return queue_.empty() ? offs_.front() : queue_.back();
  }
  void pop() override {
    if (!queue_.empty()) {
      queue_.pop_back();
    } else {
      std::pop_heap(offs_.begin(), offs_.end(), later);
      offs_.pop_back();
    }
    if (queue_.empty()) advance();
  }
  // Stops making new events; what is left are the event already made and
  // the pending note-offs.
  void finish() { finished_ = true; }
  bool done() const { return queue_.empty() && offs_.empty(); }

 private:
  static bool later(const Event& a, const Event& b) { return a.time > b.time; }

  // Makes the next event: a pending note-off when one is due no later than the
  // next onset, otherwise the onset, and moves the onset time on.
  void advance() {
    if (finished_) return;
    if (!offs_.empty() && offs_.front().time <= now_) return;  // peek() gives it
    Event e;
    static const uint32_t kinds[] = {62, 16, 10, 7, 2, 1};
    switch (rnd_.pick(kinds)) {
      case 0: {  // note on, with its note-off scheduled
        uint8_t note;
        do note = uint8_t(base_ + rnd_.below(36)); while (sounding_[note]);
        sounding_[note] = true;
        e.set(now_, {uint8_t(0x90 | ch_), note, uint8_t(1 + rnd_.below(127))});
        static const uint32_t lens[] = {60, 120, 240, 480, 960};
        static const uint32_t lenw[] = {2, 5, 4, 2, 1};
        Event off;
        uint32_t at = now_ + lens[rnd_.pick(lenw)];
        if (rnd_.below(2))
          off.set(at, {uint8_t(0x90 | ch_), note, 0});
        else
          off.set(at, {uint8_t(0x80 | ch_), note, uint8_t(rnd_.below(128))});
        offs_.push_back(off);
        std::push_heap(offs_.begin(), offs_.end(), later);
        break;
      }
      case 1: {
        static const uint8_t ccs[] = {1, 11, 64, 74, 91, 93};
        uint8_t cc = ccs[rnd_.below(6)];
        e.set(now_, {uint8_t(0xB0 | ch_), cc, uint8_t(cc == 64 ? (rnd_.below(2) ? 127 : 0) : rnd_.below(128))});
        break;
      }
      case 2: {
        bend_ = uint16_t(std::min<int>(16383, std::max<int>(0, int(bend_) + int(rnd_.below(2049)) - 1024)));
        e.set(now_, {uint8_t(0xE0 | ch_), uint8_t(bend_ & 0x7F), uint8_t(bend_ >> 7)});
        break;
      }
      case 3:
        e.set(now_, {uint8_t(0xD0 | ch_), uint8_t(rnd_.below(128))});
        break;
      case 4:
        e.set(now_, {uint8_t(0xC0 | ch_), uint8_t(rnd_.below(128))});
        break;
      default: {  // a parameter message in the style of a sound module: F0 41 10 42 12 ... sum F7
        e.time = now_;
        uint8_t* b = e.bytes;
        int n = 0;
        b[n++] = 0xF0;
        b[n++] = 0x41;
        b[n++] = 0x10;
        b[n++] = 0x42;
        b[n++] = 0x12;
        int data = 4 + int(rnd_.below(60));
        unsigned sum = 0;
        for (int i = 0; i < data; ++i) {
          b[n] = uint8_t(rnd_.below(128));
          sum += b[n++];
        }
        b[n++] = uint8_t((128 - sum % 128) % 128);
        b[n++] = 0xF7;
        e.len = uint8_t(n);
        break;
      }
    }
    queue_.push_back(e);
    // The next onset: often at the same tick (chords, controller with note).
    static const uint32_t steps[] = {0, 30, 60, 120, 240, 480};
    static const uint32_t stepw[] = {25, 3, 10, 35, 20, 7};
    now_ += steps[rnd_.pick(stepw)];
    // Notes whose note-off is taken no longer sound; clear them lazily.
    clearsounding();
  }
  void clearsounding() {
    std::fill(std::begin(sounding_), std::end(sounding_), false);
    for (const Event& o : offs_) sounding_[o.bytes[1]] = true;
  }

  int ch_;
  Random rnd_;
  uint32_t now_ = 0;  // time of the next onset
  uint16_t bend_ = 8192;
  int base_;
  bool finished_ = false;
  bool sounding_[128] = {};
  std::vector<Event> queue_;  // at most one onset (or the opening events), next at the back
  std::vector<Event> offs_;   // pending note-offs, a min-heap by time
};

// Fills one track with `part`'s events until the data reaches `budget`
// bytes, then ends every sounding note and the track.
uint32_t fillpart(Part& part, std::vector<uint8_t>& data, size_t budget) {
  TrackEncoder enc(data);
  while (data.size() + 4 < budget) {
    enc.put(part.peek());
    part.pop();
  }
  part.finish();
  while (!part.done()) {
    enc.put(part.peek());
    part.pop();
  }
  enc.end(enc.last());
  return enc.last();
}

uint64_t seedof(int track) { return 0x5EED0000ull + 7919ull * uint64_t(track); }

std::string partname(int track, int channel) {
  return "Part " + std::to_string(track) + " (channel " + std::to_string(channel + 1) + ")";
}

// Format 1: conductor plus `parts` note tracks; returns the track chunks' data.
std::vector<std::vector<uint8_t>> format1(int parts, size_t target) {
  size_t ntracks = size_t(parts) + 1;
  size_t overhead = 14 + 8 * ntracks;
  size_t conductor = 0;
  std::vector<std::vector<uint8_t>> tracks;
  // Two rounds: the first learns how long the conductor track comes out, the
  // second takes it off the note tracks' share.
  for (int round = 0; round < 2; ++round) {
    tracks.assign(ntracks, {});
    size_t rest = target > overhead + conductor ? target - overhead - conductor : 0;
    size_t budget = rest / size_t(parts);
    uint32_t end = 0;
    for (int i = 1; i <= parts; ++i) {
      int ch = (i - 1) % 16;
      Part part(ch, seedof(i), partname(i, ch));
      end = std::max(end, fillpart(part, tracks[size_t(i)], budget));
    }
    Conductor cond("quavora-gen conductor");
    TrackEncoder enc(tracks[0]);
    while (cond.peek().time <= end) {
      enc.put(cond.peek());
      cond.pop();
    }
    enc.end(end);
    conductor = tracks[0].size();
  }
  return tracks;
}

// Format 0: the conductor and 16 channels interleaved by time (conductor
// first at equal times, then by channel).
std::vector<uint8_t> format0(size_t target) {
  std::vector<uint8_t> data;
  size_t budget = target > 22 ? target - 22 : 0;
  Conductor cond("quavora-gen format 0");
  std::vector<Part> parts;
  parts.reserve(16);
  for (int ch = 0; ch < 16; ++ch) parts.emplace_back(ch, seedof(ch + 1), partname(ch + 1, ch));
  TrackEncoder enc(data);
  auto earliest = [&](bool withconductor) -> Source* {
    Source* best = withconductor ? &cond : nullptr;
    for (Part& p : parts) {
      if (p.done()) continue;
      if (!best || p.peek().time < best->peek().time) best = &p;
    }
    return best;
  };
  while (data.size() + 4 < budget) {
    Source* s = earliest(true);
    enc.put(s->peek());
    s->pop();
  }
  for (Part& p : parts) p.finish();
  while (Source* s = earliest(false)) {
    enc.put(s->peek());
    s->pop();
  }
  enc.end(enc.last());
  return data;
}

void put16(std::FILE* f, uint32_t v) {
  std::fputc(int(v >> 8) & 0xFF, f);
  std::fputc(int(v) & 0xFF, f);
}
void put32(std::FILE* f, uint32_t v) {
  put16(f, v >> 16);
  put16(f, v & 0xFFFF);
}

bool writefile(const char* path, int format, const std::vector<std::vector<uint8_t>>& tracks) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  std::fwrite("MThd", 1, 4, f);
  put32(f, 6);
  put16(f, uint32_t(format));
  put16(f, uint32_t(tracks.size()));
  put16(f, division);
  for (const auto& t : tracks) {
    std::fwrite("MTrk", 1, 4, f);
    put32(f, uint32_t(t.size()));
    std::fwrite(t.data(), 1, t.size(), f);
  }
  bool ok = !std::ferror(f);
  return std::fclose(f) == 0 && ok;
}

const char usagetext[] =
    "usage: quavora-gen KIND SIZE_MB OUTFILE\n"
    "  KIND: f1x16 (format 1, 16 tracks), f0x16 (format 0, 16 channels),\n"
    "        f1x256 (format 1, 256 tracks)\n"
    "  SIZE_MB: size in units of 1,000,000 bytes, fractional allowed\n";

int usage() {
  std::fputs(usagetext, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(usagetext, stdout);
    return 0;
  }
  if (argc != 4) return usage();
  std::string kind = argv[1];
  char* endp = nullptr;
  double mb = std::strtod(argv[2], &endp);
  if (endp == argv[2] || *endp || !(mb > 0) || mb > 2000) return usage();
  size_t target = size_t(mb * 1e6 + 0.5);
  std::vector<std::vector<uint8_t>> tracks;
  int format = 1;
  if (kind == "f1x16") {
    tracks = format1(15, target);
  } else if (kind == "f1x256") {
    tracks = format1(255, target);
  } else if (kind == "f0x16") {
    format = 0;
    tracks.push_back(format0(target));
  } else {
    return usage();
  }
  if (!writefile(argv[3], format, tracks)) {
    std::fprintf(stderr, "quavora-gen: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
