// SPDX-License-Identifier: MIT
// MidiWrite's event encodings: time bookkeeping, running status, and one
// operation per kind of event. Every event is its pending delta time, its
// status byte (which running status may leave out) and its data.
#include <cstdint>
#include <limits>

#include "midiassert.h"
#include "midisysex.h"
#include "midiwrite.h"

namespace {

// Why an event with a data block was left out; the pending delta time stays
// pending, so the next event written keeps the time.
const char* refusal(long len, const unsigned char* data) {
  // The tests run in this order so that the later ones can count on a length that is not negative.
  // A null pointer is accepted with length 0, since there is then nothing to read.
  if (len < 0) return "negative event length, event left out";
  if (len > static_cast<long>(MidiWrite::maxdelta)) return "event longer than 0x0FFFFFFF bytes left out";
  if (len > 0 && !data) return "event data missing, event left out";
  return nullptr;
}

}  // namespace

// --- Time and status ----------------------------------------------------------

void MidiWrite::cleardelta() {
  // Takes the pending ticks out of the running total before dropping them. In the other order the
  // subtraction would take away 0, and curtime_ would keep time that no event carries.
  curtime_ -= curdelta_;
  curdelta_ = 0;
}

// Four bytes are enough for a delta time up to 0x0FFFFFFF at seven bits per byte. Since
// takedelta() empties the pending time, a second call with no time added in between writes a delta
// of 0.
void MidiWrite::puttime() {
  unsigned char e[4];
  put(takedelta(e), e);
}

int MidiWrite::takedelta(unsigned char* e) {
  // A pending time beyond 32 bits is too large as well; encode() reports it.
  const std::uint64_t delta = curdelta_;
  curdelta_ = 0;
  // The value is clamped, not just cast: 0x100000005 would otherwise shrink to 5 and pass for a
  // valid delta.
  return encode(delta > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                                   : static_cast<std::uint32_t>(delta),
                e);
}

// --- Channel messages ---------------------------------------------------------

bool MidiWrite::databytes(int d0, int d1) {
  // For 60 and 128 the OR is 0xBC, whose bit 7 survives the mask, so the pair is refused.
  if (((d0 | d1) & ~0x7F) == 0) return true;  // one test for both, negative values included
  warning("data value outside 0 to 127, event left out");
  exact_ = false;
  return false;
}

// The channel is added to the status byte, so channel 16 would turn 0x90 into 0xA0, another kind
// of message; hence the assertion. A refused data value returns before channelevent(), so no part
// of the event is written.
void MidiWrite::noteon(int channel, int note, int vel) {
  MIDI_ASSERT(channel >= 0 && channel < 16);
  if (!databytes(note, vel)) return;
  channelevent(static_cast<std::uint8_t>(0x90 + channel), 2, note, vel);
}

// Only the high half of the last status is compared, so a note-on of another channel selects the
// velocity-0 form too. A release with a velocity other than 0 keeps status 0x80, because a note-on
// could not express it.
void MidiWrite::noteoff(int channel, int note, int vel) {
  MIDI_ASSERT(channel >= 0 && channel < 16);
  if (!databytes(note, vel)) return;
  // After a note-on, a silent release is a velocity-0 note-on, which running
  // status can shorten to two bytes.
  if (vel == 0 && lastcode_ >= 0 && (lastcode_ & 0xF0) == 0x90)
    channelevent(static_cast<std::uint8_t>(0x90 + channel), 2, note, 0);
  else
    channelevent(static_cast<std::uint8_t>(0x80 + channel), 2, note, vel);
}

void MidiWrite::polyaftertouch(int channel, int note, int val) {
  MIDI_ASSERT(channel >= 0 && channel < 16);
  if (!databytes(note, val)) return;
  channelevent(static_cast<std::uint8_t>(0xA0 + channel), 2, note, val);
}

void MidiWrite::control(int channel, int what, int val) {
  MIDI_ASSERT(channel >= 0 && channel < 16);
  if (!databytes(what, val)) return;
  channelevent(static_cast<std::uint8_t>(0xB0 + channel), 2, what, val);
}

// The message has one data byte. The 0 merely fills the second parameter of databytes() and
// channelevent(), and the count of 1 keeps it out of the event.
void MidiWrite::program(int channel, int prg) {
  MIDI_ASSERT(channel >= 0 && channel < 16);
  if (!databytes(prg, 0)) return;
  channelevent(static_cast<std::uint8_t>(0xC0 + channel), 1, prg, 0);
}

void MidiWrite::aftertouch(int channel, int val) {
  MIDI_ASSERT(channel >= 0 && channel < 16);
  if (!databytes(val, 0)) return;
  channelevent(static_cast<std::uint8_t>(0xD0 + channel), 1, val, 0);
}

// The low seven bits go out first. The centre, 8192, becomes 00 40; 16384 >> 7 is 128 and is
// refused, as is a negative value, whose high part stays negative.
void MidiWrite::pitchbend(int channel, int val) {
  MIDI_ASSERT(channel >= 0 && channel < 16);
  if (!databytes(0, val >> 7)) return;  // the high 7 bits: outside 0 to 16383 they do not fit
  channelevent(static_cast<std::uint8_t>(0xE0 + channel), 2, val & 0x7F, (val >> 7) & 0x7F);
}

// This and the following shorthands fix the controller number and leave the range check and the
// status byte to control().
void MidiWrite::highbank(int channel, int val) { control(channel, 0, val); }
void MidiWrite::wheel(int channel, int val) { control(channel, 1, val); }
void MidiWrite::breath(int channel, int val) { control(channel, 2, val); }
void MidiWrite::foot(int channel, int val) { control(channel, 4, val); }
void MidiWrite::portamentotime(int channel, int val) { control(channel, 5, val); }
void MidiWrite::data(int channel, int val) { control(channel, 6, val); }
void MidiWrite::volume(int channel, int val) { control(channel, 7, val); }
void MidiWrite::balance(int channel, int val) { control(channel, 10, val); }
void MidiWrite::expression(int channel, int val) { control(channel, 11, val); }
void MidiWrite::lowbank(int channel, int val) { control(channel, 32, val); }
void MidiWrite::hold(int channel, int val) { control(channel, 64, val); }
void MidiWrite::reverb(int channel, int val) { control(channel, 91, val); }
void MidiWrite::chorus(int channel, int val) { control(channel, 93, val); }
void MidiWrite::datainc(int channel, int val) { control(channel, 96, val); }
void MidiWrite::datadec(int channel, int val) { control(channel, 97, val); }
void MidiWrite::lowrpn(int channel, int val) { control(channel, 100, val); }
void MidiWrite::highrpn(int channel, int val) { control(channel, 101, val); }

// Controllers 101 and 100 select registered parameter 0, the bend range, and data entry then sets
// it. The selection has to come first, because data entry acts on whichever parameter is selected
// at that moment.
void MidiWrite::pitchbendrange(int channel, int halfnotes) {
  highrpn(channel, 0);
  lowrpn(channel, 0);
  data(channel, halfnotes);
}

// --- Meta events ----------------------------------------------------------------

void MidiWrite::meta(int what, long len, const unsigned char* data) {
  if (const char* why = refusal(len, data)) {
    warning(why);
    exact_ = false;
    return;
  }
  metahead(what, len);
  put(len, data);
}

void MidiWrite::text(int what, long len, const unsigned char* txt) {
  if (len < 0) return;
  meta(what, len, txt);
}

// Writes everything in front of a meta event's data: time, 0xFF, type and length. The caller must
// follow with exactly len bytes, or a reader loses its place in the track.
void MidiWrite::metahead(int what, long len) {
  puttime();
  putcode(0xFF);
  putbyte(static_cast<std::uint8_t>(what));
  putdelta(static_cast<std::uint32_t>(len));
}

void MidiWrite::prefixchannel(std::uint8_t channel) {
  metahead(0x20, 1);
  putbyte(channel);
}

void MidiWrite::prefixport(std::uint8_t port) {
  metahead(0x21, 1);
  putbyte(port);
}

void MidiWrite::seqnumber(std::uint16_t seqno) {
  metahead(0x00, 2);
  putword(seqno);
}

// The five bytes below match the length given here. In a Standard MIDI File the hour byte also
// carries the frame rate in its upper bits.
void MidiWrite::smpteofs(int hour, int min, int sec, int frame, int fracframe) {
  metahead(0x54, 5);
  putbyte(static_cast<std::uint8_t>(hour));
  putbyte(static_cast<std::uint8_t>(min));
  putbyte(static_cast<std::uint8_t>(sec));
  putbyte(static_cast<std::uint8_t>(frame));
  putbyte(static_cast<std::uint8_t>(fracframe));
}

// Event 0x51 holds microseconds per quarter note, so 500000 means 120 beats per minute.
void MidiWrite::tempo(std::uint32_t ticks) {
  metahead(0x51, 3);
  puttri(ticks);
}

// The file stores the denominator as an exponent: 8 is written as 3. Values such as 6 or 0 match
// no power from 1 to 256, and the event is still written, with exponent 2.
void MidiWrite::tact(int nom, int denom, int v1, int v2) {
  int exponent = -1;
  for (int e = 0; e <= 8; ++e) {
    if (denom == 1 << e) exponent = e;
  }
  if (exponent < 0) {
    // The file can only say a power of two; a quarter note is the usual beat.
    warning("time signature denominator is no note value, written as a quarter note");
    exact_ = false;
    exponent = 2;
  }
  metahead(0x58, 4);
  putbyte(static_cast<std::uint8_t>(nom));
  putbyte(static_cast<std::uint8_t>(exponent));
  putbyte(static_cast<std::uint8_t>(v1));
  putbyte(static_cast<std::uint8_t>(v2));
}

void MidiWrite::key(int signature, int isminor) {
  metahead(0x59, 2);
  putbyte(static_cast<std::uint8_t>(signature));  // flats are negative: -3 is FD
  putbyte(static_cast<std::uint8_t>(isminor));
}

// --- System exclusive and system messages -------------------------------------

void MidiWrite::sysex(long syslen, const unsigned char* sysdata) { sysevent(0xF0, syslen, sysdata); }

void MidiWrite::escape(long len, const unsigned char* data) { sysevent(0xF7, len, data); }

// Length 0 is tested first because refusal() accepts it. The data follows the status byte
// directly; unlike metahead(), syshead() writes no length in between.
void MidiWrite::sysevent(std::uint8_t status, long len, const unsigned char* data) {
  // A lone F0 or F7 would make a reader take the following events as the
  // event's length and bytes.
  const char* why = len == 0 ? "system exclusive without data left out" : refusal(len, data);
  if (why) {
    warning(why);
    exact_ = false;
    return;
  }
  syshead(status);
  put(len, data);
}

void MidiWrite::syshead(std::uint8_t status) {
  puttime();
  putcode(status);
}

namespace {

// The stored message starts with its status byte, which goes through putcode(), so the block that
// follows is one byte shorter than sysexlen() says.
void putstored(MidiWrite& w, const unsigned char* message) {
  w.puttime();
  w.putcode(message[0]);
  w.put(sysexlen(message) - 1, message + 1);
}

}  // namespace

void MidiWrite::gmreset() { putstored(*this, sysex_gmreset); }
void MidiWrite::gsreset() { putstored(*this, sysex_gsreset); }
void MidiWrite::gsexit() { putstored(*this, sysex_gsexit); }

// The position is split into two seven-bit bytes, low one first: 300 becomes 2C 02.
void MidiWrite::songpos(std::uint16_t pos) {
  puttime();
  putcode(0xF2);
  putbyte(static_cast<std::uint8_t>(pos & 0x7F));
  putbyte(static_cast<std::uint8_t>((pos >> 7) & 0x7F));
}

void MidiWrite::songselect(std::uint8_t song) {
  puttime();
  putcode(0xF3);
  putbyte(song);
}

// For this and the other messages without data, the time and the status byte are the whole event.
void MidiWrite::tunerequest() {
  puttime();
  putcode(0xF6);
}

void MidiWrite::timingclock() {
  puttime();
  putcode(0xF8);
}

void MidiWrite::start() {
  puttime();
  putcode(0xFA);
}

void MidiWrite::cont() {
  puttime();
  putcode(0xFB);
}

void MidiWrite::stop() {
  puttime();
  putcode(0xFC);
}

void MidiWrite::activesense() {
  puttime();
  putcode(0xFE);
}

// Unlike sysevent(), this accepts length 0, so a status byte can be written alone.
void MidiWrite::event(int what, long len, const unsigned char* data) {
  if (const char* why = refusal(len, data)) {
    warning(why);
    exact_ = false;
    return;
  }
  puttime();
  putcode(static_cast<std::uint8_t>(what & 0xFF));
  put(len, data);
}

// --- Message hooks --------------------------------------------------------------

void MidiWrite::error(const char*) {}
// With this empty body, a left-out event is still marked by exact_, which the encodings above set
// to false beside each warning.
void MidiWrite::warning(const char*) {}
