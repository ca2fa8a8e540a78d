// Format 1 to format 0: a k-way merge on absolute time. One reader per track
// decodes that track's events on demand; each step takes the earliest next
// event (the lowest track number among equals) and decodes exactly that one
// event into the writer. No event is held in memory.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "convert.h"
#include "forward.h"
#include "midicarry.h"
#include "midierror.h"
#include "midiwrite.h"

namespace quavora {
namespace {

// Copies every event of one track except its End of Track.
class MidiCopyEvent : public MidiForward {
 public:
  // Reads the open file `f` of the scanner, which must outlive this reader.
  MidiCopyEvent(const char* name, std::FILE* f) : MidiForward(name, f, everychannel, true, nullptr) {}
};

// The merge tables; index i stands for track i + 1.
int trackcount = 0;
std::vector<long> trackpos;            // the track's next unread byte
std::vector<long> trackend;            // just past the track's data
std::vector<std::uint64_t> tracktime;  // absolute time of the track's next event; `finished` once it has none
std::vector<std::unique_ptr<MidiCopyEvent>> trackread;  // null once the track is finished

// The time of a finished track: later than any event.
constexpr std::uint64_t finished = ~std::uint64_t{0};

// Finishes track `trk`: its reader goes, and it is never chosen again.
void finish(int trk) {
  trackread[trk].reset();
  tracktime[trk] = finished;
}

// Releases the tables however the merge ends; the track readers go before the
// scanner that holds their file.
struct MergeTables {
  ~MergeTables() {
    trackread.clear();
    trackpos.clear();
    trackend.clear();
    tracktime.clear();
    trackcount = 0;
  }
};

// Walks the chunks without decoding events and notes where each track
// chunk's data begins and ends, and the types of the other chunks.
class MidiScan : public MidiRead {
 public:
  explicit MidiScan(const char* name) : MidiRead(name, nullptr) {
    options_ = opt_rawcontrol | opt_skipevents | opt_rawmeta | opt_rawsysex;
  }

  // The tables grow with every track chunk the file holds, whatever the
  // header announces.
  void head(unsigned, unsigned, unsigned) override {
    trackcount = 0;
    trackpos.clear();
    trackend.clear();
    tracktime.clear();
    trackread.clear();
  }

  void track(int, long length, int) override {
    const long p = getcurpos();
    trackpos.push_back(p);
    trackend.push_back(p + length);
    tracktime.push_back(0);
    trackread.emplace_back();
    ++trackcount;
  }

  void chunk(const char* type, long) override { chunks.emplace_back(type, 4); }

  void error(const char* msg) override { throw ConvertError(msg ? msg : "the reader reported an error"); }

  std::vector<std::string> chunks;  // types of the chunks of unknown type, in order
};

// The end of the song under keeplength: the latest time of a closing End of
// Track that the look-ahead finished a track with.
std::uint64_t songend = 0;

// Reads the delta time in front of track `trk`'s next event into its tables.
// With `lookahead`, a closing End of Track finishes the track instead.
void nextevent(int trk, MidiCopyEvent& r, bool lookahead) {
  static const unsigned char endoftrack[3] = {0xFF, 0x2F, 0x00};
  const long at = r.getcurpos();
  tracktime[trk] += r.getdelta();
  trackpos[trk] = r.getcurpos();
  if (trackpos[trk] >= trackend[trk]) damaged(trk + 1, at, "a delta time at the end of the track chunk has no event");
  // An End of Track that closes the chunk finishes the track without
  // contributing its pause; one with events behind it is taken like any event,
  // so that nothing behind it is lost.
  if (lookahead && trackpos[trk] + 3 == trackend[trk] && std::memcmp(r.get(3), endoftrack, 3) == 0) {
    if (keeplength && tracktime[trk] > songend) songend = tracktime[trk];
    finish(trk);
  }
}

// Fails the merge of a file that holds no track chunk.
void needtracks(const MidiRead& scan) {
  if (trackcount == 0) throw ConvertError(notracks(scan.tracks_));
}

}  // namespace

void midi1to0() {
  OutputFile out("FORMAT0");
  MidiScan mainmidi(input);
  if (!mainmidi.getf()) throw ConvertError(cannotopen(input));
  MergeTables tables;
  runall(mainmidi);
  needtracks(mainmidi);
  notecarried(mainmidi, mainmidi.chunks);
  songend = 0;

  for (int trk = 0; trk < trackcount; ++trk) {
    if (trackpos[trk] >= trackend[trk]) {  // an empty chunk holds no event
      tracktime[trk] = finished;
      continue;
    }
    trackread[trk] = std::make_unique<MidiCopyEvent>(input, mainmidi.getf());
    MidiCopyEvent& r = *trackread[trk];
    r.trackno_ = trk + 1;  // driven event by event, the reader would not know its track
    r.seek(trackpos[trk]);
    try {
      nextevent(trk, r, false);  // a track's first event is always taken, End of Track or not
    } catch (const MidiTruncated& e) {
      damaged(trk + 1, -1, e.what());
    }
  }

  auto writer = std::make_unique<MidiWrite>(out.temppath());
  write = writer.get();
  beginwrapper(mainmidi, *write);
  write->head(0, 1, static_cast<unsigned>(mainmidi.clicks_));
  write->track();

  long total = 0;
  for (int trk = 0; trk < trackcount; ++trk) total += trackend[trk] - trackpos[trk];
  JobProgress progress(total);
  long done = 0;  // bytes of track data decoded so far

  std::uint64_t curtime = 0;
  int besttrk = 0;
  for (;;) {
    // The lowest-numbered track among those whose next event is earliest.
    // After an event of track b at curtime, every track before b is later
    // than curtime, so another event at curtime can only come from b or a
    // later track: that search is cut short at the first one found.
    int trk = besttrk;
    while (trk < trackcount && tracktime[trk] != curtime) ++trk;
    if (trk < trackcount) {
      besttrk = trk;
    } else {
      besttrk = 0;
      for (trk = 1; trk < trackcount; ++trk)
        if (tracktime[trk] < tracktime[besttrk]) besttrk = trk;
      if (tracktime[besttrk] == finished) break;  // every track is finished
    }

    // The gap is at most one delta time of the chosen track, so it fits.
    write->time(static_cast<std::uint32_t>(tracktime[besttrk] - curtime));
    curtime = tracktime[besttrk];

    MidiCopyEvent& r = *trackread[besttrk];
    const long before = trackpos[besttrk];
    try {
      r.seek(before);
      if (r.runevent(trackend[besttrk]) == 0)
        damaged(besttrk + 1, r.geteventpos(), r.failure() ? r.failure() : "the event cannot be decoded");
      if (r.getcurpos() > trackend[besttrk])
        damaged(besttrk + 1, r.geteventpos(), "the event runs past the end of its track chunk");
      if (r.getcurpos() == trackend[besttrk])
        finish(besttrk);
      else
        nextevent(besttrk, r, true);
    } catch (const MidiTruncated& e) {
      damaged(besttrk + 1, -1, e.what());
    }
    done += (tracktime[besttrk] == finished ? trackend[besttrk] : trackpos[besttrk]) - before;
    progress.at(done);
  }

  // The one End of Track, at the time of the last event taken, or with
  // keeplength at the latest end of a track.
  if (songend > curtime) write->time(static_cast<std::uint32_t>(songend - curtime));
  write->endtrack();
  endwrapper(mainmidi, *write);
  out.commit(writer);
  shownotice("Quavora 1 to 0", "The converted Midi File is in the \\FORMAT0 directory");
}

}  // namespace quavora
