// SPDX-License-Identifier: MIT
// Format 1 to format 0: the library's k-way merge on absolute time
// (MidiMerge). One reader per track decodes that track's events on demand;
// each step takes the earliest next event (the lowest track number among
// equals) and copies exactly that one event into the writer. No event is
// held in memory.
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
#include "midimerge.h"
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
  // the merge's fast path.
  MidiWrite& channelwriter(int) override {
    ports_.channel(trk_, write_);
    return write_;
  }

 private:
  int trk_;
  MergePorts& ports_;
};

// Walks the chunks without decoding events and notes where each track
// chunk's data begin and end, and the types of the other chunks.
class MidiScan : public ConvertRead {
 public:
  MidiScan(const char* name, bool repair) : ConvertRead(name, nullptr) {
    // Under repair a track chunk cut by the file's end ends there.
    options_ = opt_rawcontrol | opt_skipevents | opt_rawmeta | opt_rawsysex | (repair ? opt_repair : 0);
  }

  // The tables grow with every track chunk the file holds, whatever the
  // header announces.
  void head(unsigned, unsigned, unsigned) override {
    begin.clear();
    end.clear();
  }

  void track(int, long length, int) override {
    begin.push_back(getcurpos());
    end.push_back(getcurpos() + length);
  }

  void chunk(const char* type, long) override { chunks.emplace_back(type, 4); }

  std::vector<long> begin, end;     // where each track chunk's data begin, and just past them
  std::vector<std::string> chunks;  // types of the chunks of unknown type, in order
};

// Fails the merge of a file that holds no track chunk, or more than the
// merge can order.
void needtracks(const MidiScan& scan) {
  const std::size_t count = scan.begin.size();
  if (count == 0) throw ConvertError(notracks(scan.tracks_));
  if (count > static_cast<std::size_t>(MidiTrackOrder::maxtracks))
    throw ConvertError("the file holds " + std::to_string(count) + " track chunks; the merge takes at most " +
                       std::to_string(MidiTrackOrder::maxtracks));
}

}  // namespace

void midi1to0(Context& context) {
  OutputFile out = OutputFile::open(context, "FORMAT0");
  const char* input = context.input.c_str();
  const bool repair = context.settings.repair;
  MidiScan mainmidi(input, repair);
  if (!mainmidi.getf()) throw ConvertError(cannotopen(context.source.path().c_str()));
  runall(mainmidi);
  needtracks(mainmidi);
  const int trackcount = static_cast<int>(mainmidi.begin.size());
  // The repair logs of the scanner and of the track readers.
  std::vector<MidiRead::Mend> mends;
  long uncounted = 0;
  gathermends(mainmidi, mends, uncounted);
  // Track chunks beyond the header's count that cannot be decoded (the data
  // of some sequencer) are left out as empty chunks.
  std::vector<long> ends = mainmidi.end;
  int leftout = 0;
  std::vector<std::string> leftlines;
  for (int trk = std::max(mainmidi.tracks_, 0); trk < trackcount; ++trk) {
    const std::string why = undecodable(input, mainmidi.begin[trk] - 8, trk + 1);
    if (why.empty()) continue;
    ends[trk] = mainmidi.begin[trk];
    leftlines.push_back(leftoutchunk(trk + 1, why));
    ++leftout;
  }
  if (leftout == trackcount) throw ConvertError(notracks(mainmidi.tracks_));
  context.notecarried(mainmidi, mainmidi.chunks, leftout);
  context.outcome.notes.insert(context.outcome.notes.end(), leftlines.begin(), leftlines.end());
  MergePorts ports(trackcount);

  auto writer = out.writer();
  MidiWrite& w = *writer;
  const int options = context.readeroptions();
  // The track readers go before the scanner that holds their file, and
  // before the writer they write to.
  MidiMerge merge(mainmidi, mainmidi.begin, std::move(ends), 1, repair ? MidiMerge::opt_repair : 0);
  std::uint64_t curtime = 0;
  // The merge names the damage of a file as the conversions do.
  try {
    merge.start([&](int trk) { return std::make_unique<MidiCopyEvent>(input, mainmidi.getf(), w, options, trk, ports); });

    beginwrapper(mainmidi, w);
    w.head(0, 1, static_cast<unsigned>(mainmidi.clicks_));
    w.track();

    long total = 0;
    for (int trk = 0; trk < trackcount; ++trk) total += merge.end(trk) - merge.position(trk);
    JobProgress progress(context.notifier, total);
    long done = 0;  // bytes of track data decoded so far

    while (merge.pending()) {
      const int trk = merge.next();
      // The gap is at most one delta time of the chosen track, so it fits.
      w.time(static_cast<std::uint32_t>(merge.time(trk) - curtime));
      curtime = merge.time(trk);
      const long before = merge.position(trk);
      MidiCopyEvent& r = *merge.reader<MidiCopyEvent>(trk);
      // A channel message is copied from the reader's window as it stands;
      // every other event is decoded by the reader into its operations.
      merge.take(trk, [&] {
        const unsigned char* data;
        if (const int status = r.getmessage(data)) {
          ports.channel(trk, w);
          w.message(static_cast<std::uint8_t>(status), data);
        } else {
          merge.run(trk);
        }
      });
      done += merge.position(trk) - before;
      progress.at(done);
    }
  } catch (const midiio::Error& e) {
    throw ConvertError(e.what());
  }

  // The one End of Track, at the time of the last event taken, or with
  // keeplength at the latest end of a track.
  if (context.settings.keeplength && merge.songend() > curtime)
    w.time(static_cast<std::uint32_t>(merge.songend() - curtime));
  w.endtrack();
  endwrapper(mainmidi, w);
  for (int trk = 0; trk < trackcount; ++trk)
    if (const MidiRead* r = merge.reader(trk)) gathermends(*r, mends, uncounted);
  context.notemends(mends, uncounted);
  out.commit(writer);
  context.shownotice("Quavora 1 to 0", "The converted Midi File is in the \\FORMAT0 directory");
}

}  // namespace quavora
