// SPDX-License-Identifier: MIT
// The writer on a byte string decoded as a sequence of writer operations and
// their arguments, in the writer's calling order (head, then tracks of
// events). The arguments stay inside the writer's contract: channels 0 to 15,
// status bytes from 0x80, data values of 7 bits where a file needs them, and
// F0 and F7 event data that begins with its length field. The file is read back: it
// must read whole, and hold exactly the events written, each at the tick the
// time() calls gave it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "eventlog.h"
#include "midierror.h"
#include "midisysex.h"
#include "midiwrite.h"

namespace {

using fuzz::check;
using fuzz::fail;
using fuzz::Event;
using fuzz::MidiEventLog;
using fuzz::Op;

// Takes the input byte by byte; zeros once it is used up.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  int byte() { return at_ < size_ ? data_[at_++] : 0; }
  int seven() { return byte() & 0x7F; }
  int channel() { return byte() & 0x0F; }
  std::uint32_t number(int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<std::uint32_t>(byte());
    return v;
  }
  // Up to `n` bytes of the input, as they are.
  std::vector<unsigned char> take(std::size_t n) {
    std::vector<unsigned char> out;
    while (out.size() < n && !empty()) out.push_back(static_cast<unsigned char>(byte()));
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

Event call(Op op, std::initializer_list<long> values = {}) { return Event(0, 0, op, values); }

// A meta event as a reader with opt_rawmeta delivers it.
Event metaop(int what, const unsigned char* p, long len) {
  return Event(0, 0, Op::meta, {what, len}, len > 0 ? p : nullptr, len);
}
Event metaop(int what, std::initializer_list<int> values) {
  std::vector<unsigned char> b;
  for (int v : values) b.push_back(static_cast<unsigned char>(v));
  return metaop(what, b.data(), static_cast<long>(b.size()));
}
Event sysexop(const unsigned char* p, long len) { return Event(0, 0, Op::sysex, {0xF0, len}, p, len); }

// What the file must hold: the events the writer was given, at their ticks,
// as a reader with options 13 decodes them.
class Expect {
 public:
  std::vector<Event> events;
  int tracks = 0;
  bool format0 = false;
  bool clamped = false;  // a pending delta time was too large to write

  void track() {
    if (open_) endtrack();
    ++tracks;
    open_ = true;
    ended_ = false;
    tick_ = pending_ = 0;
  }
  bool open() const { return open_; }
  void time(std::uint32_t t) { pending_ += t; }
  void cleardelta() { pending_ = 0; }
  void add(Event e) {
    if (pending_ > MidiWrite::maxdelta) clamped = true;
    tick_ += pending_;
    pending_ = 0;
    e.track = tracks;
    e.tick = tick_;
    events.push_back(std::move(e));
  }
  // The End of Track the writer owes: once per track, but not in the first
  // track of a format 1 file.
  void end() {
    if (ended_ || tracks == 0) return;
    if (tracks > 1 || format0) {
      add(metaop(0x2F, nullptr, 0));
      ended_ = true;
    }
  }
  void endtrack() {
    if (!ended_) end();
    open_ = false;
  }

 private:
  bool open_ = false;
  bool ended_ = false;
  std::uint64_t tick_ = 0;
  std::uint64_t pending_ = 0;
};

// The controller numbers of the named controller operations, in the order of named().
const int controllers[17] = {0, 1, 2, 4, 5, 6, 7, 10, 11, 32, 64, 91, 93, 96, 97, 100, 101};

void named(MidiWrite& w, int which, int channel, int val) {
  switch (which) {
    case 0: w.highbank(channel, val); break;
    case 1: w.wheel(channel, val); break;
    case 2: w.breath(channel, val); break;
    case 3: w.foot(channel, val); break;
    case 4: w.portamentotime(channel, val); break;
    case 5: w.data(channel, val); break;
    case 6: w.volume(channel, val); break;
    case 7: w.balance(channel, val); break;
    case 8: w.expression(channel, val); break;
    case 9: w.lowbank(channel, val); break;
    case 10: w.hold(channel, val); break;
    case 11: w.reverb(channel, val); break;
    case 12: w.chorus(channel, val); break;
    case 13: w.datainc(channel, val); break;
    case 14: w.datadec(channel, val); break;
    case 15: w.lowrpn(channel, val); break;
    default: w.highrpn(channel, val); break;
  }
}

// A data block for a meta event: a few input bytes, or a long run of a
// pattern (longer than either window).
std::vector<unsigned char> block(Input& in) {
  const int kind = in.byte();
  if (kind < 0xF0) return in.take(static_cast<std::size_t>(kind & 0x3F));
  std::vector<unsigned char> out(static_cast<std::size_t>(900 + ((kind & 0x0F) << 8)) + static_cast<std::size_t>(in.byte()));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(i * 13 + kind);
  return out;
}

std::string tmpdir() {
  static std::string dir;
  if (dir.empty()) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quavora-fuzz-XXXXXX";
    check(::mkdtemp(pattern.data()) != nullptr, "cannot make a temporary directory");
    dir = pattern;
    std::atexit([] {
      ::unlink((dir + "/out.mid").c_str());
      ::rmdir(dir.c_str());
    });
  }
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::string path = tmpdir() + "/out.mid";
  Expect want;
  midiio::passa = 0;  // a header of another format leaves the flag as it was
  const int v = in.byte();
  const int version = v < 0x60 ? 0 : v < 0xC0 ? 1 : v;
  const unsigned clicks = in.number(2);
  want.format0 = version == 0;

  {
    MidiWrite w(path.c_str());
    check(w.getf() != nullptr, "cannot create the output");
    w.head(version, in.byte(), clicks);
    w.track();
    want.track();
    for (int ops = 0; !in.empty() && ops < 20000; ++ops) {
      const int op = in.byte() % 32;
      if (op >= 6 && !want.open()) {  // events need an open track
        w.track();
        want.track();
      }
      switch (op) {
        case 0:
          w.track();
          want.track();
          break;
        case 1:
          w.endtrack();
          want.endtrack();
          break;
        case 2:
          w.end();
          if (want.open()) want.end();
          break;
        case 3: {
          const std::uint32_t t = static_cast<std::uint32_t>(in.byte());
          w.time(t);
          want.time(t);
          break;
        }
        case 4: {
          const std::uint32_t t = in.number(4) >> (in.byte() & 7);
          w.time(t);
          want.time(t);
          break;
        }
        case 5:
          w.cleardelta();
          want.cleardelta();
          break;
        case 6: {
          const int c = in.channel(), n = in.seven(), vel = in.seven();
          w.noteon(c, n, vel);
          want.add(vel == 0 ? call(Op::noteoff, {c, n, 0}) : call(Op::noteon, {c, n, vel}));
          break;
        }
        case 7: {
          const int c = in.channel(), n = in.seven(), vel = in.seven();
          w.noteoff(c, n, vel);
          want.add(call(Op::noteoff, {c, n, vel}));
          break;
        }
        case 8: {
          const int c = in.channel(), n = in.seven(), val = in.seven();
          w.polyaftertouch(c, n, val);
          want.add(call(Op::polyaftertouch, {c, n, val}));
          break;
        }
        case 9: {
          const int c = in.channel(), what = in.seven(), val = in.seven();
          w.control(c, what, val);
          want.add(call(Op::control, {c, what, val}));
          break;
        }
        case 10: {
          const int c = in.channel(), p = in.seven();
          w.program(c, p);
          want.add(call(Op::program, {c, p}));
          break;
        }
        case 11: {
          const int c = in.channel(), val = in.seven();
          w.aftertouch(c, val);
          want.add(call(Op::aftertouch, {c, val}));
          break;
        }
        case 12: {
          const int c = in.channel(), val = static_cast<int>(in.number(2) & 0x3FFF);
          w.pitchbend(c, val);
          want.add(call(Op::pitchbend, {c, val}));
          break;
        }
        case 13: {
          const int which = in.byte() % 17, c = in.channel(), val = in.seven();
          named(w, which, c, val);
          want.add(call(Op::control, {c, controllers[which], val}));
          break;
        }
        case 14: {
          const int c = in.channel(), h = in.seven();
          w.pitchbendrange(c, h);
          want.add(call(Op::control, {c, 101, 0}));
          want.add(call(Op::control, {c, 100, 0}));
          want.add(call(Op::control, {c, 6, h}));
          break;
        }
        case 15: {
          const int what = in.byte();
          const std::vector<unsigned char> d = block(in);
          const long len = static_cast<long>(d.size());
          w.meta(what, len, d.data());
          want.add(metaop(what, d.data(), len));
          break;
        }
        case 16: {
          const int what = 1 + in.byte() % 15;
          const std::vector<unsigned char> d = block(in);
          const long len = (d.size() == 3) ? -1 : static_cast<long>(d.size());  // now and then a negative length
          w.text(what, len, d.data());
          if (len >= 0) want.add(metaop(what, d.data(), len));
          break;
        }
        case 17: {
          const unsigned s = in.number(2);
          w.seqnumber(static_cast<std::uint16_t>(s));
          want.add(metaop(0, {static_cast<int>(s >> 8), static_cast<int>(s & 0xFF)}));
          break;
        }
        case 18: {
          const int c = in.byte();
          if (in.byte() & 1) {
            w.prefixchannel(static_cast<std::uint8_t>(c));
            want.add(metaop(0x20, {c}));
          } else {
            w.prefixport(static_cast<std::uint8_t>(c));
            want.add(metaop(0x21, {c}));
          }
          break;
        }
        case 19: {
          const int h = in.byte(), m = in.byte(), s = in.byte(), f = in.byte(), ff = in.byte();
          w.smpteofs(h, m, s, f, ff);
          want.add(metaop(0x54, {h, m, s, f, ff}));
          break;
        }
        case 20: {
          const std::uint32_t t = in.number(4);
          w.tempo(t);
          want.add(metaop(0x51, {static_cast<int>((t >> 16) & 0xFF), static_cast<int>((t >> 8) & 0xFF),
                                 static_cast<int>(t & 0xFF)}));
          break;
        }
        case 21: {
          const int nom = in.byte(), e = in.byte(), v1 = in.byte(), v2 = in.byte();
          // Mostly a note value, sometimes none (written as a quarter note).
          const int denom = (e & 0x10) ? e : 1 << (e % 9);
          int exponent = 2;
          for (int k = 0; k <= 8; ++k)
            if (denom == 1 << k) exponent = k;
          w.tact(nom, denom, v1, v2);
          want.add(metaop(0x58, {nom, exponent, v1, v2}));
          break;
        }
        case 22: {
          const int sf = static_cast<signed char>(in.byte()), mi = in.byte();
          w.key(sf, mi);
          want.add(metaop(0x59, {sf & 0xFF, mi}));
          break;
        }
        case 23: {
          // The length field, then any bytes (an F7 at the end or not, or
          // amid them), as an F0 or an F7 event; within the reader's window.
          const int kind = in.byte();
          const std::vector<unsigned char> body = in.take(static_cast<std::size_t>(kind) * 4 % 1021);
          std::vector<unsigned char> d;
          if (body.size() >= 0x80) d.push_back(static_cast<unsigned char>(0x80 | body.size() >> 7));
          d.push_back(static_cast<unsigned char>(body.size() & 0x7F));
          d.insert(d.end(), body.begin(), body.end());
          const long n = static_cast<long>(d.size());
          if (kind & 1) {
            w.escape(n, d.data());
            want.add(Event(0, 0, Op::escape, {0xF7, n}, d.data(), n));
          } else {
            w.sysex(n, d.data());
            want.add(sysexop(d.data(), n));
          }
          break;
        }
        case 24: {
          const unsigned char* stored[3] = {sysex_gmreset, sysex_gsreset, sysex_gsexit};
          const int which = in.byte() % 3;
          if (which == 0) w.gmreset();
          if (which == 1) w.gsreset();
          if (which == 2) w.gsexit();
          const int n = sysexlen(stored[which]) - 1;
          want.add(sysexop(stored[which] + 1, n));
          break;
        }
        case 25: {
          const unsigned p = in.number(2);
          w.songpos(static_cast<std::uint16_t>(p));
          want.add(call(Op::songpos, {p & 0x3FFF}));
          break;
        }
        case 26: {
          const int s = in.byte();
          w.songselect(static_cast<std::uint8_t>(s));
          want.add(call(Op::songselect, {s}));
          break;
        }
        case 27: {
          switch (in.byte() % 6) {
            case 0: w.tunerequest(); want.add(call(Op::tunerequest)); break;
            case 1: w.timingclock(); want.add(call(Op::timingclock)); break;
            case 2: w.start(); want.add(call(Op::start)); break;
            case 3: w.cont(); want.add(call(Op::cont)); break;
            case 4: w.stop(); want.add(call(Op::stop)); break;
            default: w.activesense(); want.add(call(Op::activesense)); break;
          }
          break;
        }
        case 28: {
          // A channel message through event(), with the data bytes it needs.
          const int status = 0x80 | (in.byte() & 0x7F);
          if (status >= 0xF0) break;
          const int c = status & 0x0F;
          const int kind = status & 0xF0;
          const unsigned char d[2] = {static_cast<unsigned char>(in.seven()), static_cast<unsigned char>(in.seven())};
          const int len = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
          w.event(status, len, d);
          switch (kind) {
            case 0x80: want.add(call(Op::noteoff, {c, d[0], d[1]})); break;
            case 0x90: want.add(d[1] == 0 ? call(Op::noteoff, {c, d[0], 0}) : call(Op::noteon, {c, d[0], d[1]})); break;
            case 0xA0: want.add(call(Op::polyaftertouch, {c, d[0], d[1]})); break;
            case 0xB0: want.add(call(Op::control, {c, d[0], d[1]})); break;
            case 0xC0: want.add(call(Op::program, {c, d[0]})); break;
            case 0xD0: want.add(call(Op::aftertouch, {c, d[0]})); break;
            default: want.add(call(Op::pitchbend, {c, d[0] + (d[1] << 7)})); break;
          }
          break;
        }
        case 29: {
          // A meta event streamed in pieces behind its head.
          const int what = in.byte();
          const std::vector<unsigned char> d = block(in);
          const long len = static_cast<long>(d.size());
          w.metahead(what, len);
          for (long at = 0; at < len; at += 700) w.put(len - at < 700 ? len - at : 700, d.data() + at);
          want.add(metaop(what, d.data(), len));
          break;
        }
        default: {
          // A note and its silent release, the pair running status shortens.
          const int c = in.channel(), n = in.seven();
          const std::uint32_t t = static_cast<std::uint32_t>(in.byte());
          w.noteon(c, n, 64);
          w.time(t);
          w.noteoff(c, n, 0);
          want.add(call(Op::noteon, {c, n, 64}));
          want.time(t);
          want.add(call(Op::noteoff, {c, n, 0}));
          break;
        }
      }
    }
    if (want.open()) want.endtrack();  // as close() does
    check(w.close(), "the writer could not write its file");
  }

  struct stat st;
  check(::stat(path.c_str(), &st) == 0, "the written file is missing");
  MidiEventLog r(path.c_str(), nullptr, MidiRead::opt_rawcontrol | MidiRead::opt_rawmeta | MidiRead::opt_rawsysex);
  r.fetchlong = true;
  int ok = 0;
  try {
    ok = r.run();
  } catch (const MidiTruncated& e) {
    fail(std::string("the written file ends early: ") + e.what());
  }
  if (ok != 1) fail(std::string("the written file does not read: ") + (r.failure() ? r.failure() : ""));
  check(!r.overran(), "an event of the written file runs past its track chunk");
  check(r.getcurpos() == st.st_size, "the written file has bytes behind its last track");
  check(!r.events.empty() && r.events.front() == Event(0, 0, Op::head, {version & 0xFFFF, want.tracks, clicks & 0xFFFF}),
        "the written header is not the one asked for");

  std::vector<Event> got;
  for (const Event& e : r.events) {
    switch (e.op) {
      case Op::head: case Op::track: case Op::endtrack: case Op::percent: case Op::warning: case Op::endmidi: break;
      default: got.push_back(e);
    }
  }
  for (std::size_t i = 0; i < got.size() && i < want.events.size(); ++i) {
    // A pause too long for one delta time is shortened (and reported); the
    // ticks after it cannot match.
    const bool same = want.clamped ? got[i].sameas(want.events[i]) && got[i].track == want.events[i].track
                                   : got[i] == want.events[i];
    if (!same) fail("event " + std::to_string(i) + " reads back as " + got[i].str() + ", written as " + want.events[i].str());
  }
  check(got.size() == want.events.size(), "the written file holds another number of events than were written");
  return 0;
}
