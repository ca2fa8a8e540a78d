// SPDX-License-Identifier: MIT
// Format 0 to format 1: a first track with every event that is not a channel
// message, then one track per channel used, in ascending order. The source is
// read once: the first track is written as the events arrive, and the body of
// each channel's track goes to a spill file of its own (TrackSpill), each
// event at the absolute time it has in the source. Once the source is read,
// the channel tracks are copied behind the first one.
//
// A source whose channel messages are on more than port 0 (ports.h) has one
// channel track per port and channel used, in port and then channel order,
// each beginning with its port event, so that two parts that only share a
// channel number stay apart. The port and prefix events themselves stay in
// the first track, in their place among the events they concern.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert.h"
#include "forward.h"
#include "midicarry.h"
#include "midierror.h"
#include "midiwrite.h"
#include "ports.h"
#include "spill.h"

namespace quavora {

namespace {

// The one reading of the source. Every event that is not a channel message
// goes to the conversion's writer, which writes the first track; the channel
// messages of each channel go to that channel's spill.
class MidiChannelTrack : public MidiForward {
 public:
  // Reads the input of `context` into `write`; the spills are made in the
  // directory of `output` as the channels turn up. All of them must outlive
  // the reader.
  MidiChannelTrack(const Context& context, MidiWrite& write, const OutputFile& output, JobProgress& progress)
      : MidiForward(context.input.c_str(), nullptr, write, context.readeroptions(), everychannel, true, channelused_),
        input_(context.input.c_str()),
        output_(output),
        progress_(progress) {}

  void head(unsigned, unsigned, unsigned clicksperquarter) override {
    beginwrapper(*this, write_);
    write_.head(1, 0, clicksperquarter);
  }

  // Only one track chunk is split, however many the header announces; one
  // beyond the header's count that cannot be decoded is left out.
  void track(int trackno, long, int) override {
    if (trackno == 1) {
      write_.track();
      return;
    }
    if (trackno > tracks_) {
      const std::string why = undecodable(input_, geteventpos(), trackno);
      if (!why.empty()) {
        options_ |= opt_skipevents;  // until its endtrack()
        leftlines.push_back(leftoutchunk(trackno, why));
        return;
      }
    }
    throw ConvertError(severaltracks(tracks_));
  }

  // The chunks of unknown type are noted, and carried behind the last track.
  void chunk(const char* type, long) override { chunks.emplace_back(type, 4); }

  void endtrack(int trackno) override {
    if (trackno != 1) {
      options_ &= ~opt_skipevents;
      return;
    }
    // The source's own End of Track is not copied (see MidiForward); the
    // first track gets one here, at the time of the source's last event.
    write_.meta(0x2F, 0, nullptr);
    write_.endtrack();
    end_ = getcurtime();
  }

  void time(std::uint32_t ticks) override { write_.time(ticks); }

  // A port event, copied into the first track, moves the channel messages
  // behind it to the tracks of its port.
  void meta(int what, int len, const unsigned char* data) override {
    if (const int port = portset(what, len, data); port >= 0) portbase_ = port * 16;
    MidiForward::meta(what, len, data);
  }

  void percent(int perc) override { progress_.at(perc); }

  // Most events come this way; the same as MidiForward's, without its
  // virtual call for the writer.
  void message(int status, const unsigned char* data) override {
    const int channel = status & 0x0F;
    channelused_[channel] = 1;
    spill(channel).message(static_cast<std::uint8_t>(status), data);
  }

  // Completes the tracks of the used channels behind the first track, in
  // ascending order, each ending at the time of the source's last event;
  // with ports, in port order, each beginning with its port.
  void copychannels() {
    const bool ported = std::any_of(spills_.begin() + 16, spills_.end(), [](const auto& s) { return s != nullptr; });
    for (std::size_t at = 0; at < spills_.size(); ++at)
      if (spills_[at]) spills_[at]->copyto(write_, end_, ported ? static_cast<int>(at / 16) : TrackSpill::noport);
  }

 protected:
  MidiWrite& channelwriter(int channel) override { return spill(channel); }

 private:
  // The writer of the channel's track body, ready for an event at the
  // current time; made when the channel's first message arrives.
  MidiWrite& spill(int channel) {
    std::unique_ptr<TrackSpill>& s = spills_[portbase_ + channel];
    if (!s) s = std::make_unique<TrackSpill>(output_);
    return s->at(getcurtime());
  }

  // Whether the source holds a channel message on each channel.
  std::int16_t channelused_[16] = {};
  const char* input_;
  const OutputFile& output_;
  JobProgress& progress_;
  // By port and channel: 16 for each port, made as the parts turn up.
  std::vector<std::unique_ptr<TrackSpill>> spills_ = std::vector<std::unique_ptr<TrackSpill>>(256 * 16);
  int portbase_ = 0;  // the first spill of the port in force: 16 per port
  std::uint64_t end_ = 0;  // absolute time of the source track's last event

 public:
  std::vector<std::string> leftlines;  // a line per track chunk left out
  std::vector<std::string> chunks;     // types of the source's chunks of unknown type, in order
};

// Writes what the source holds behind and around its track: its chunks of
// unknown type and, for an RMID file, the end of the RIFF wrapper.
void carrytail(MidiRead& source, MidiWrite& write) {
  judged(0, [&] { endwrapper(source, write); });
}

}  // namespace

void midifmt(Context& context) {
  OutputFile out = OutputFile::open(context, "FORMAT1");
  JobProgress progress(context.notifier, 100);
  auto writer = out.writer();
  MidiChannelTrack source(context, *writer, out, progress);
  if (!source.getf()) throw ConvertError(cannotopen(context.source.path().c_str()));
  runall(source);
  // A file without a track chunk holds nothing to split, as it holds nothing
  // to merge.
  if (source.gettrackchunks() == 0) throw ConvertError(notracks(source.tracks_));
  context.notecarried(source, source.chunks, static_cast<int>(source.leftlines.size()));
  context.outcome.notes.insert(context.outcome.notes.end(), source.leftlines.begin(), source.leftlines.end());
  context.notemends(source);
  source.copychannels();
  carrytail(source, *writer);
  out.commit(writer);
  context.shownotice("Quavora 0 to 1", "The converted Midi File is in the \\FORMAT1 directory");
}

}  // namespace quavora
