// SPDX-License-Identifier: MIT
// The events of a file in a loop, on the merge of the conversions
// (MidiMerge): one reader per track over the scanner's open file, the events
// taken in the merge's order and judged by it. A channel message is taken
// from the window as it stands; every other event goes through runevent(),
// whose operations below fill in the Event.
#include "midievents.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "midierror.h"
#include "midimerge.h"
#include "midiread.h"
#include "miditrackorder.h"

namespace midiio {

// The reader of one track: decodes the event at its position into `out`.
class EventTrack : public MidiRead {
 public:
  // Reads track `trackno`, whose data end at `end`, over the open file `f`,
  // with the loop's `options` (repair, check data, first End of Track).
  EventTrack(const char* name, std::FILE* f, int trackno, long end, int options) : MidiRead(name, f), end_(end) {
    // Every event arrives as it stands, with no named controllers, metas or
    // stored messages.
    options_ = opt_rawcontrol | opt_rawmeta | opt_rawsysex | opt_rawchannel | options;
    trackno_ = trackno;  // driven event by event, the reader would not know its track
  }

  // Takes the event of track `i` of `merge` at getcurpos() (behind its delta
  // time) into `e`, which the caller has given its tick and track. False
  // when there was none to give: a repair left it out.
  bool take(Event& e, MidiMerge& merge, int i) {
    e.source_ = this;
    e.view_ = nullptr;
    e.at_ = -1;
    e.type_ = 0;
    current_ = -1;
    close_ = -1;
    const unsigned char* d;
    given_ = true;
    if (const int status = getmessage(d)) {
      e.kind_ = Event::Kind::channel;
      e.status_ = static_cast<std::uint8_t>(status);
      e.size_ = 2 - ((status & 0xE0) == 0xC0);
      e.bytes_[0] = d[0];
      e.bytes_[1] = e.size_ == 2 ? d[1] : 0;
    } else {
      out_ = &e;
      given_ = false;  // each operation below says it gave the event
      merge.run(i);
    }
    behind_ = getcurpos();
    return given_;
  }

  // Forgets the event last taken: read() on it gives nothing from now on,
  // and events the merge decodes to judge them fill in no Event of the loop.
  // The reader stands behind the event again, wherever read() took it.
  void leave() {
    current_ = -1;
    out_ = &scratch_;
    seek(behind_);
  }

  // Event::read() of the event last taken.
  std::size_t read(const Event& e, unsigned char* to, std::size_t n) {
    if (e.at_ < 0 || e.at_ != current_) return 0;
    n = std::min<std::size_t>(n, e.size_ - done_);
    if (e.view_ != nullptr) {
      std::memcpy(to, e.view_ + done_, n);
    } else {
      const long from = e.at_ + static_cast<long>(done_);
      // The close of a repaired message is no byte of the file.
      const bool close = close_ >= 0 && n > 0 && from + static_cast<long>(n) > close_;
      try {
        seek(from);
        for (std::size_t left = n - close; left > 0;) {
          const int k = static_cast<int>(std::min<std::size_t>(left, bufsize));
          std::memcpy(to, get(k), static_cast<std::size_t>(k));
          to += k;
          left -= static_cast<std::size_t>(k);
        }
      } catch (const MidiTruncated& t) {
        throw Error(trackno_, -1, t.what());
      }
      if (close) *to = 0xF7;
    }
    done_ += n;
    return n;
  }

  [[noreturn]] void damage(long offset, const std::string& what) { throw Error(trackno_, offset, what); }

  // --- The events that runevent() decodes ----------------------------------
  void message(int status, const unsigned char* data) override {
    channelmessage(status, data[0], (status & 0xE0) == 0xC0 ? -1 : data[1]);
  }
  // The reader has judged the data bytes (opt_checkdata, opt_repair); what
  // comes here is given as it stands.
  void program(int, int program) override { channelmessage(lastcode_, program, -1); }
  void aftertouch(int, int val) override { channelmessage(lastcode_, val, -1); }
  void control(int, int what, int value) override { channelmessage(lastcode_, what, value); }
  void noteon(int, int note, int vel) override { channelmessage(lastcode_, note, vel); }
  void noteoff(int, int note, int vel) override { channelmessage(lastcode_, note, vel); }  // a note-on with velocity 0 too
  void polyaftertouch(int, int note, int val) override { channelmessage(lastcode_, note, val); }
  void pitchbend(int, int val) override {
    // Its two data bytes make a 14-bit value; one above 127 makes a larger
    // one, and the bytes are taken as the file holds them.
    if (val > 0x3FFF) {
      const unsigned char* d = filebytes(2);
      channelmessage(lastcode_, d[0], d[1]);
    } else {
      channelmessage(lastcode_, val & 0x7F, val >> 7);
    }
  }

  void meta(int what, int len, const unsigned char* data) override {
    given_ = true;
    Event& e = *out_;
    e.kind_ = Event::Kind::meta;
    e.status_ = 0xFF;
    e.type_ = static_cast<std::uint8_t>(what);
    e.size_ = static_cast<std::uint32_t>(len);
    if (data != nullptr || len == 0) {
      within(data, getcurpos() - len);
    } else {
      // The conversions drop an End of Track's data unread.
      stream(getcurpos(), getcurpos(), len, what != 0x2F);
    }
  }
  void sysex(int syslen, const unsigned char* sysdata) override { exclusive(Event::Kind::sysex, 0xF0, syslen, sysdata); }
  void escape(int len, const unsigned char* data) override { exclusive(Event::Kind::escape, 0xF7, len, data); }

  void songpos(unsigned pos) override {
    if (pos > 0x3FFF) {  // a data byte above 127, as for pitchbend()
      const unsigned char* d = filebytes(2);
      systemmessage(0xF2, 2, d[0], d[1]);
    } else {
      systemmessage(0xF2, 2, pos & 0x7F, pos >> 7);
    }
  }
  void songselect(unsigned char song) override { systemmessage(0xF3, 1, song, 0); }
  void tunerequest() override { systemmessage(0xF6, 0, 0, 0); }
  void timingclock() override { systemmessage(0xF8, 0, 0, 0); }
  void start() override { systemmessage(0xFA, 0, 0, 0); }
  void cont() override { systemmessage(0xFB, 0, 0, 0); }
  void stop() override { systemmessage(0xFC, 0, 0, 0); }
  void activesense() override { systemmessage(0xFE, 0, 0, 0); }

  void error(const char* msg) override { damage(-1, msg ? msg : "the reader reported an error"); }

 private:
  // A channel message that runevent() decoded: its status is the one in
  // force (a note-on with velocity 0 stays one); `b` is -1 for one data byte.
  void channelmessage(int status, int a, int b) {
    given_ = true;
    Event& e = *out_;
    e.kind_ = Event::Kind::channel;
    e.status_ = static_cast<std::uint8_t>(status);
    e.size_ = b < 0 ? 1 : 2;
    e.bytes_[0] = static_cast<std::uint8_t>(a);
    e.bytes_[1] = static_cast<std::uint8_t>(b < 0 ? 0 : b);
  }
  // The `n` data bytes just read, as the file holds them; the reader stays
  // behind them.
  const unsigned char* filebytes(int n) {
    seek(getcurpos() - n);
    return get(n);
  }
  void systemmessage(int status, int size, unsigned a, unsigned b) {
    given_ = true;
    Event& e = *out_;
    e.kind_ = Event::Kind::system;
    e.status_ = static_cast<std::uint8_t>(status);
    e.size_ = static_cast<std::uint32_t>(size);
    e.bytes_[0] = static_cast<std::uint8_t>(a);
    e.bytes_[1] = static_cast<std::uint8_t>(b);
  }
  // An F0 or F7 event: `len` bytes from its length field on, in the window
  // at `data` or, when null, the next bytes of the reader.
  void exclusive(Event::Kind kind, int status, int len, const unsigned char* data) {
    given_ = true;
    close_ = getcloseat();
    Event& e = *out_;
    e.kind_ = kind;
    e.status_ = static_cast<std::uint8_t>(status);
    if (data != nullptr) {
      int field = 1;
      while (field < 4 && (data[field - 1] & 0x80) != 0) ++field;
      e.size_ = static_cast<std::uint32_t>(len - field);
      within(e.size_ > 0 ? data + field : nullptr, getcurpos() - static_cast<long>(e.size_));
    } else {
      const long start = getcurpos();
      getdelta();  // the length field; runevent() has checked the event ends in its track
      e.size_ = static_cast<std::uint32_t>(len - (getcurpos() - start));
      stream(getcurpos(), start, len, true);
    }
  }
  // Data in the window at `data`, from file position `at`.
  void within(const unsigned char* data, long at) {
    out_->view_ = data;
    out_->at_ = at;
    current_ = at;
    done_ = 0;
  }
  // Data too long for the window, from file position `at`. The track and
  // the file must hold them: when `copied`, the `len` bytes from `from` are
  // checked as the conversions copy them, a window at a time, so that a file
  // that ends inside them fails with the same reason.
  void stream(long at, long from, long len, bool copied) {
    const long size = getfilesize();
    if (close_ >= 0) --len;  // the close of a repaired message: the event ends at its chunk's end
    if (copied && from + len > size) {
      const long k = from < size ? (size - from) / bufsize : 0;
      const long start = from + k * bufsize;
      damage(-1, MidiTruncated(start, std::min<long>(bufsize, len - k * bufsize), size).what());
    }
    if (from + len > end_) damage(geteventpos(), "the event runs past the end of its track chunk");
    out_->view_ = nullptr;
    out_->at_ = at;
    current_ = at;
    done_ = 0;
  }

  Event scratch_;          // the Event of an event the merge decodes only to judge it
  Event* out_ = &scratch_;
  long end_;               // end of the track's data
  long behind_ = -1;       // just behind the event last taken
  long current_ = -1;      // data position of the event last taken, -1 once the loop moved on
  std::size_t done_ = 0;   // bytes of its data read() has given
  long close_ = -1;        // where a repair closed the event last taken with an F7 the file lacks, or -1
  bool given_ = false;     // the event taken was given to the loop
};

std::size_t Event::read(unsigned char* to, std::size_t n) const {
  return source_ != nullptr && kind_ > Kind::system ? source_->read(*this, to, n) : 0;
}

namespace {

// Walks the chunks without decoding events and notes where each track
// chunk's data begin and end.
class EventScan : public MidiRead {
 public:
  // Under opt_repair (of `options`) a track chunk cut by the file's end ends there.
  EventScan(const char* name, int options) : MidiRead(name, nullptr) {
    options_ = opt_rawcontrol | opt_skipevents | opt_rawmeta | opt_rawsysex | (options & opt_repair);
  }
  void track(int, long length, int) override {
    begin.push_back(getcurpos());
    end.push_back(getcurpos() + length);
  }
  void error(const char* msg) override { throw Error(trackno_, -1, msg ? msg : "the reader reported an error"); }

  std::vector<long> begin, end;
};

// The merge's options for the loop's `options`: every End of Track taken,
// and the damage repaired as the readers repair it.
int mergeoptions(int options) {
  return MidiMerge::opt_takeends | (options & MidiRead::opt_repair ? MidiMerge::opt_repair : 0) |
         (options & MidiRead::opt_firstend ? 0 : MidiMerge::opt_everyend);
}

}  // namespace

struct Events::State {
  std::string path;
  std::unique_ptr<EventScan> scan;  // holds the open file the readers share
  std::unique_ptr<MidiMerge> merge;
  int first = 1;  // number of the track at index 0
  int trk = -1;   // index of the track whose event is current, -1 for none
};

Events::Events(const std::string& path, int track, int options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  options &= MidiRead::opt_repair | MidiRead::opt_checkdata | MidiRead::opt_firstend;
  s.scan = std::make_unique<EventScan>(s.path.c_str(), options);
  EventScan& scan = *s.scan;
  if (!scan.getf()) throw Error("cannot open " + s.path + ": " + std::strerror(errno));
  int ok = 0;
  try {
    // A file that is no Standard MIDI File has no place to name.
    if (!scan.runhead()) throw Error(scan.failure() ? scan.failure() : "not a Standard MIDI File");
    ok = scan.run();
  } catch (const MidiTruncated& e) {
    throw Error(scan.trackno_, -1, e.what());
  }
  if (!ok) throw Error(scan.trackno_, scan.geteventpos(), scan.failure() ? scan.failure() : "cannot be read");
  const int chunks = static_cast<int>(scan.begin.size());
  if (track < 0 || track > chunks)
    throw Error("no track " + std::to_string(track) + ": the file holds " + std::to_string(chunks) + " track chunks");
  if (chunks > MidiTrackOrder::maxtracks)
    throw Error("the file holds " + std::to_string(chunks) + " track chunks; at most " +
                std::to_string(MidiTrackOrder::maxtracks) + " are read together");
  const int from = track == 0 ? 0 : track - 1;
  const int count = track == 0 ? chunks : 1;
  s.first = from + 1;
  s.merge = std::make_unique<MidiMerge>(scan, std::vector<long>(scan.begin.begin() + from, scan.begin.begin() + from + count),
                                        std::vector<long>(scan.end.begin() + from, scan.end.begin() + from + count),
                                        s.first, mergeoptions(options));
  MidiMerge& m = *s.merge;
  m.start([&](int i) {
    return std::make_unique<EventTrack>(s.path.c_str(), scan.getf(), s.first + i, m.end(i), options);
  });
}

Events::~Events() = default;
Events::Events(Events&&) noexcept = default;
Events& Events::operator=(Events&&) noexcept = default;

Events::iterator Events::begin() {
  if (!started_) {
    started_ = true;
    advance();
  }
  return iterator(this);
}

void Events::advance() {
  try {
    step();
  } catch (...) {
    more_ = false;  // a damaged file ends the pass
    throw;
  }
}

void Events::step() {
  State& s = *state_;
  MidiMerge& m = *s.merge;
  if (s.trk >= 0) {  // behind the current event: its track's next delta time
    const int t = s.trk;
    s.trk = -1;
    m.reader<EventTrack>(t)->leave();
    m.taken(t);
  }
  for (;;) {
    more_ = m.pending();
    if (!more_) return;
    const int t = m.next();
    current_.tick_ = m.time(t);
    current_.track_ = s.first + t;
    bool given;
    try {
      given = m.reader<EventTrack>(t)->take(current_, m, t);
    } catch (const MidiTruncated& e) {
      // Damage; under repair the end of the track, whose cut event is left
      // out: the loop goes on with the next event.
      m.cut(t, e);
      continue;
    }
    if (!given) {  // a repair left the event out
      m.taken(t);
      continue;
    }
    s.trk = t;
    return;
  }
}

int Events::format() const { return state_->scan->version_; }
int Events::announced() const { return state_->scan->tracks_; }
int Events::division() const { return state_->scan->clicks_; }
int Events::trackchunks() const { return static_cast<int>(state_->scan->begin.size()); }

Events events(const std::string& path, int track, int options) { return Events(path, track, options); }

}  // namespace midiio
