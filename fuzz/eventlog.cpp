// SPDX-License-Identifier: MIT
#include "eventlog.h"

#include <cstdlib>
#include <cstring>

namespace fuzz {

// abort() ends the process without unwinding, so the catch blocks the targets put around the
// reader cannot swallow a failed check.
void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

namespace {

// Expanded from the same list as the Op enum, so static_cast<int>(op) is the index of the
// operation's own name. Both follow the order of midiops.h.
const char* const opnames[] = {
#define MIDIREAD_OP(name, params, args) #name,
#include "midiops.h"
};

// How many integer arguments each operation has, for the readable form.
int arity(Op op) {
  // The counts include what add() puts first: the channel of a channel message, or the type or
  // status byte and the length of a data block. Only str() asks for them; comparisons look at all
  // five slots.
  switch (op) {
    case Op::head: case Op::track: case Op::noteon: case Op::noteoff: case Op::polyaftertouch: case Op::control:
      return 3;
    case Op::text: case Op::meta: case Op::program: case Op::pitchbend: case Op::aftertouch: case Op::highbank:
    case Op::wheel: case Op::breath: case Op::foot: case Op::portamentotime: case Op::data: case Op::volume:
    case Op::balance: case Op::expression: case Op::lowbank: case Op::hold: case Op::reverb: case Op::chorus:
    case Op::datainc: case Op::datadec: case Op::lowrpn: case Op::highrpn: case Op::pitchbendrange: case Op::key:
    case Op::sysex: case Op::escape: case Op::chunk:
      return 2;
    case Op::smpteofs: return 5;
    case Op::tact: return 4;
    case Op::endtrack: case Op::prefixchannel: case Op::prefixport: case Op::seqnumber: case Op::tempo:
    case Op::time: case Op::songpos: case Op::songselect: case Op::percent:
      return 1;
    default: return 0;
  }
}

// Indexed by the type of the text event. text() looks up types 1 to 7 here and expects a null name
// for 8 to 15.
const char* const textnames[8] = {nullptr,   "text",  "copyright", "trackname",
                                  "instrument", "lyric", "marker",    "cuepoint"};

// The largest value two data bytes of 0 to 255 give: b0's low seven bits,
// plus b1 << 7, plus bit 7 of b0 carried to bit 14.
constexpr int maxfourteen = 127 + (255 << 7) + (1 << 14);

bool isbyte(long v) { return v >= 0 && v <= 255; }

}  // namespace

// Fills `v` from the front and leaves the remaining slots at zero, which sameas() relies on.
// Nothing stops a sixth value here, so callers must pass at most five, as many as smpteofs() uses.
Event::Event(int track, std::uint64_t tick, Op op, std::initializer_list<long> values)
    : tick(tick), track(track), op(op) {
  int i = 0;
  for (long v : values) this->v[i++] = v;
}

// A null `p` leaves `data` empty and hasdata false, and `len` is then not looked at.
Event::Event(int track, std::uint64_t tick, Op op, std::initializer_list<long> values, const unsigned char* p, long len)
    : Event(track, tick, op, values) {
  hasdata = p != nullptr;
  if (p) data.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
}

// Comparing all of `v` bytewise works because unused slots are zero in every event. hasdata keeps
// a null pointer apart from an empty block, and operator== adds track and tick.
bool Event::sameas(const Event& o) const {
  return op == o.op && std::memcmp(v, o.v, sizeof v) == 0 && hasdata == o.hasdata && data == o.data;
}

// A data block follows the integers as hex: type 1 with the two bytes "Hi" gives "text(1,2,48 69)
// at tick 0 in track 1". A warning's text is put in as it is.
std::string Event::str() const {
  std::string out = opnames[static_cast<int>(op)];
  out += '(';
  for (int i = 0; i < arity(op); ++i) out += (i ? "," : "") + std::to_string(v[i]);
  if (op == Op::warning) out += data;
  if (op == Op::text || op == Op::meta || op == Op::sysex || op == Op::escape) {
    out += ",";
    if (!hasdata) out += "null";
    static const char digits[] = "0123456789ABCDEF";
    // At most 32 bytes are shown, so that a report on a long block stays readable; the comparison
    // still covers all of them.
    for (std::size_t i = 0; i < data.size() && i < 32; ++i) {
      // Without the unsigned type, a byte above 0x7F could become a negative index into `digits`.
      const unsigned char b = static_cast<unsigned char>(data[i]);
      out += i ? " " : "";
      out += digits[b >> 4];
      out += digits[b & 0x0F];
    }
    if (data.size() > 32) out += " ...";
  }
  return out + ") at tick " + std::to_string(tick) + " in track " + std::to_string(track);
}

namespace {

// Emptied event lists that kept their capacity, shared by every log in the process. There is no
// lock, so logs have to be made and destroyed on one thread.
std::vector<std::vector<Event>>& spares() {
  static std::vector<std::vector<Event>> lists;
  return lists;
}

}  // namespace

MidiEventLog::MidiEventLog(const char* name, std::FILE* f, int options) : MidiRead(name, f) {
  options_ = options;
  if (!spares().empty()) {
    // The swap leaves this log's own empty list in the pool's last slot, which the next line
    // drops.
    events.swap(spares().back());
    spares().pop_back();
  }
}

MidiEventLog::~MidiEventLog() {
  // clear() destroys the events but keeps the list's allocation, which the move then passes to the
  // pool. Pool and living logs together hold no more lists than the largest number of logs alive
  // at once.
  events.clear();
  spares().push_back(std::move(events));
}

// Stamps the event with the reader's current track, time and position. The returned reference
// holds only until the next add(): a kept event may move when the list grows, and scratch_ is
// overwritten.
Event& MidiEventLog::add(Op op, std::initializer_list<long> values) {
  Event& e = keep ? events.emplace_back(trackno_, curtime_, op, values) : (scratch_ = Event(trackno_, curtime_, op, values));
  e.at = geteventpos();
  e.trackend = trackend_;
  return e;
}

void MidiEventLog::channelop(Op op, int channel, std::initializer_list<int> values) {
  if (channel < 0 || channel > 15) fail(std::string(opnames[static_cast<int>(op)]) + ": channel out of range");
  // The channel takes v[0] and the data bytes follow from v[1]: note 60 with velocity 64 on
  // channel 0 becomes {0, 60, 64, 0, 0}. A byte may go up to 255 here, not just 127.
  Event& e = add(op, {channel});
  int i = 1;
  for (int v : values) {
    if (!isbyte(v)) fail(std::string(opnames[static_cast<int>(op)]) + ": data value is not a byte");
    e.v[i++] = v;
  }
}

void MidiEventLog::block(Op op, int what, int len, const unsigned char* p) {
  check(len >= 0, "negative event length");
  // A block of exactly bufsize bytes still has to come with a pointer; one byte more and the
  // pointer must be null.
  if (len == 0 || len > bufsize) {
    check(p == nullptr, "data pointer for an event without deliverable data");
  } else {
    check(p != nullptr, "no data pointer for an event within the window");
  }
  // Copying the block reads every byte, which is what lets the address
  // sanitizer see a bad pointer or length.
  Event& e = add(op, {what, len});
  e.hasdata = p != nullptr;
  if (p) e.data.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
  if (!p && fetchlong && len > 0) {
    // Too long for the window: read it the way the conversions stream it.
    e.hasdata = true;
    // Full windows first, then the rest: a block of two and a half windows takes three get()
    // calls. Should get() throw on the way, the event stays in the log with the bytes read so far.
    for (long left = len; left > 0;) {
      const int n = left > bufsize ? bufsize : static_cast<int>(left);
      e.data.append(reinterpret_cast<const char*>(get(n)), static_cast<std::size_t>(n));
      left -= n;
    }
  }
}

void MidiEventLog::head(unsigned version, unsigned tracks, unsigned clicksperquarter) {
  check(version <= 0xFFFF && tracks <= 0xFFFF && clicksperquarter <= 0xFFFF, "header word above 16 bits");
  add(Op::head, {static_cast<long>(version), static_cast<long>(tracks), static_cast<long>(clicksperquarter)});
}

void MidiEventLog::track(int trackno, long length, int channel) {
  check(trackno >= 1 && trackno == gettrackchunks(), "track number other than the count of track chunks");
  check(length >= 0 && length <= 0xFFFFFFFFL, "track length outside 32 bits");
  check(channel >= -2 && channel <= 15, "track channel out of range");
  // The position is at the first byte of the chunk's data here. The end has to be set before
  // add(), or the track event would carry the end of the previous track.
  trackend_ = getcurpos() + length;
  add(Op::track, {trackno, length, channel});
}

void MidiEventLog::endtrack(int trackno) {
  check(trackno == trackno_, "endtrack of another track");
  add(Op::endtrack, {trackno});
}

void MidiEventLog::text(int what, int len, const char* whattext, const unsigned char* txt) {
  check(what >= 0x01 && what <= 0x0F, "text event of a type outside 1 to 15");
  const char* want = what <= 7 ? textnames[what] : nullptr;
  // The pointer comparison covers the case where both names are null; strcmp() runs only when
  // neither is.
  check(want == whattext || (want && whattext && std::strcmp(want, whattext) == 0), "text event with the wrong name");
  block(Op::text, what, len, txt);
}

void MidiEventLog::meta(int what, int len, const unsigned char* data) {
  check(isbyte(what), "meta type is not a byte");
  block(Op::meta, what, len, data);
}

void MidiEventLog::end() { add(Op::end); }
void MidiEventLog::prefixchannel(unsigned char channel) { add(Op::prefixchannel, {channel}); }
void MidiEventLog::prefixport(unsigned char port) { add(Op::prefixport, {port}); }

void MidiEventLog::seqnumber(unsigned seqno) {
  check(seqno <= 0xFFFF, "sequence number above 16 bits");
  add(Op::seqnumber, {static_cast<long>(seqno)});
}

void MidiEventLog::smpteofs(int hour, int min, int sec, int frame, int fracframe) {
  check(isbyte(hour) && isbyte(min) && isbyte(sec) && isbyte(frame) && isbyte(fracframe), "SMPTE offset not bytes");
  add(Op::smpteofs, {hour, min, sec, frame, fracframe});
}

void MidiEventLog::tact(int nom, int denom, int v1, int v2) {
  check(isbyte(nom) && isbyte(v1) && isbyte(v2), "time signature values not bytes");
  // A power of two shares no bit with the number below it: 8 & 7 is 0, while 6 & 5 is 4 and fails.
  check(denom > 0 && (denom & (denom - 1)) == 0, "time signature denominator is no power of two");
  add(Op::tact, {nom, denom, v1, v2});
}

void MidiEventLog::tempo(std::uint32_t ticks) {
  check(ticks <= 0xFFFFFF, "tempo above 24 bits");
  add(Op::tempo, {static_cast<long>(ticks)});
}

void MidiEventLog::key(int signature, int isminor) {
  check(signature >= -7 && signature <= 7 && (isminor == 0 || isminor == 1), "key signature out of range");
  add(Op::key, {signature, isminor});
}

void MidiEventLog::program(int channel, int program) { channelop(Op::program, channel, {program}); }
void MidiEventLog::control(int channel, int what, int value) { channelop(Op::control, channel, {what, value}); }

void MidiEventLog::noteon(int channel, int note, int vel) {
  check(vel != 0, "note-on with velocity 0 (the reader makes it a note-off)");
  channelop(Op::noteon, channel, {note, vel});
}
void MidiEventLog::noteoff(int channel, int note, int vel) { channelop(Op::noteoff, channel, {note, vel}); }

void MidiEventLog::time(std::uint32_t ticks) {
  check(ticks <= 0x0FFFFFFF, "delta time above 0x0FFFFFFF");
  // The range is checked even when the call is not logged. fuzz_read.cpp writes time events of its
  // own, stamped with the tick before the delta is added, and compares them with those logged
  // here.
  if (logtime) add(Op::time, {static_cast<long>(ticks)});
}

void MidiEventLog::pitchbend(int channel, int val) {
  check(channel >= 0 && channel <= 15, "pitchbend: channel out of range");
  // The limit is 49151 (127 + 32640 + 16384) and not 16383, since data bytes above 127 are let
  // through. The value is no single byte, so channelop() cannot check it.
  check(val >= 0 && val <= maxfourteen, "pitch bend value out of range");
  add(Op::pitchbend, {channel, val});
}

void MidiEventLog::polyaftertouch(int channel, int note, int val) {
  channelop(Op::polyaftertouch, channel, {note, val});
}
void MidiEventLog::aftertouch(int channel, int val) { channelop(Op::aftertouch, channel, {val}); }

void MidiEventLog::songpos(unsigned pos) {
  check(pos <= static_cast<unsigned>(maxfourteen), "song position out of range");
  add(Op::songpos, {static_cast<long>(pos)});
}
void MidiEventLog::songselect(unsigned char song) { add(Op::songselect, {song}); }

void MidiEventLog::sysex(int syslen, const unsigned char* sysdata) { sysevent(Op::sysex, 0xF0, syslen, sysdata); }

void MidiEventLog::escape(int len, const unsigned char* data) { sysevent(Op::escape, 0xF7, len, data); }

// `len` counts the length field as well as the bytes after it, and the block begins with that
// field.
void MidiEventLog::sysevent(Op op, int status, int len, const unsigned char* data) {
  check(len >= 1, "system exclusive or F7 event without its length field");
  block(op, status, len, data);
  // The event block() has just written: the last one in the list, or scratch_ when events are not
  // kept.
  const std::string& d = events.empty() || !keep ? scratch_.data : events.back().data;
  // Nothing to decode when the block was longer than the window and fetchlong is off.
  if (d.empty()) return;
  // The length field says how many bytes follow it, and they are all there.
  long value = 0;
  std::size_t i = 0;
  // Seven bits per byte, high bit set while more follow, four bytes at most. 81 00 gives (1 << 7)
  // + 0 = 128 after two bytes, so `len` must be 130.
  do {
    value = (value << 7) + (static_cast<unsigned char>(d[i]) & 0x7F);
  } while ((static_cast<unsigned char>(d[i++]) & 0x80) != 0 && i < 4 && i < d.size());
  check(static_cast<long>(i) + value == len, "system exclusive or F7 event not as long as its length field says");
}

void MidiEventLog::chunk(const char* type, long length) {
  check(ischunktype(reinterpret_cast<const unsigned char*>(type)), "chunk of a type that is no four letters");
  check(std::memcmp(type, "MTrk", 4) != 0, "a track chunk as chunk()");
  check(length >= 0 && getcurpos() + length <= getsmfend(), "chunk past the end of the file");
  // The four letters are packed into one integer, the first in the highest byte: "MThd" becomes
  // 0x4D546864. The letter check above keeps each below 0x80, so the top shift stays positive.
  add(Op::chunk, {type[0] << 24 | type[1] << 16 | type[2] << 8 | type[3], length});
}
void MidiEventLog::endmidi() { add(Op::endmidi); }

// The targets expect failures as a text from failure() or as MidiTruncated, so any call of this
// ends the run.
void MidiEventLog::error(const char* msg) { fail(std::string("the reader called error(): ") + (msg ? msg : "")); }

void MidiEventLog::warning(const char* msg) {
  check(msg != nullptr && *msg != '\0', "warning without a text");
  // The text goes into `data` while hasdata stays false. fuzz_read.cpp recognizes the traversal's
  // pause warning by this text.
  add(Op::warning).data = msg;
}

void MidiEventLog::percent(int perc) {
  check(perc >= 0 && perc <= 100, "progress outside 0 to 100");
  add(Op::percent, {perc});
}

// Made from the list of operations: the named controllers and the registered
// parameter numbers are written down and then do what the base class does
// (reach control()); the system messages without parameters are written down.
#define MIDIREAD_CONTROLLER(name, params, args)                                       \
  void MidiEventLog::name params {                                                    \
    const auto log = [this](int channel, auto... rest) { channelop(Op::name, channel, {rest...}); }; \
    log args;                                                                          \
    MidiRead::name args;                                                               \
  }
// `args` is a parenthesized list and serves both calls. The named operation is logged before the
// base class runs, so it stands ahead of the control events that follow from it, and its values
// after the channel must pass channelop()'s byte check.
#define MIDIREAD_RPN MIDIREAD_CONTROLLER
// Only the signature uses `params`; the base class is not called, so one event is all such a
// message leaves.
#define MIDIREAD_SYSTEM(name, params, args) \
  void MidiEventLog::name params { add(Op::name); }
#include "midiops.h"

}  // namespace fuzz
