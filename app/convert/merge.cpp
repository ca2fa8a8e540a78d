// Format 1 to format 0: a k-way merge on absolute time. One reader per track
// decodes that track's events on demand; each step takes the earliest next
// event (the lowest track number among equals) and decodes exactly that one
// event into the writer. No event is held in memory.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "convert.h"
#include "forward.h"
#include "midicarry.h"
#include "midierror.h"
#include "miditrackorder.h"
#include "midiwrite.h"
#include "ports.h"

namespace quavora {
namespace {

// Copies every event of one track except its End of Track, each on the port
// and under the prefix it has in its track (see MergePorts).
class MidiCopyEvent : public MidiForward {
 public:
  // Reads the open file `f` of the scanner, which must outlive this reader,
  // as track `trk` of `ports`, which must outlive it too.
  MidiCopyEvent(const char* name, std::FILE* f, int trk, MergePorts& ports)
      : MidiForward(name, f, everychannel, true, nullptr), trk_(trk), ports_(ports) {}
  using MidiRead::need;  // the merge looks for End of Track without consuming it
  using MidiRead::wholeevent;

  // Before a channel message that the merge copies undecoded goes to `w`.
  void beforechannel(MidiWrite& w) { ports_.channel(trk_, w); }

  void meta(int what, int len, const unsigned char* data) override {
    if (what == 0x2F) return;
    const bool places = MergePorts::places(what, len, data);
    if (!places) ports_.meta(trk_, *write);
    MidiForward::meta(what, len, data);
    if (places) ports_.copied(trk_, what, data[0]);
  }
  void sysex(int syslen, const unsigned char* sysdata) override {
    ports_.system(trk_, *write);
    MidiForward::sysex(syslen, sysdata);
  }
  void escape(int len, const unsigned char* data) override {
    ports_.system(trk_, *write);
    MidiForward::escape(len, data);
  }
  void songpos(unsigned pos) override {
    ports_.system(trk_, *write);
    MidiForward::songpos(pos);
  }
  void songselect(unsigned char song) override {
    ports_.system(trk_, *write);
    MidiForward::songselect(song);
  }
  void tunerequest() override {
    ports_.system(trk_, *write);
    MidiForward::tunerequest();
  }
  void timingclock() override {
    ports_.system(trk_, *write);
    MidiForward::timingclock();
  }
  void start() override {
    ports_.system(trk_, *write);
    MidiForward::start();
  }
  void cont() override {
    ports_.system(trk_, *write);
    MidiForward::cont();
  }
  void stop() override {
    ports_.system(trk_, *write);
    MidiForward::stop();
  }
  void activesense() override {
    ports_.system(trk_, *write);
    MidiForward::activesense();
  }

 protected:
  // Channel messages that are decoded come this way; the others through
  // takeevent's fast path.
  MidiWrite& channelwriter(int) override {
    ports_.channel(trk_, *write);
    return *write;
  }

 private:
  int trk_;
  MergePorts& ports_;
};

// The merge tables; index i stands for track i + 1.
int trackcount = 0;
std::vector<long> trackpos;            // the track's next unread byte
std::vector<long> trackend;            // just past the track's data
std::vector<std::uint64_t> tracktime;  // absolute time of the track's next event; `finished` once it has none
std::vector<std::unique_ptr<MidiCopyEvent>> trackread;  // null once the track is finished

// The time of a finished track: later than any event.
constexpr std::uint64_t finished = ~std::uint64_t{0};

// Where the file's MIDI data end (set from the scanner).
long smfend = 0;

// The repair logs of the scanner and of the track readers, gathered as each
// track finishes.
std::vector<MidiRead::Mend> mergemends;
long mergeuncounted = 0;

// Finishes track `trk`: its reader goes, and it is never chosen again.
void finish(int trk) {
  if (trackread[trk]) gathermends(*trackread[trk], mergemends, mergeuncounted);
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
    // Under repair a track chunk cut by the file's end ends there.
    options_ = opt_rawcontrol | opt_skipevents | opt_rawmeta | opt_rawsysex | (repair ? opt_repair : 0);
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

// The read-ahead block of a track reader of `length` bytes: a mebibyte
// shared among the tracks, at most 64 KiB each and no more than the track
// holds; none when the share would be too small to spare read calls.
std::size_t readahead(long length) {
  constexpr long budget = 1 << 20, most = 64 << 10, least = 4 << 10;
  const long share = std::min(most, budget / trackcount);
  return share < least ? 0 : static_cast<std::size_t>(std::min(share, length));
}

// The end of the song under keeplength: the latest time of a closing End of
// Track that the look-ahead finished a track with.
std::uint64_t songend = 0;

// Throws MidiTruncated when the bytes from `pos` to the track's `end`, which
// the chunk claims behind its End of Track, run past the end of the file.
void endbytes(long pos, long end) {
  if (pos > smfend) pos = smfend;
  if (end > smfend) throw MidiTruncated(pos, end - pos, smfend);
}

// Reads the delta time in front of track `trk`'s next event into its tables.
// With `lookahead`, an End of Track finishes the track instead.
inline void nextevent(int trk, MidiCopyEvent& r, bool lookahead) {
  const long at = r.getcurpos();
  std::uint32_t delta = r.getdelta();
  const long end = trackend[trk];
  // Under repair what mendahead() ends a track with, and the last event of
  // a track cut by the file's end, are left out with their delta time.
  if (repair && (!r.mendahead(at, end, delta) ||
                 (end == smfend && end - r.getcurpos() < 8 && r.getcurpos() < end && !r.wholeevent(end)))) {
    r.mend(MidiRead::Mend::noend, r.getcurpos());
    finish(trk);
    return;
  }
  const long pos = r.getcurpos();
  tracktime[trk] += delta;
  trackpos[trk] = pos;
  if (pos >= end) {
    if (!repair) damaged(trk + 1, at, "a delta time at the end of the track chunk has no event");
    r.mend(MidiRead::Mend::lonedelta, at);
    r.mend(MidiRead::Mend::noend, pos);
    finish(trk);
    return;
  }
  // The first End of Track finishes the track without contributing its
  // pause; bytes behind it inside the chunk are left out.
  const unsigned char* p = lookahead && pos + 3 <= end ? r.need(3) : nullptr;
  if (p != nullptr && p[0] == 0xFF && p[1] == 0x2F) {
    long behind = pos + 3;
    if (p[2] != 0) {  // a length field of another form: the reader takes the event's extent
      if (r.runevent(end) == 0) damaged(trk + 1, pos, r.failure() ? r.failure() : "the event cannot be decoded");
      behind = r.getcurpos();
      if (behind > end) damaged(trk + 1, pos, "the event runs past the end of its track chunk");
    }
    endbytes(behind, end);
    if (keeplength && tracktime[trk] > songend) songend = tracktime[trk];
    if (behind < end) r.mend(MidiRead::Mend::behindend, behind, end - behind);
    finish(trk);
  }
}

// Fails the merge of a file that holds no track chunk, or more than the
// merge can order.
void needtracks(const MidiRead& scan) {
  if (trackcount == 0) throw ConvertError(notracks(scan.tracks_));
  if (trackcount > MidiTrackOrder::maxtracks)
    throw ConvertError("the file holds " + std::to_string(trackcount) + " track chunks; the merge takes at most " +
                       std::to_string(MidiTrackOrder::maxtracks));
}

// The event at the reader's position, decoded into its operations; true when
// it was an End of Track, which ends the track.
bool decodeevent(int trk, MidiCopyEvent& r) {
  if (r.runevent(trackend[trk]) == 0)
    damaged(trk + 1, r.geteventpos(), r.failure() ? r.failure() : "the event cannot be decoded");
  if (!r.ended()) return false;
  const long pos = r.getcurpos();
  if (pos > trackend[trk]) damaged(trk + 1, r.geteventpos(), "the event runs past the end of its track chunk");
  endbytes(pos, trackend[trk]);
  if (pos < trackend[trk]) r.mend(MidiRead::Mend::behindend, pos, trackend[trk] - pos);
  finish(trk);
  return true;
}

// Hands the next event of track `trk` to the writer `w` and reads the delta
// time behind it. A channel message is copied from the reader's window as it
// stands; every other event is decoded by the reader into its operations.
inline void takeevent(int trk, MidiCopyEvent& r, MidiWrite& w) {
  try {
    r.seek(trackpos[trk]);
    const unsigned char* data;
    if (const int status = r.getmessage(data)) {
      r.beforechannel(w);
      w.message(static_cast<std::uint8_t>(status), data);
    } else if (decodeevent(trk, r)) {
      return;
    }
    const long pos = r.getcurpos();
    if (pos < trackend[trk]) {
      nextevent(trk, r, true);
    } else {
      if (pos > trackend[trk]) damaged(trk + 1, r.geteventpos(), "the event runs past the end of its track chunk");
      r.mend(MidiRead::Mend::noend, pos);
      finish(trk);
    }
  } catch (const MidiTruncated& e) {
    // Under repair the file's end ends a cut track, and the event it cuts is left out.
    if (!repair) damaged(trk + 1, -1, e.what());
    r.mend(MidiRead::Mend::noend, r.geteventpos());
    finish(trk);
  }
}

}  // namespace

void midi1to0() {
  OutputFile out = OutputFile::open("FORMAT0");
  MidiScan mainmidi(input);
  if (!mainmidi.getf()) throw ConvertError(cannotopen(input));
  MergeTables tables;
  mergemends.clear();
  mergeuncounted = 0;
  runall(mainmidi);
  needtracks(mainmidi);
  smfend = mainmidi.getsmfend();
  gathermends(mainmidi, mergemends, mergeuncounted);
  // Track chunks beyond the header's count that cannot be decoded (the data
  // of some sequencer) are left out as empty chunks.
  int leftout = 0;
  std::vector<std::string> leftlines;
  for (int trk = std::max(mainmidi.tracks_, 0); trk < trackcount; ++trk) {
    const std::string why = undecodable(input, trackpos[trk] - 8, trk + 1);
    if (why.empty()) continue;
    trackend[trk] = trackpos[trk];
    leftlines.push_back(leftoutchunk(trk + 1, why));
    ++leftout;
  }
  if (leftout == trackcount) throw ConvertError(notracks(mainmidi.tracks_));
  notecarried(mainmidi, mainmidi.chunks, leftout);
  jobresult.notes.insert(jobresult.notes.end(), leftlines.begin(), leftlines.end());
  songend = 0;
  MergePorts ports(trackcount);

  for (int trk = 0; trk < trackcount; ++trk) {
    if (trackpos[trk] >= trackend[trk]) {  // an empty chunk holds no event
      tracktime[trk] = finished;
      continue;
    }
    trackread[trk] = std::make_unique<MidiCopyEvent>(input, mainmidi.getf(), trk, ports);
    MidiCopyEvent& r = *trackread[trk];
    r.trackno_ = trk + 1;  // driven event by event, the reader would not know its track
    r.setreadahead(readahead(trackend[trk] - trackpos[trk]));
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

  MidiTrackOrder order(trackcount, tracktime.data(), finished);
  MidiWrite& w = *write;
  std::uint64_t curtime = 0;
  while (order.pending()) {
    const int besttrk = order.next();
    // The gap is at most one delta time of the chosen track, so it fits.
    w.time(static_cast<std::uint32_t>(tracktime[besttrk] - curtime));
    curtime = tracktime[besttrk];

    const long before = trackpos[besttrk];
    takeevent(besttrk, *trackread[besttrk], w);
    done += (tracktime[besttrk] == finished ? trackend[besttrk] : trackpos[besttrk]) - before;
    progress.at(done);
    order.retime(tracktime[besttrk], finished);
  }

  // The one End of Track, at the time of the last event taken, or with
  // keeplength at the latest end of a track.
  if (songend > curtime) write->time(static_cast<std::uint32_t>(songend - curtime));
  write->endtrack();
  endwrapper(mainmidi, *write);
  notemends(mergemends, mergeuncounted);
  out.commit(writer);
  shownotice("Quavora 1 to 0", "The converted Midi File is in the \\FORMAT0 directory");
}

}  // namespace quavora
