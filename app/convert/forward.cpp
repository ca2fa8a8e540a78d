// SPDX-License-Identifier: MIT
#include "forward.h"

#include <string>

#include "convert.h"
#include "midicarry.h"
#include "midiwrite.h"

namespace quavora {

// The caller's options are added to the raw flags with an OR, so a conversion can ask for more but
// never loses the raw delivery that the operations below rely on.
MidiForward::MidiForward(const char* name, std::FILE* f, MidiWrite& write, int options, int channel, bool common,
                         std::int16_t* used)
    : ConvertRead(name, f), write_(write), channel_(channel), common_(common), used_(used) {
  options_ = opt_rawcontrol | opt_rawmeta | opt_rawsysex | opt_rawchannel | options;
}

void MidiForward::meta(int what, int len, const unsigned char* data) {
  if (what != 0x2F && passcommon()) copymeta(*this, write_, what, len, data);
}

void MidiForward::sysex(int syslen, const unsigned char* sysdata) {
  // The lead byte tells copysysex which kind of event to write: 0xF0 here and 0xF7 in escape(), so
  // neither kind turns into the other in the output.
  if (passcommon()) copysysex(*this, write_, 0xF0, syslen, sysdata);
}

void MidiForward::escape(int len, const unsigned char* data) {
  if (passcommon()) copysysex(*this, write_, 0xF7, len, data);
}

void MidiForward::songpos(unsigned pos) {
  // Its two data bytes make a 14-bit value, like a pitch bend's.
  checkdata(static_cast<int>(pos), 0x3FFF, "a song position");
  // The check stands before this filter, so a value such as 16384 fails the conversion even in a
  // reader that does not pass the common events.
  if (passcommon()) write_.songpos(static_cast<std::uint16_t>(pos));
}

void MidiForward::songselect(unsigned char song) {
  checkdata(song, 0x7F, "a song select");
  if (passcommon()) write_.songselect(song);
}

// For each operation in the list this defines the method that the same macro declares in
// forward.h. The arguments are pasted right behind the name, so the list has to give them with
// their parentheses.
#define MIDIREAD_SYSTEM(name, params, args) \
  void MidiForward::name params {          \
    if (passcommon()) write_.name args;    \
  }
#include "midiops.h"

// damaged() throws, so an operation that calls this first never reaches its write with a bad
// value.
void MidiForward::checkdata(int value, int limit, const char* what) {
  if (value > limit) damaged(trackno_, geteventpos(), std::string(what) + " has a data byte above 127");
}

MidiWrite& MidiForward::channelwriter(int) { return write_; }

void MidiForward::program(int channel, int program) {
  checkdata(program);
  // passchannel() sets the channel's flag in used_ even when it answers no, so the flags also
  // cover channels that are not written. channelwriter() is asked only for a channel that passes.
  if (passchannel(channel)) channelwriter(channel).program(channel, program);
}

void MidiForward::control(int channel, int what, int value) {
  checkdata(what);
  checkdata(value);
  if (passchannel(channel)) channelwriter(channel).control(channel, what, value);
}

void MidiForward::noteon(int channel, int note, int vel) {
  checkdata(note);
  checkdata(vel);
  if (passchannel(channel)) channelwriter(channel).noteon(channel, note, vel);
}

void MidiForward::noteoff(int channel, int note, int vel) {
  checkdata(note);
  checkdata(vel);
  if (passchannel(channel)) channelwriter(channel).noteoff(channel, note, vel);
}

void MidiForward::pitchbend(int channel, int val) {
  checkdata(val, 0x3FFF);
  // The two data bytes arrive as one value here, so the limit is 127 * 128 + 127 = 16383 instead
  // of 127.
  if (passchannel(channel)) channelwriter(channel).pitchbend(channel, val);
}

void MidiForward::polyaftertouch(int channel, int note, int val) {
  checkdata(note);
  checkdata(val);
  if (passchannel(channel)) channelwriter(channel).polyaftertouch(channel, note, val);
}

void MidiForward::aftertouch(int channel, int val) {
  checkdata(val);
  if (passchannel(channel)) channelwriter(channel).aftertouch(channel, val);
}

void MidiForward::message(int status, const unsigned char* data) {
  // The reader has checked the data bytes; nothing else is transformed.
  const int channel = status & 0x0F;
  // The status goes out whole, with its channel: 0x93 is filtered as channel 3 and written as
  // 0x93.
  if (passchannel(channel)) channelwriter(channel).message(static_cast<std::uint8_t>(status), data);
}

}  // namespace quavora
