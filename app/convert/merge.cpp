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
  // Its events go to `write`, which must outlive it too.
  MidiCopyEvent(const char* name, std::FILE* f, MidiWrite& write, int options, int trk, MergePorts& ports)
      : MidiForward(name, f, write, options, everychannel, true, nullptr), trk_(trk), ports_(ports) {}
  using MidiRead::need;  // the merge looks for End of Track without consuming it
  using MidiRead::wholeevent;

  // Before a channel message that the merge copies undecoded goes to `w`.
  void beforechannel(MidiWrite& w) { ports_.channel(trk_, w); }

  void meta(int what, int len, const unsigned char* data) override {
    if (what == 0x2F) return;
    const bool places = MergePorts::places(what, len, data);
    if (!places) ports_.meta(trk_, write_);
    MidiForward::meta(what, len, data);
    if (places) ports_.copied(trk_, what, data[0]);
  }
  void sysex(int syslen, const unsigned char* sysdata) override {
    ports_.system(trk_, write_);
    MidiForward::sysex(syslen, sysdata);
  }
  void escape(int len, const unsigned char* data) override {
    ports_.system(trk_, write_);
    MidiForward::escape(len, data);
  }
  void songpos(unsigned pos) override {
    ports_.system(trk_, write_);
    MidiForward::songpos(pos);
  }
  void songselect(unsigned char song) override {
    ports_.system(trk_, write_);
    MidiForward::songselect(song);
  }
  void tunerequest() override {
    ports_.system(trk_, write_);
    MidiForward::tunerequest();
  }
  void timingclock() override {
    ports_.system(trk_, write_);
    MidiForward::timingclock();
  }
  void start() override {
    ports_.system(trk_, write_);
    MidiForward::start();
  }
  void cont() override {
    ports_.system(trk_, write_);
    MidiForward::cont();
  }
  void stop() override {
    ports_.system(trk_, write_);
    MidiForward::stop();
  }
  void activesense() override {
    ports_.system(trk_, write_);
    MidiForward::activesense();
  }

 protected:
  // Channel messages that are decoded come this way; the others through
  // takeevent's fast path.
  MidiWrite& channelwriter(int) override {
    ports_.channel(trk_, write_);
    return write_;
  }

 private:
  int trk_;
  MergePorts& ports_;
};

// One merge: the tables of its tracks, of which index i stands for track
// i + 1, and the state of the walk through them.
class Merge {
 public:
  explicit Merge(Context& context)
      : context_(context), repair_(context.settings.repair), keeplength_(context.settings.keeplength) {}
  Merge(const Merge&) = delete;
  Merge& operator=(const Merge&) = delete;

  // Merges the context's input into its output.
  void run();

  // The tables grow with every track chunk the file holds, whatever the
  // header announces: for each, where its data begin and how long it is.
  void cleartracks();
  void addtrack(long pos, long length);

 private:
  void finish(int trk);
  std::size_t readahead(long length) const;
  void endbytes(long pos, long end) const;
  void nextevent(int trk, MidiCopyEvent& r, bool lookahead);
  void needtracks(const MidiRead& scan) const;
  bool decodeevent(int trk, MidiCopyEvent& r);
  void takeevent(int trk, MidiCopyEvent& r, MidiWrite& w);

  Context& context_;
  const bool repair_;
  const bool keeplength_;
  int trackcount_ = 0;
  std::vector<long> trackpos_;            // the track's next unread byte
  std::vector<long> trackend_;            // just past the track's data
  std::vector<std::uint64_t> tracktime_;  // absolute time of the track's next event; `finished` once it has none
  std::vector<std::unique_ptr<MidiCopyEvent>> trackread_;  // null once the track is finished
  // Where the file's MIDI data end (set from the scanner).
  long smfend_ = 0;
  // The repair logs of the scanner and of the track readers, gathered as each
  // track finishes.
  std::vector<MidiRead::Mend> mends_;
  long uncounted_ = 0;
  // The end of the song under keeplength: the latest time of a closing End of
  // Track that the look-ahead finished a track with.
  std::uint64_t songend_ = 0;
};

// The time of a finished track: later than any event.
constexpr std::uint64_t finished = ~std::uint64_t{0};

// Finishes track `trk`: its reader goes, and it is never chosen again.
void Merge::finish(int trk) {
  if (trackread_[trk]) gathermends(*trackread_[trk], mends_, uncounted_);
  trackread_[trk].reset();
  tracktime_[trk] = finished;
}

void Merge::cleartracks() {
  trackcount_ = 0;
  trackpos_.clear();
  trackend_.clear();
  tracktime_.clear();
  trackread_.clear();
}

void Merge::addtrack(long pos, long length) {
  trackpos_.push_back(pos);
  trackend_.push_back(pos + length);
  tracktime_.push_back(0);
  trackread_.emplace_back();
  ++trackcount_;
}

// Walks the chunks without decoding events and notes where each track
// chunk's data begins and ends, and the types of the other chunks.
class MidiScan : public ConvertRead {
 public:
  // Fills the tables of `merge`, which must outlive it.
  MidiScan(const char* name, bool repair, Merge& merge) : ConvertRead(name, nullptr), merge_(merge) {
    // Under repair a track chunk cut by the file's end ends there.
    options_ = opt_rawcontrol | opt_skipevents | opt_rawmeta | opt_rawsysex | (repair ? opt_repair : 0);
  }

  void head(unsigned, unsigned, unsigned) override { merge_.cleartracks(); }

  void track(int, long length, int) override { merge_.addtrack(getcurpos(), length); }

  void chunk(const char* type, long) override { chunks.emplace_back(type, 4); }

  std::vector<std::string> chunks;  // types of the chunks of unknown type, in order

 private:
  Merge& merge_;
};

// The read-ahead block of a track reader of `length` bytes: a mebibyte
// shared among the tracks, at most 64 KiB each and no more than the track
// holds; none when the share would be too small to spare read calls.
std::size_t Merge::readahead(long length) const {
  constexpr long budget = 1 << 20, most = 64 << 10, least = 4 << 10;
  const long share = std::min(most, budget / trackcount_);
  return share < least ? 0 : static_cast<std::size_t>(std::min(share, length));
}

// Throws MidiTruncated when the bytes from `pos` to the track's `end`, which
// the chunk claims behind its End of Track, run past the end of the file.
void Merge::endbytes(long pos, long end) const {
  if (pos > smfend_) pos = smfend_;
  if (end > smfend_) throw MidiTruncated(pos, end - pos, smfend_);
}

// Reads the delta time in front of track `trk`'s next event into its tables.
// With `lookahead`, an End of Track finishes the track instead.
inline void Merge::nextevent(int trk, MidiCopyEvent& r, bool lookahead) {
  const long at = r.getcurpos();
  std::uint32_t delta = r.getdelta();
  const long end = trackend_[trk];
  // Under repair what mendahead() ends a track with, and the last event of
  // a track cut by the file's end, are left out with their delta time.
  if (repair_ && (!r.mendahead(at, end, delta) ||
                  (end == smfend_ && end - r.getcurpos() < 8 && r.getcurpos() < end && !r.wholeevent(end)))) {
    r.mend(MidiRead::Mend::noend, r.getcurpos());
    finish(trk);
    return;
  }
  const long pos = r.getcurpos();
  tracktime_[trk] += delta;
  trackpos_[trk] = pos;
  if (pos >= end) {
    if (!repair_) damaged(trk + 1, at, "a delta time at the end of the track chunk has no event");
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
    if (keeplength_ && tracktime_[trk] > songend_) songend_ = tracktime_[trk];
    if (behind < end) r.mend(MidiRead::Mend::behindend, behind, end - behind);
    finish(trk);
  }
}

// Fails the merge of a file that holds no track chunk, or more than the
// merge can order.
void Merge::needtracks(const MidiRead& scan) const {
  if (trackcount_ == 0) throw ConvertError(notracks(scan.tracks_));
  if (trackcount_ > MidiTrackOrder::maxtracks)
    throw ConvertError("the file holds " + std::to_string(trackcount_) + " track chunks; the merge takes at most " +
                       std::to_string(MidiTrackOrder::maxtracks));
}

// The event at the reader's position, decoded into its operations; true when
// it was an End of Track, which ends the track.
bool Merge::decodeevent(int trk, MidiCopyEvent& r) {
  if (r.runevent(trackend_[trk]) == 0)
    damaged(trk + 1, r.geteventpos(), r.failure() ? r.failure() : "the event cannot be decoded");
  if (!r.ended()) return false;
  const long pos = r.getcurpos();
  if (pos > trackend_[trk]) damaged(trk + 1, r.geteventpos(), "the event runs past the end of its track chunk");
  endbytes(pos, trackend_[trk]);
  if (pos < trackend_[trk]) r.mend(MidiRead::Mend::behindend, pos, trackend_[trk] - pos);
  finish(trk);
  return true;
}

// Hands the next event of track `trk` to the writer `w` and reads the delta
// time behind it. A channel message is copied from the reader's window as it
// stands; every other event is decoded by the reader into its operations.
inline void Merge::takeevent(int trk, MidiCopyEvent& r, MidiWrite& w) {
  try {
    r.seek(trackpos_[trk]);
    const unsigned char* data;
    if (const int status = r.getmessage(data)) {
      r.beforechannel(w);
      w.message(static_cast<std::uint8_t>(status), data);
    } else if (decodeevent(trk, r)) {
      return;
    }
    const long pos = r.getcurpos();
    if (pos < trackend_[trk]) {
      nextevent(trk, r, true);
    } else {
      if (pos > trackend_[trk]) damaged(trk + 1, r.geteventpos(), "the event runs past the end of its track chunk");
      r.mend(MidiRead::Mend::noend, pos);
      finish(trk);
    }
  } catch (const MidiTruncated& e) {
    // Under repair the file's end ends a cut track, and the event it cuts is left out.
    if (!repair_) truncated(trk + 1, e);
    r.mend(MidiRead::Mend::noend, r.geteventpos());
    finish(trk);
  }
}

void Merge::run() {
  OutputFile out = OutputFile::open(context_, "FORMAT0");
  const char* input = context_.input.c_str();
  MidiScan mainmidi(input, repair_, *this);
  if (!mainmidi.getf()) throw ConvertError(cannotopen(context_.source.path().c_str()));
  // However the merge ends, the track readers go before the scanner that
  // holds their file.
  struct Release {
    Merge& merge;
    ~Release() { merge.cleartracks(); }
  } release{*this};
  runall(mainmidi);
  needtracks(mainmidi);
  smfend_ = mainmidi.getsmfend();
  // A track chunk that claims more than the file holds is a cut file (under
  // repair the scanner has ended it at the file's end), named by what it claims.
  for (int trk = 0; trk < trackcount_; ++trk)
    if (trackend_[trk] > smfend_ && smfend_ == mainmidi.getfilesize())
      truncated(trk + 1, MidiTruncated::cutchunk(trackpos_[trk], trackend_[trk] - trackpos_[trk], smfend_ - trackpos_[trk]));
  gathermends(mainmidi, mends_, uncounted_);
  // Track chunks beyond the header's count that cannot be decoded (the data
  // of some sequencer) are left out as empty chunks.
  int leftout = 0;
  std::vector<std::string> leftlines;
  for (int trk = std::max(mainmidi.tracks_, 0); trk < trackcount_; ++trk) {
    const std::string why = undecodable(input, trackpos_[trk] - 8, trk + 1);
    if (why.empty()) continue;
    trackend_[trk] = trackpos_[trk];
    leftlines.push_back(leftoutchunk(trk + 1, why));
    ++leftout;
  }
  if (leftout == trackcount_) throw ConvertError(notracks(mainmidi.tracks_));
  context_.notecarried(mainmidi, mainmidi.chunks, leftout);
  context_.outcome.notes.insert(context_.outcome.notes.end(), leftlines.begin(), leftlines.end());
  MergePorts ports(trackcount_);

  auto writer = std::make_unique<MidiWrite>(out.temppath());
  MidiWrite& w = *writer;
  const int options = context_.readeroptions();
  for (int trk = 0; trk < trackcount_; ++trk) {
    if (trackpos_[trk] >= trackend_[trk]) {  // an empty chunk holds no event
      tracktime_[trk] = finished;
      continue;
    }
    trackread_[trk] = std::make_unique<MidiCopyEvent>(input, mainmidi.getf(), w, options, trk, ports);
    MidiCopyEvent& r = *trackread_[trk];
    r.trackno_ = trk + 1;  // driven event by event, the reader would not know its track
    r.setreadahead(readahead(trackend_[trk] - trackpos_[trk]));
    r.seek(trackpos_[trk]);
    // A track's first event is always taken, End of Track or not.
    judged(trk + 1, [&] { nextevent(trk, r, false); });
  }

  beginwrapper(mainmidi, w);
  w.head(0, 1, static_cast<unsigned>(mainmidi.clicks_));
  w.track();

  long total = 0;
  for (int trk = 0; trk < trackcount_; ++trk) total += trackend_[trk] - trackpos_[trk];
  JobProgress progress(context_.notifier, total);
  long done = 0;  // bytes of track data decoded so far

  MidiTrackOrder order(trackcount_, tracktime_.data(), finished);
  std::uint64_t curtime = 0;
  while (order.pending()) {
    const int besttrk = order.next();
    // The gap is at most one delta time of the chosen track, so it fits.
    w.time(static_cast<std::uint32_t>(tracktime_[besttrk] - curtime));
    curtime = tracktime_[besttrk];

    const long before = trackpos_[besttrk];
    takeevent(besttrk, *trackread_[besttrk], w);
    done += (tracktime_[besttrk] == finished ? trackend_[besttrk] : trackpos_[besttrk]) - before;
    progress.at(done);
    order.retime(tracktime_[besttrk], finished);
  }

  // The one End of Track, at the time of the last event taken, or with
  // keeplength at the latest end of a track.
  if (songend_ > curtime) w.time(static_cast<std::uint32_t>(songend_ - curtime));
  w.endtrack();
  endwrapper(mainmidi, w);
  context_.notemends(mends_, uncounted_);
  out.commit(writer);
  context_.shownotice("Quavora 1 to 0", "The converted Midi File is in the \\FORMAT0 directory");
}

}  // namespace

void midi1to0(Context& context) { Merge(context).run(); }

}  // namespace quavora
