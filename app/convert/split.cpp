// Format 0 to format 1: a first track with every event that is not a channel
// message, then one track per channel used, in ascending order. The source is
// read once for the first track and once more for each channel; every pass
// hands every delta time to the writer, so each event keeps its absolute time.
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

namespace quavora {

// Whether the source holds a channel message on each channel; set by the first pass.
std::int16_t channelused[16];

namespace {

// Types of the source's chunks of unknown type, in order; set by the first pass.
std::vector<std::string> splitchunks;

class MidiChannelTrack : public MidiForward {
 public:
  // A pass over `name`: channel -1 writes the first track, 0 to 15 that
  // channel's track.
  MidiChannelTrack(const char* name, int channel)
      : MidiForward(name, nullptr, channel, channel == -1, channel == -1 ? channelused : nullptr),
        channel_(static_cast<std::int16_t>(channel)) {}

  void head(unsigned, unsigned, unsigned clicksperquarter) override {
    if (channel_ != -1) return;
    beginwrapper(*this, *write);
    write->head(1, 0, clicksperquarter);
  }

  // Only one track chunk is split, however many the header announces.
  void track(int trackno, long, int) override {
    if (trackno == 1) {
      write->track();
    } else {
      throw ConvertError(severaltracks(tracks_));
    }
  }

  // The first pass notes the chunks of unknown type, which are carried
  // behind the last track.
  void chunk(const char* type, long) override {
    if (channel_ == -1) splitchunks.emplace_back(type, 4);
  }

  void endtrack(int trackno) override {
    if (trackno != 1) return;
    // The source's own End of Track is not copied (see MidiForward); the
    // first track gets one here, at the time of the source's last event.
    if (channel_ == -1) write->meta(0x2F, 0, nullptr);
    write->endtrack();
  }

  void time(std::uint32_t ticks) override { write->time(ticks); }

  // The first pass shows its own progress, then the channel passes together:
  // pass k of them reports from 100 * k on.
  void percent(int perc) override { progress_->at(offset_ + perc); }
  JobProgress* progress_ = nullptr;
  long offset_ = 0;

 private:
  std::int16_t channel_;
};

void runpass(int channel, JobProgress& progress, long offset) {
  MidiChannelTrack pass(input, channel);
  pass.progress_ = &progress;
  pass.offset_ = offset;
  if (!pass.getf()) throw ConvertError(cannotopen(input));
  runall(pass);
  if (channel == -1) notecarried(pass, splitchunks);
}

// Writes what the source holds behind and around its track: its chunks of
// unknown type and, for an RMID file, the end of the RIFF wrapper.
void carrytail() {
  MidiRead source(input, nullptr);
  if (!source.getf()) throw ConvertError(cannotopen(input));
  try {
    // The first pass has judged the chunks; the header says where they are.
    if (!source.runhead()) throw ConvertError(source.failure() ? source.failure() : "cannot be read");
    endwrapper(source, *write);
  } catch (const MidiTruncated& e) {
    damaged(0, -1, e.what());
  }
}

}  // namespace

void midifmt() {
  std::fill(std::begin(channelused), std::end(channelused), 0);
  splitchunks.clear();
  OutputFile out("FORMAT1");
  auto writer = std::make_unique<MidiWrite>(out.temppath());
  write = writer.get();
  {
    JobProgress first(100);
    runpass(-1, first, 0);
  }
  const long used = std::count_if(std::begin(channelused), std::end(channelused), [](std::int16_t u) { return u != 0; });
  JobProgress progress(100 * used);
  long offset = 0;
  for (int channel = 0; channel < 16; ++channel) {
    if (!channelused[channel]) continue;
    runpass(channel, progress, offset);
    offset += 100;
  }
  carrytail();
  out.commit(writer);
  shownotice("Quavora 0 to 1", "The converted Midi File is in the \\FORMAT1 directory");
}

}  // namespace quavora
