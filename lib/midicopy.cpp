// SPDX-License-Identifier: MIT
// The copy filter: each event operation hands its event to the attached
// writer's operation of the same name, channel messages through the map.
#include "midicopy.h"

#include <cstddef>

#include "midiassert.h"

MidiCopy::MidiCopy(const char* filename, std::FILE* f) : MidiRead(filename, f) {
  // A data byte above 127 would be written where a reader takes it for a
  // status byte: such a file is refused, or repaired under opt_repair.
  options_ = opt_checkdata;
  for (int c = 0; c < 16; ++c) mapchannel_[c] = static_cast<std::int16_t>(c);
}

MidiCopy::~MidiCopy() = default;

void MidiCopy::setoutput(MidiWrite* dest) {
  MIDI_ASSERT(dest != NULL && dest->getf() != NULL);
  dest_ = dest;
}

void MidiCopy::stopoutput() { dest_ = nullptr; }

void MidiCopy::mapchannel(int channel, int newchannel) {
  MIDI_ASSERT(channel >= 0 && channel < 16);
  MIDI_ASSERT(newchannel >= 0 && newchannel < 16);
  mapchannel_[channel] = static_cast<std::int16_t>(newchannel);
}

void MidiCopy::ignorechannel(int channel) {
  MIDI_ASSERT(channel >= 0 && channel < 16);
  mapchannel_[channel] = -1;
}

int MidiCopy::mapped(int channel) const {
  if (dest_ == nullptr || channel < 0 || channel > 15) return -1;
  return mapchannel_[channel];
}

// --- Header, chunks and meta events ---------------------------------------------

void MidiCopy::head(unsigned version, unsigned, unsigned clicksperquarter) {
  if (!dest_) return;
  beginwrapper(*this, *dest_);
  dest_->head(static_cast<int>(version), 0, clicksperquarter);
}

void MidiCopy::endmidi() {
  if (dest_) endwrapper(*this, *dest_);
}

void MidiCopy::track(int, long, int) {
  if (dest_) dest_->track();
}

void MidiCopy::endtrack(int) {
  if (!dest_) return;
  // The writer writes no End of Track for the first track of a format 1 file
  // (for other formats it goes by the format last given to any writer), and
  // does not say whether it wrote one; its write position tells. Either way
  // the track ends with exactly one, at the time still pending.
  const long before = dest_->getcurpos();
  dest_->end();
  if (dest_->getcurpos() == before) dest_->meta(0x2F, 0, nullptr);
  dest_->endtrack();
}

void MidiCopy::text(int what, int len, const char*, const unsigned char* txt) {
  if (!dest_) return;
  if (len >= 0) copymeta(*this, *dest_, what, len, txt);
}

void MidiCopy::meta(int what, int len, const unsigned char* data) {
  if (!dest_) return;
  if (what == 0x2F) {
    end();  // a subclass reading raw meta events sees End of Track here
  } else {
    copymeta(*this, *dest_, what, len, data);
  }
}

void MidiCopy::end() {}

void MidiCopy::prefixchannel(unsigned char channel) {
  if (!dest_) return;
  if (channel > 15) {
    dest_->prefixchannel(channel);  // names no channel of the map
  } else if (mapchannel_[channel] >= 0) {
    dest_->prefixchannel(static_cast<std::uint8_t>(mapchannel_[channel]));
  }
}

void MidiCopy::prefixport(unsigned char port) {
  if (dest_) dest_->prefixport(port);
}

void MidiCopy::seqnumber(unsigned seqno) {
  if (dest_) dest_->seqnumber(static_cast<std::uint16_t>(seqno));
}

void MidiCopy::smpteofs(int hour, int min, int sec, int frame, int fracframe) {
  if (dest_) dest_->smpteofs(hour, min, sec, frame, fracframe);
}

void MidiCopy::tact(int nom, int denom, int v1, int v2) {
  if (!dest_) return;
  // The writer knows the note values up to 256; a larger power of two from
  // the file is written back with its own exponent rather than as a quarter.
  int exponent = 9;
  while (exponent <= 30 && denom != 1 << exponent) ++exponent;
  if (exponent <= 30) {
    const unsigned char d[4] = {static_cast<unsigned char>(nom), static_cast<unsigned char>(exponent),
                                static_cast<unsigned char>(v1), static_cast<unsigned char>(v2)};
    dest_->meta(0x58, 4, d);
  } else {
    dest_->tact(nom, denom, v1, v2);
  }
}

void MidiCopy::tempo(std::uint32_t ticks) {
  if (dest_) dest_->tempo(ticks);
}

void MidiCopy::key(int signature, int isminor) {
  if (dest_) dest_->key(signature, isminor);
}

// --- System exclusive and F7 events ----------------------------------------------

void MidiCopy::sysex(int syslen, const unsigned char* sysdata) {
  if (dest_) copysysex(*this, *dest_, 0xF0, syslen, sysdata);
}

void MidiCopy::escape(int len, const unsigned char* data) {
  if (dest_) copysysex(*this, *dest_, 0xF7, len, data);
}

// --- Made from the list of operations ---------------------------------------------
// Channel messages and named controllers go through the map; the delta time,
// song position and select and the system messages go as they are.

#define MIDIREAD_CHANNEL(name, params, args)                 \
  void MidiCopy::name params {                               \
    const auto send = [this](int channel, auto... rest) {    \
      const int c = mapped(channel);                         \
      if (c >= 0) dest_->name(c, rest...);                   \
    };                                                       \
    send args;                                               \
  }
#define MIDIREAD_CONTROLLER MIDIREAD_CHANNEL
#define MIDIREAD_TIME(name, params, args) \
  void MidiCopy::name params {            \
    if (dest_) dest_->name args;          \
  }
#define MIDIREAD_SONG MIDIREAD_TIME
#define MIDIREAD_SYSTEM MIDIREAD_TIME
#include "midiops.h"
