// SPDX-License-Identifier: MIT
// MidiEventLog: the reader the fuzz targets watch the library through. It
// overrides every event operation, checks each argument against what the
// reader promises (channel 0 to 15, data as bytes, a pointer to exactly `len`
// readable bytes or null), copies every byte it is handed so that the address
// sanitizer sees a bad pointer or length, and writes each event down as its
// decoded operation and arguments, with its track and absolute tick.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "midiread.h"

namespace fuzz {

// Ends the run with `what` on standard error; libFuzzer keeps the input that
// did it.
[[noreturn]] void fail(const std::string& what);
// fail(what) when `ok` is false. Messages that must be built go through
// `if (!ok) fail(...)`, so that a passing check costs nothing.
inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// The event operations of MidiRead, in slot order.
enum class Op : std::uint8_t {
#define MIDIREAD_OP(name, params, args) name,
#include "midiops.h"
};

struct Event {
  std::uint64_t tick = 0;  // absolute time within its track
  long at = 0;             // where the event began (geteventpos())
  long trackend = 0;       // where its track chunk ends
  std::string data;        // the bytes of a data block (also the text of a warning)
  std::int64_t v[5] = {};  // the integer arguments, in order
  int track = 0;           // trackno_ when the event was decoded
  Op op = Op::head;
  bool hasdata = false;    // a data block was handed over (not null)

  Event() = default;
  Event(int track, std::uint64_t tick, Op op, std::initializer_list<long> values = {});
  Event(int track, std::uint64_t tick, Op op, std::initializer_list<long> values, const unsigned char* p, long len);
  // The same operation with the same arguments and data, at the same time in
  // the same track; where it stood in the file does not matter.
  bool sameas(const Event& o) const;
  bool operator==(const Event& o) const { return sameas(o) && track == o.track && tick == o.tick; }
  // Readable form for reports: "noteon(0,60,64) at tick 96 in track 2".
  std::string str() const;
};

class MidiEventLog : public MidiRead {
 public:
  // Reads `f`, or opens `name` when `f` is null, with the option bits `options`.
  MidiEventLog(const char* name, std::FILE* f, int options);
  // Hands the memory of `events` on to the next log: a fuzzer makes
  // thousands of logs a second, of thousands of events each.
  ~MidiEventLog() override;

  // Every event decoded, in order (unless keep is false: then the events are
  // only checked).
  std::vector<Event> events;
  bool keep = true;
  // Also write down the time() calls, as time events.
  bool logtime = false;
  // Read the data of meta, system exclusive and F7 events longer than the
  // window (delivered with a null pointer) from the file piece by piece, so
  // that it can be compared.
  bool fetchlong = false;

  // The track and its end that the events are stamped with while the reader
  // is driven event by event (runevent() leaves both alone), and the time.
  void settrack(int trackno, long trackend) {
    trackno_ = trackno;
    trackend_ = trackend;
  }
  void settime(std::uint64_t t) { curtime_ = t; }

  // Every operation of the list but message(), which only opt_rawchannel
  // calls and no fuzz target sets.
#define MIDIREAD_OP(name, params, args) void name params override;
#define MIDIREAD_MESSAGE(name, params, args)
#include "midiops.h"

 private:
  // sysex() and escape(): the event of `status`, its length field checked.
  void sysevent(Op op, int status, int len, const unsigned char* data);
  // Writes the event down (when keep is set) and returns it for its data.
  Event& add(Op op, std::initializer_list<long> values = {});
  // Checks and writes down a channel message: channel 0 to 15, data bytes.
  void channelop(Op op, int channel, std::initializer_list<int> values);
  // Checks the data block of a text or meta event as the interface promises
  // it (a pointer to `len` bytes, null for len 0 or above the window) and
  // writes the event down with its bytes, read from the file when fetchlong
  // asks for them.
  void block(Op op, int what, int len, const unsigned char* p);

  long trackend_ = 0;
  Event scratch_;  // where events go that are not kept
};

}  // namespace fuzz
