// The events of a file in a loop, on the reader's own decoding: one reader
// per track over the scanner's open file, taken in the order MidiTrackOrder
// keeps, as the merge of the conversions takes them. A channel message is
// taken from the window as it stands; every other event goes through
// runevent(), whose operations below fill in the Event.
#include "midievents.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "midierror.h"
#include "midiread.h"
#include "miditrackorder.h"

namespace midiio {

// The reader of one track: decodes the event at its position into `out`.
class EventTrack : public MidiRead {
 public:
  EventTrack(const char* name, std::FILE* f, int trackno) : MidiRead(name, f) {
    // The same options as the conversions' readers: every event arrives as
    // it stands, with no named controllers, metas or stored messages.
    // A track ends at its first End of Track, as the conversions end it.
    options_ = opt_rawcontrol | opt_rawmeta | opt_rawsysex | opt_rawchannel | opt_firstend;
    trackno_ = trackno;  // driven event by event, the reader would not know its track
  }

  // Decodes the event at getcurpos() (behind its delta time) into `e`, which
  // the caller has given its tick and track; the track's data end at `end`.
  void take(Event& e, long end) {
    e.source_ = this;
    e.view_ = nullptr;
    e.at_ = -1;
    e.type_ = 0;
    current_ = -1;
    const unsigned char* d;
    if (const int status = getmessage(d)) {
      e.kind_ = Event::Kind::channel;
      e.status_ = static_cast<std::uint8_t>(status);
      e.size_ = 2 - ((status & 0xE0) == 0xC0);
      e.bytes_[0] = d[0];
      e.bytes_[1] = e.size_ == 2 ? d[1] : 0;
      return;
    }
    out_ = &e;
    end_ = end;
    if (runevent(end) == 0) damage(geteventpos(), failure() ? failure() : "the event cannot be decoded");
  }

  using MidiRead::need;  // the End of Track is looked for without consuming it

  // Forgets the event last taken: read() on it gives nothing from now on.
  void leave() { current_ = -1; }

  // Event::read() of the event last taken.
  std::size_t read(const Event& e, unsigned char* to, std::size_t n) {
    if (e.at_ < 0 || e.at_ != current_) return 0;
    n = std::min<std::size_t>(n, e.size_ - done_);
    if (e.view_ != nullptr) {
      std::memcpy(to, e.view_ + done_, n);
    } else {
      try {
        seek(e.at_ + static_cast<long>(done_));
        for (std::size_t left = n; left > 0;) {
          const int k = static_cast<int>(std::min<std::size_t>(left, bufsize));
          std::memcpy(to, get(k), static_cast<std::size_t>(k));
          to += k;
          left -= static_cast<std::size_t>(k);
        }
      } catch (const MidiTruncated& t) {
        throw Error(trackno_, -1, t.what());
      }
    }
    done_ += n;
    return n;
  }

  [[noreturn]] void damage(long offset, const std::string& what) { throw Error(trackno_, offset, what); }

  // --- The events that runevent() decodes ----------------------------------
  void message(int status, const unsigned char* data) override {
    channelmessage(status, data[0], (status & 0xE0) == 0xC0 ? -1 : data[1]);
  }
  void program(int, int program) override { checked(program, -1); }
  void aftertouch(int, int val) override { checked(val, -1); }
  void control(int, int what, int value) override { checked(what, value); }
  void noteon(int, int note, int vel) override { checked(note, vel); }
  void noteoff(int, int note, int vel) override { checked(note, vel); }  // a note-on with velocity 0 too
  void polyaftertouch(int, int note, int val) override { checked(note, val); }
  void pitchbend(int, int val) override {
    // Its two data bytes make a 14-bit value.
    if (val > 0x3FFF) damage(geteventpos(), "a channel message has a data byte above 127");
    channelmessage(lastcode_, val & 0x7F, val >> 7);
  }

  void meta(int what, int len, const unsigned char* data) override {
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
    if (pos > 0x3FFF) damage(geteventpos(), "a song position has a data byte above 127");
    systemmessage(0xF2, 2, pos & 0x7F, pos >> 7);
  }
  void songselect(unsigned char song) override {
    if (song > 0x7F) damage(geteventpos(), "a song select has a data byte above 127");
    systemmessage(0xF3, 1, song, 0);
  }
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
    Event& e = *out_;
    e.kind_ = Event::Kind::channel;
    e.status_ = static_cast<std::uint8_t>(status);
    e.size_ = b < 0 ? 1 : 2;
    e.bytes_[0] = static_cast<std::uint8_t>(a);
    e.bytes_[1] = static_cast<std::uint8_t>(b < 0 ? 0 : b);
  }
  // A data byte above 127 would make a status byte of it: the file is damaged.
  void checked(int a, int b) {
    if (a > 0x7F || b > 0x7F) damage(geteventpos(), "a channel message has a data byte above 127");
    channelmessage(lastcode_, a, b);
  }
  void systemmessage(int status, int size, unsigned a, unsigned b) {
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

  Event* out_ = nullptr;
  long end_ = 0;           // end of the track's data
  long current_ = -1;      // data position of the event last taken, -1 once the loop moved on
  std::size_t done_ = 0;   // bytes of its data read() has given
};

std::size_t Event::read(unsigned char* to, std::size_t n) const {
  return source_ != nullptr && kind_ > Kind::system ? source_->read(*this, to, n) : 0;
}

namespace {

// Walks the chunks without decoding events and notes where each track
// chunk's data begin and end.
class EventScan : public MidiRead {
 public:
  explicit EventScan(const char* name) : MidiRead(name, nullptr) {
    options_ = opt_rawcontrol | opt_skipevents | opt_rawmeta | opt_rawsysex;
  }
  void track(int, long length, int) override {
    begin.push_back(getcurpos());
    end.push_back(getcurpos() + length);
  }
  void error(const char* msg) override { throw Error(trackno_, -1, msg ? msg : "the reader reported an error"); }

  std::vector<long> begin, end;
};

// The time of a finished track: later than any event.
constexpr std::uint64_t finished = ~std::uint64_t{0};

}  // namespace

struct Events::State {
  std::string path;
  std::unique_ptr<EventScan> scan;  // holds the open file the readers share
  int first = 1;                    // number of the track at index 0
  int count = 0;                    // tracks taken
  std::vector<long> pos;            // the track's next unread byte
  std::vector<long> end;            // just past the track's data
  std::vector<std::uint64_t> time;  // absolute time of the track's next event; `finished` once it has none
  std::vector<std::unique_ptr<EventTrack>> readers;
  std::unique_ptr<MidiTrackOrder> order;
  int trk = -1;  // index of the track whose event is current, -1 for none

  // The read-ahead of a track reader of `length` bytes: a mebibyte shared
  // among the tracks, at most 64 KiB each and no more than the track holds;
  // none when the share would be too small to spare read calls.
  std::size_t readahead(long length) const {
    constexpr long budget = 1 << 20, most = 64 << 10, least = 4 << 10;
    const long share = std::min(most, budget / count);
    return share < least ? 0 : static_cast<std::size_t>(std::min(share, length));
  }

  // Reads the delta time in front of track `t`'s next event, or finishes the
  // track at the end of its data. With `lookahead` an End of Track there is
  // judged at once, as the merge judges it when it looks for the track's end
  // behind every event, so that a damaged file fails where the merge fails.
  void nextdelta(int t, bool lookahead) {
    EventTrack& r = *readers[t];
    r.seek(pos[t]);
    if (pos[t] >= end[t]) {
      if (pos[t] > end[t]) r.damage(r.geteventpos(), "the event runs past the end of its track chunk");
      time[t] = finished;
      r.setreadahead(0);
      return;
    }
    const long at = pos[t];
    try {
      time[t] += r.getdelta();
    } catch (const MidiTruncated& e) {
      r.damage(-1, e.what());
    }
    pos[t] = r.getcurpos();
    if (pos[t] >= end[t]) r.damage(at, "a delta time at the end of the track chunk has no event");
    if (lookahead && pos[t] + 3 <= end[t]) judgeend(t);
  }

  // Judges the End of Track at track `t`'s position, if one stands there,
  // without taking it: its extent must lie inside the chunk, and the bytes
  // the chunk claims behind it inside the file.
  void judgeend(int t) {
    EventTrack& r = *readers[t];
    try {
      const unsigned char* p = r.need(3);
      if (p == nullptr || p[0] != 0xFF || p[1] != 0x2F) return;
      long behind = pos[t] + 3;
      if (p[2] != 0) {  // a length field of another form: the reader takes the event's extent
        Event scratch;
        r.take(scratch, end[t]);
        r.leave();
        behind = r.getcurpos();
        if (behind > end[t]) r.damage(pos[t], "the event runs past the end of its track chunk");
      }
      const long smfend = scan->getsmfend();
      if (end[t] > smfend) {
        const long from = std::min(behind, smfend);
        throw MidiTruncated(from, end[t] - from, smfend);
      }
    } catch (const MidiTruncated& e) {
      r.damage(-1, e.what());
    }
    r.seek(pos[t]);
  }
};

Events::Events(const std::string& path, int track) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  s.scan = std::make_unique<EventScan>(s.path.c_str());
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
  s.first = from + 1;
  s.count = track == 0 ? chunks : 1;
  s.pos.assign(scan.begin.begin() + from, scan.begin.begin() + from + s.count);
  s.end.assign(scan.end.begin() + from, scan.end.begin() + from + s.count);
  // A track chunk that claims more than the file holds is a cut file, named
  // by what it claims, as the conversions name it.
  for (int t = 0; t < s.count; ++t)
    if (s.end[t] > scan.getsmfend() && scan.getsmfend() == scan.getfilesize())
      throw Error(s.first + t, -1, MidiTruncated::cutchunk(s.pos[t], s.end[t] - s.pos[t], scan.getsmfend() - s.pos[t]).what());
  s.time.assign(static_cast<std::size_t>(s.count), 0);
  s.readers.resize(static_cast<std::size_t>(s.count));
  for (int t = 0; t < s.count; ++t) {
    s.readers[t] = std::make_unique<EventTrack>(s.path.c_str(), scan.getf(), s.first + t);
    s.readers[t]->setreadahead(s.readahead(s.end[t] - s.pos[t]));
    s.nextdelta(t, false);  // an empty chunk holds no event and is finished at once
  }
  s.order = std::make_unique<MidiTrackOrder>(s.count, s.time.data(), finished);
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
  if (s.trk >= 0) {  // behind the current event: its track's next delta time
    const int t = s.trk;
    s.readers[t]->leave();
    s.nextdelta(t, true);
    s.order->retime(s.time[t], finished);
    s.trk = -1;
  }
  more_ = s.order->pending();
  if (!more_) return;
  const int t = s.order->next();
  EventTrack& r = *s.readers[t];
  r.seek(s.pos[t]);
  current_.tick_ = s.time[t];
  current_.track_ = s.first + t;
  try {
    r.take(current_, s.end[t]);
  } catch (const MidiTruncated& e) {
    r.damage(-1, e.what());
  }
  s.pos[t] = r.getcurpos();
  // Bytes behind a track's first End of Track are no events of it, but they
  // must be in the file: a chunk that claims more is a cut file, as the
  // conversions judge it. (An End of Track that runs past its chunk is
  // named by nextdelta().)
  if (r.ended() && s.pos[t] <= s.end[t]) {
    const long smfend = s.scan->getsmfend();
    if (s.end[t] > smfend) {
      const long from = std::min(s.pos[t], smfend);
      r.damage(-1, MidiTruncated(from, s.end[t] - from, smfend).what());
    }
    s.pos[t] = s.end[t];
  }
  s.trk = t;
}

int Events::format() const { return state_->scan->version_; }
int Events::announced() const { return state_->scan->tracks_; }
int Events::division() const { return state_->scan->clicks_; }
int Events::trackchunks() const { return static_cast<int>(state_->scan->begin.size()); }

Events events(const std::string& path, int track) { return Events(path, track); }

}  // namespace midiio
