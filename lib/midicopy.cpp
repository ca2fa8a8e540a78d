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

// --- Channel messages --------------------------------------------------------------

void MidiCopy::program(int channel, int program) {
  const int c = mapped(channel);
  if (c >= 0) dest_->program(c, program);
}

void MidiCopy::control(int channel, int what, int value) {
  const int c = mapped(channel);
  if (c >= 0) dest_->control(c, what, value);
}

void MidiCopy::highbank(int channel, int val) {
  const int c = mapped(channel);
  if (c >= 0) dest_->highbank(c, val);
}

void MidiCopy::wheel(int channel, int val) {
  const int c = mapped(channel);
  if (c >= 0) dest_->wheel(c, val);
}

void MidiCopy::breath(int channel, int val) {
  const int c = mapped(channel);
  if (c >= 0) dest_->breath(c, val);
}

void MidiCopy::foot(int channel, int val) {
  const int c = mapped(channel);
  if (c >= 0) dest_->foot(c, val);
}

void MidiCopy::portamentotime(int channel, int val) {
  const int c = mapped(channel);
  if (c >= 0) dest_->portamentotime(c, val);
}

void MidiCopy::data(int channel, int val) {
  const int c = mapped(channel);
  if (c >= 0) dest_->data(c, val);
}

void MidiCopy::volume(int channel, int val) {
  const int c = mapped(channel);
  if (c >= 0) dest_->volume(c, val);
}

void MidiCopy::balance(int channel, int val) {
  const int c = mapped(channel);
  if (c >= 0) dest_->balance(c, val);
}

void MidiCopy::expression(int channel, int val) {
  const int c = mapped(channel);
  if (c >= 0) dest_->expression(c, val);
}

void MidiCopy::lowbank(int channel, int val) {
  const int c = mapped(channel);
  if (c >= 0) dest_->lowbank(c, val);
}

void MidiCopy::hold(int channel, int val) {
  const int c = mapped(channel);
  if (c >= 0) dest_->hold(c, val);
}

void MidiCopy::reverb(int channel, int val) {
  const int c = mapped(channel);
  if (c >= 0) dest_->reverb(c, val);
}

void MidiCopy::chorus(int channel, int val) {
  const int c = mapped(channel);
  if (c >= 0) dest_->chorus(c, val);
}

void MidiCopy::datainc(int channel, int val) {
  const int c = mapped(channel);
  if (c >= 0) dest_->datainc(c, val);
}

void MidiCopy::datadec(int channel, int val) {
  const int c = mapped(channel);
  if (c >= 0) dest_->datadec(c, val);
}

void MidiCopy::noteon(int channel, int note, int vel) {
  const int c = mapped(channel);
  if (c >= 0) dest_->noteon(c, note, vel);
}

void MidiCopy::noteoff(int channel, int note, int vel) {
  const int c = mapped(channel);
  if (c >= 0) dest_->noteoff(c, note, vel);
}

void MidiCopy::time(std::uint32_t ticks) {
  if (dest_) dest_->time(ticks);
}

void MidiCopy::pitchbend(int channel, int val) {
  const int c = mapped(channel);
  if (c >= 0) dest_->pitchbend(c, val);
}

void MidiCopy::polyaftertouch(int channel, int note, int val) {
  const int c = mapped(channel);
  if (c >= 0) dest_->polyaftertouch(c, note, val);
}

void MidiCopy::aftertouch(int channel, int val) {
  const int c = mapped(channel);
  if (c >= 0) dest_->aftertouch(c, val);
}

// --- System exclusive, system common and real-time messages -------------------------

void MidiCopy::songpos(unsigned pos) {
  if (dest_) dest_->songpos(static_cast<std::uint16_t>(pos));
}

void MidiCopy::songselect(unsigned char song) {
  if (dest_) dest_->songselect(song);
}

void MidiCopy::tunerequest() {
  if (dest_) dest_->tunerequest();
}

void MidiCopy::timingclock() {
  if (dest_) dest_->timingclock();
}

void MidiCopy::start() {
  if (dest_) dest_->start();
}

void MidiCopy::cont() {
  if (dest_) dest_->cont();
}

void MidiCopy::stop() {
  if (dest_) dest_->stop();
}

void MidiCopy::activesense() {
  if (dest_) dest_->activesense();
}

void MidiCopy::sysex(int syslen, const unsigned char* sysdata) {
  if (dest_) copysysex(*this, *dest_, 0xF0, syslen, sysdata);
}

void MidiCopy::escape(int len, const unsigned char* data) {
  if (dest_) copysysex(*this, *dest_, 0xF7, len, data);
}

void MidiCopy::gmreset() {
  if (dest_) dest_->gmreset();
}

void MidiCopy::gsreset() {
  if (dest_) dest_->gsreset();
}

void MidiCopy::gsexit() {
  if (dest_) dest_->gsexit();
}
