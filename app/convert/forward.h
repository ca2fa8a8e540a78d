// SPDX-License-Identifier: MIT
// The conversions' readers: each hands the events it decodes to the writer it
// was given, through the writer operation of the same name and with the same
// arguments. Which events pass is fixed at construction.
#pragma once

#include <cstdint>
#include <cstdio>

#include "convert.h"
#include "midiread.h"

class MidiWrite;

namespace quavora {

class MidiForward : public ConvertRead {
 public:
  // Channel value of a reader whose channel messages all pass.
  static constexpr int everychannel = 16;

  // Reads `f`, or opens `name` when `f` is null, into `write`, which must
  // outlive the reader. The channel messages of `channel` (0 to 15,
  // everychannel, or -1 for none) pass, and the other events when `common`
  // is set; when `used` is not null, every channel message sets the flag of
  // its channel there (16 flags, outliving the reader). Every control
  // change, meta event and system exclusive message arrives raw (options
  // 13), and every channel message with clean data bytes arrives undecoded
  // through message() (opt_rawchannel); the rest are `options`, the
  // conversion's Context::readeroptions().
  MidiForward(const char* name, std::FILE* f, MidiWrite& write, int options, int channel, bool common,
              std::int16_t* used);

  // The End of Track meta is never passed on: each conversion ends its
  // tracks itself, so that every output track has exactly one, last.
  void meta(int what, int len, const unsigned char* data) override;
  // System exclusive messages and F7 events of any length, each written as
  // the event it is; data longer than the window is streamed through.
  void sysex(int syslen, const unsigned char* sysdata) override;
  void escape(int len, const unsigned char* data) override;
  // Song position and select fail the conversion on a data byte above 127.
  void songpos(unsigned pos) override;
  void songselect(unsigned char song) override;
  // Made from the list of operations: the system messages without parameters
  // pass as they are.
#define MIDIREAD_SYSTEM(name, params, args) void name params override;
#include "midiops.h"

  void program(int channel, int program) override;
  void control(int channel, int what, int value) override;
  void noteon(int channel, int note, int vel) override;
  void noteoff(int channel, int note, int vel) override;
  void pitchbend(int channel, int val) override;
  void polyaftertouch(int channel, int note, int val) override;
  void aftertouch(int channel, int val) override;
  // The fast path for all of the above: copied as it stands.
  void message(int status, const unsigned char* data) override;

 protected:
  // Fails the conversion when a message carries a data byte above 127
  // (`value` above `limit`; `what` names the message): the writer would put
  // such a byte where a reader takes it for a status byte, or could not hold
  // it in a 14-bit value, so the output would hold other events than the
  // input. A file with such a byte is damaged.
  void checkdata(int value, int limit = 0x7F, const char* what = "a channel message");

  // The writer of the channel messages of `channel` that pass: the
  // conversion's writer, unless a subclass gives each channel one of its own.
  virtual MidiWrite& channelwriter(int channel);

  MidiWrite& write_;  // the writer of the events that pass

  bool passcommon() const { return common_; }
  bool passchannel(int channel) {
    if (used_ != nullptr) used_[channel] = 1;
    return channel_ == everychannel || channel == channel_;
  }

 private:
  int channel_;
  bool common_;
  std::int16_t* used_;
};

}  // namespace quavora
