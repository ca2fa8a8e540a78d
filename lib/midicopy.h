// MidiCopy: a reader that copies every event to an attached writer, moving
// channel messages through a 16-entry channel map or dropping them.
#pragma once

#include <cstdint>

#include "midiread.h"
#include "midiwrite.h"

class MidiCopy : public MidiRead {
 public:
  // Reads `f`, or opens `filename` when `f` is null (see MidiRead). No output
  // is attached and the map is the identity.
  MidiCopy(const char* filename, std::FILE* f);

  // Attaches `dest`, whose file must be open; the writer is borrowed and must
  // outlive its attachment.
  void setoutput(MidiWrite* dest);
  // Detaches the writer without touching it.
  void stopoutput();
  MidiWrite* getoutput() const { return dest_; }
  // Sends the messages of `channel` to `newchannel` (both 0 to 15).
  void mapchannel(int channel, int newchannel);
  // Drops the messages of `channel` (0 to 15).
  void ignorechannel(int channel);

 protected:
  MidiWrite* dest_ = nullptr;
  std::int16_t mapchannel_[16];
};
