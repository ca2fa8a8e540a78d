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
  MidiCopyEvent(const char* name, std::FILE* f, int trk, MergePorts& ports)
      : MidiForward(name, f, everychannel, true, nullptr), trk_(trk), ports_(ports) {}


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

// Walks the chunks without decoding events and notes where each track
// chunk's data begin and end, and the types of the other chunks.
class MidiScan : public MidiRead {
 public:
  explicit MidiScan(const char* name) : MidiRead(name, nullptr) {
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

  void error(const char* msg) override { throw ConvertError(msg ? msg : "the reader reported an error"); }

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

void midi1to0() {
  OutputFile out("FORMAT0");
  MidiScan mainmidi(input);
  if (!mainmidi.getf()) throw ConvertError(cannotopen(input));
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
  notecarried(mainmidi, mainmidi.chunks, leftout);
  jobresult.notes.insert(jobresult.notes.end(), leftlines.begin(), leftlines.end());
  MergePorts ports(trackcount);
  MidiMerge merge(mainmidi, mainmidi.begin, std::move(ends), 1, repair ? MidiMerge::opt_repair : 0);
  // The merge names the damage of a file as the conversions do.
  try {
    merge.start([&](int trk) { return std::make_unique<MidiCopyEvent>(input, mainmidi.getf(), trk, ports); });
  } catch (const midiio::Error& e) {
    throw ConvertError(e.what());
  }

  auto writer = std::make_unique<MidiWrite>(out.temppath());
  write = writer.get();
  beginwrapper(mainmidi, *write);
  write->head(0, 1, static_cast<unsigned>(mainmidi.clicks_));
  write->track();

  long total = 0;
  for (int trk = 0; trk < trackcount; ++trk) total += merge.end(trk) - merge.position(trk);
  JobProgress progress(total);
  long done = 0;  // bytes of track data decoded so far

  MidiWrite& w = *write;
  std::uint64_t curtime = 0;
  try {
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
  if (keeplength && merge.songend() > curtime) write->time(static_cast<std::uint32_t>(merge.songend() - curtime));
  write->endtrack();
  endwrapper(mainmidi, *write);
  for (int trk = 0; trk < trackcount; ++trk)
    if (const MidiRead* r = merge.reader(trk)) gathermends(*r, mends, uncounted);
  notemends(mends, uncounted);
  out.commit(writer);
  shownotice("Quavora 1 to 0", "The converted Midi File is in the \\FORMAT0 directory");
}

}  // namespace quavora
