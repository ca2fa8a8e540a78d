// SPDX-License-Identifier: MIT
// The reader on arbitrary bytes. The first byte chooses the option bits, the
// rest is the file. The file is read three ways: by run() with those options;
// by run() without opt_skipevents as the reference; and track by track, one
// event at a time, the way the merge drives its readers (several readers on
// one stream, interleaved: seek, runevent, getcurpos, getdelta, and the
// three-byte look-ahead). Whenever the reference reads the whole file, the
// event-by-event readers must decode exactly the same events.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "eventlog.h"
#include "midierror.h"

namespace {

using fuzz::check;
using fuzz::Event;
using fuzz::fail;
using fuzz::MidiEventLog;
using fuzz::Op;

// The input as a read-only stream (an empty one has no memory stream).
class Stream {
 public:
  Stream(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {
    f_ = size > 0 ? ::fmemopen(bytes_.data(), bytes_.size(), "rb") : std::fopen("/dev/null", "rb");
    check(f_ != nullptr, "cannot open a stream over the input");
  }
  ~Stream() { std::fclose(f_); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  std::FILE* f() const { return f_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::FILE* f_;
};

// run() must end in one of three ways: the whole file (1), a failure with a
// reason (0), or the file ending early (MidiTruncated).
int runchecked(MidiEventLog& r, bool* truncated) {
  *truncated = false;
  int ok = 0;
  try {
    ok = r.run();
  } catch (const MidiTruncated& e) {
    *truncated = true;
    check(e.offset() >= 0 && *e.what() != '\0', "MidiTruncated without a place or text");
    return 0;
  }
  check(ok == 0 || ok == 1, "run() returned neither 0 nor 1");
  if (ok) {
    check(r.trackno_ == r.gettrackchunks() + 1, "run() succeeded before the last track");
    check(!r.keep || (!r.events.empty() && r.events.back().op == Op::endmidi), "run() succeeded without endmidi()");
    check(r.failure() == nullptr, "run() succeeded with a failure text");
  } else {
    check(r.failure() != nullptr && *r.failure() != '\0', "run() failed without saying why");
  }
  return ok;
}

// The events of a track that event-by-event driving can see: no chunk
// reports, no progress and no pause warning of the traversal.
bool isevent(const Event& e) {
  switch (e.op) {
    case Op::head: case Op::track: case Op::endtrack: case Op::percent: case Op::endmidi: case Op::chunk: return false;
    case Op::warning: return e.data != "Unrealistic large pause found";
    default: return true;
  }
}

// A scanner that notes where each track chunk's data begins and ends.
class Scan : public MidiEventLog {
 public:
  explicit Scan(std::FILE* f) : MidiEventLog(nullptr, f, opt_rawcontrol | opt_skipevents | opt_rawmeta | opt_rawsysex) {}
  void track(int trackno, long length, int channel) override {
    MidiEventLog::track(trackno, length, channel);
    starts.push_back(getcurpos());
    ends.push_back(getcurpos() + length);
  }
  std::vector<long> starts, ends;
};

struct Driven {
  MidiEventLog* reader;
  long pos;
  long end;
  std::uint64_t tick = 0;
  bool done = false;
  bool clean = false;  // ended exactly at the chunk's end, every event decoded
};

// Reads the delta time in front of the next event of `d`, logging it as the
// traversal would; false when the delta leaves no room for an event.
bool nextdelta(Driven& d) {
  const std::uint32_t delta = d.reader->getdelta();
  d.reader->events.emplace_back(d.reader->trackno_, d.tick, Op::time, std::initializer_list<long>{delta});
  d.tick += delta;
  d.pos = d.reader->getcurpos();
  return d.pos < d.end;
}

// One event of `d`, as the merge takes it.
void step(Driven& d) {
  MidiEventLog& r = *d.reader;
  try {
    r.seek(d.pos);
    r.settime(d.tick);
    const int n = r.runevent(d.end);
    check(n >= 0, "runevent() returned a negative count");
    if (n == 0) {
      check(r.failure() != nullptr, "runevent() failed without saying why");
      d.done = true;
      return;
    }
    check(r.failure() == nullptr, "runevent() succeeded with a failure text");
    check(r.getcurpos() - r.geteventpos() == n, "runevent() counted other bytes than it took");
    const long at = r.getcurpos();
    if (at >= d.end) {
      d.done = true;
      d.clean = at == d.end;
      return;
    }
    if (!nextdelta(d)) {
      d.done = true;
      return;
    }
    // The merge's look-ahead for a closing End of Track; the next step seeks
    // back in any case.
    if (d.pos + 3 <= d.end) r.get(3);
  } catch (const MidiTruncated&) {
    d.done = true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int options = data[0] & 15;
  Stream in(data + 1, size - 1);
  bool truncated = false;

  {
    MidiEventLog r(nullptr, in.f(), options);
    r.keep = false;  // only the checks of every argument
    runchecked(r, &truncated);
  }

  MidiEventLog ref(nullptr, in.f(), options & ~MidiRead::opt_skipevents);
  ref.logtime = true;
  const bool whole = runchecked(ref, &truncated) == 1 && !ref.overran();

  Scan scan(in.f());
  bool scantruncated = false;
  runchecked(scan, &scantruncated);
  const std::size_t tracks = scan.starts.size();

  std::vector<std::unique_ptr<MidiEventLog>> readers;
  std::vector<Driven> driven;
  for (std::size_t k = 0; k < tracks; ++k) {
    readers.push_back(std::make_unique<MidiEventLog>(nullptr, in.f(), options & ~MidiRead::opt_skipevents));
    readers.back()->logtime = true;  // the pitch bend range sequence calls time(0) itself
    readers.back()->settrack(static_cast<int>(k) + 1, scan.ends[k]);
    Driven d{readers.back().get(), scan.starts[k], scan.ends[k]};
    if (d.pos >= d.end) {
      d.done = d.clean = true;
    } else {
      try {
        d.reader->seek(d.pos);
        if (!nextdelta(d)) d.done = true;
      } catch (const MidiTruncated&) {
        d.done = true;
      }
    }
    driven.push_back(d);
  }
  // Round robin, so that every reader finds the stream moved by another.
  for (bool more = true; more;) {
    more = false;
    for (Driven& d : driven) {
      if (d.done) continue;
      step(d);
      more = true;
    }
  }

  if (whole) {
    check(tracks == static_cast<std::size_t>(ref.gettrackchunks()), "the scanner and the reference saw different tracks");
    std::vector<std::size_t> next(tracks, 0);  // per track, the driven event to compare next
    for (const Event& want : ref.events) {
      if (!isevent(want)) continue;
      check(want.track >= 1 && static_cast<std::size_t>(want.track) <= tracks, "an event outside the tracks");
      const std::size_t k = static_cast<std::size_t>(want.track) - 1;
      const std::vector<Event>& got = readers[k]->events;
      if (next[k] == got.size()) fail("driven event by event, the track has no " + want.str());
      if (!(got[next[k]] == want)) fail("driven event by event, " + got[next[k]].str() + " where run() has " + want.str());
      ++next[k];
    }
    for (std::size_t k = 0; k < tracks; ++k) {
      check(driven[k].clean, "a track that run() reads whole fails when driven event by event");
      check(next[k] == readers[k]->events.size(), "driving a track event by event decodes events that run() does not");
    }
  }
  return 0;
}
