// SPDX-License-Identifier: MIT
// MidiCopy: a reader that copies every event to an attached writer, moving
// channel messages through a 16-entry channel map or dropping them.
#pragma once

#include <cstdint>

#include "midicarry.h"
#include "midiread.h"
#include "midiwrite.h"

#pragma GCC visibility push(default)

class MidiCopy : public MidiRead {
 public:
  // Reads `f`, or opens `filename` when `f` is null (see MidiRead). No output
  // is attached and the map is the identity. The options are opt_checkdata: a
  // message with a data byte above 127 fails the traversal rather than be
  // copied into a damaged output; a caller adds opt_repair to have it clipped
  // (and the other repairs made, see getmend()), and opt_firstend to end each
  // track at its first End of Track.
  MidiCopy(const char* filename, std::FILE* f);
  // Leaves an attached writer alone: its user completes and destroys it.
  ~MidiCopy() override;

  // Attaches `dest`, whose file must be open; the writer is borrowed and must
  // outlive its attachment. Replaces a writer attached before.
  void setoutput(MidiWrite* dest);
  // Detaches the writer without touching it; nothing is forwarded afterwards,
  // delta times included.
  void stopoutput();
  MidiWrite* getoutput() const { return dest_; }
  // Sends the messages of `channel` to `newchannel` (both 0 to 15); this also
  // brings back an ignored channel. Applies from the next event.
  void mapchannel(int channel, int newchannel);
  // Drops the messages of `channel` (0 to 15), and channel prefixes naming
  // it. Applies from the next event.
  void ignorechannel(int channel);

  // --- Forwarding: every operation hands its event to the writer's operation
  // of the same name, nothing while no writer is attached; channel messages
  // go through the map. Left to the base: lowrpn, highrpn and pitchbendrange
  // (which reach control(), time() and data()), message (sent only under
  // opt_rawchannel, which the copy filter does not set), chunk (endmidi()
  // copies the chunks of other types), error, warning and percent.

  // Written by hand: the file's structure, the events that hand over data
  // and the meta events.

  // Forwarded with a track count of 0: the writer counts the tracks it gets.
  // A file in a RIFF wrapper is copied into the same wrapper.
  void head(unsigned version, unsigned tracks, unsigned clicksperquarter) override;
  void track(int trackno, long length, int channel) override;
  // Ends the output track with exactly one End of Track, carrying the time
  // still pending (that of the source's own End of Track).
  void endtrack(int trackno) override;
  // The source's End of Track is not written where it stands: endtrack()
  // writes the track's one End of Track, so that it is the last event.
  void end() override;
  // Writes the chunks of unknown type behind the tracks, unchanged and in
  // order, and ends a RIFF wrapper.
  void endmidi() override;
  // Data longer than the reader's window (a null `txt`) is streamed through.
  void text(int what, int len, const char* whattext, const unsigned char* txt) override;
  // Data longer than the reader's window (a null `data`) is streamed through;
  // an End of Track (under opt_rawmeta) is handled as end() handles it.
  void meta(int what, int len, const unsigned char* data) override;
  // Data longer than the reader's window (a null `sysdata`) is streamed through.
  void sysex(int syslen, const unsigned char* sysdata) override;
  // As sysex(), written as the F7 event it is.
  void escape(int len, const unsigned char* data) override;
  // A prefix naming a channel above 15 is forwarded unchanged.
  void prefixchannel(unsigned char channel) override;
  void prefixport(unsigned char port) override;
  void seqnumber(unsigned seqno) override;
  void smpteofs(int hour, int min, int sec, int frame, int fracframe) override;
  void tact(int nom, int denom, int v1, int v2) override;
  void tempo(std::uint32_t usperquarter) override;
  void key(int signature, int isminor) override;

  // Made from the list of operations (midiops.h): the channel messages and
  // the named controllers through the map; the delta time, song position and
  // select and the system messages as they are. The delta time is forwarded
  // whatever the map says, so that the delta of a dropped message stays
  // pending in the writer and later events keep their times.
#define MIDIREAD_CHANNEL(name, params, args) void name params override;
#define MIDIREAD_CONTROLLER MIDIREAD_CHANNEL
#define MIDIREAD_TIME MIDIREAD_CHANNEL
#define MIDIREAD_SONG MIDIREAD_CHANNEL
#define MIDIREAD_SYSTEM MIDIREAD_CHANNEL
#include "midiops.h"

 protected:
  MidiWrite* dest_ = nullptr;
  std::int16_t mapchannel_[16];

 private:
  // The output channel of `channel`, or -1 when its messages are dropped or
  // no writer is attached.
  int mapped(int channel) const;
};

#pragma GCC visibility pop
