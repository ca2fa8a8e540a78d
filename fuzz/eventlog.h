// MidiEventLog: the reader the fuzz targets watch the library through. It
// overrides every event operation, checks each argument against what the
// reader promises (channel 0 to 15, data as bytes, a pointer to exactly `len`
// readable bytes or null), reads every byte it is handed so that the address
// sanitizer sees a bad pointer or length, and writes each event down as its
// decoded operation and arguments, e.g. "noteon(0,60,64)", with its track and
// absolute tick.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "midiread.h"

namespace fuzz {

// Ends the run with `what` on standard error when `ok` is false; libFuzzer
// keeps the input that did it.
void check(bool ok, const char* what);
void check(bool ok, const std::string& what);

struct Event {
  int track;           // trackno_ when the event was decoded
  std::uint64_t tick;  // absolute time within its track
  std::string op;      // "noteon(0,60,64)", "meta(1,3,41 42 43)", "time(96)" ...
  long at = 0;         // where the event began (geteventpos())
  long trackend = 0;   // where its track chunk ends
  // Events are equal when they are the same operation at the same time in
  // the same track; where they stood in the file does not matter.
  bool operator==(const Event& o) const { return track == o.track && tick == o.tick && op == o.op; }
};

class MidiEventLog : public MidiRead {
 public:
  // Reads `f`, or opens `name` when `f` is null, with the option bits `options`.
  MidiEventLog(const char* name, std::FILE* f, int options);

  // Every event decoded, in order.
  std::vector<Event> events;
  // Also write down the time() calls, as "time(N)" events.
  bool logtime = false;
  // Read the data of meta events longer than the window (delivered with a
  // null pointer) from the file piece by piece, so that it can be compared.
  bool fetchlong = false;

  // Where the current track chunk ends (set by track()).
  long trackend() const { return trackend_; }
  // The track and absolute time the events are stamped with while the reader
  // is driven event by event (runevent() leaves both alone).
  void settrack(int trackno, long trackend) {
    trackno_ = trackno;
    trackend_ = trackend;
  }
  void settime(std::uint64_t t) { curtime_ = t; }
  // Byte string of an event's data, "41 42 43", "null" for none.
  static std::string hex(const unsigned char* p, long len);

  void head(unsigned version, unsigned tracks, unsigned clicksperquarter) override;
  void track(int trackno, long length, int channel) override;
  void endtrack(int trackno) override;
  void text(int what, int len, const char* whattext, const unsigned char* txt) override;
  void meta(int what, int len, const unsigned char* data) override;
  void end() override;
  void prefixchannel(unsigned char channel) override;
  void prefixport(unsigned char port) override;
  void seqnumber(unsigned seqno) override;
  void smpteofs(int hour, int min, int sec, int frame, int fracframe) override;
  void tact(int nom, int denom, int v1, int v2) override;
  void tempo(std::uint32_t ticks) override;
  void key(int signature, int isminor) override;
  void program(int channel, int program) override;
  void control(int channel, int what, int value) override;
  void highbank(int channel, int val) override;
  void wheel(int channel, int val) override;
  void breath(int channel, int val) override;
  void foot(int channel, int val) override;
  void portamentotime(int channel, int val) override;
  void data(int channel, int val) override;
  void volume(int channel, int val) override;
  void balance(int channel, int val) override;
  void expression(int channel, int val) override;
  void lowbank(int channel, int val) override;
  void hold(int channel, int val) override;
  void reverb(int channel, int val) override;
  void chorus(int channel, int val) override;
  void datainc(int channel, int val) override;
  void datadec(int channel, int val) override;
  void lowrpn(int channel, int val) override;
  void highrpn(int channel, int val) override;
  void pitchbendrange(int channel, int halfnotes) override;
  void noteon(int channel, int note, int vel) override;
  void noteoff(int channel, int note, int vel) override;
  void time(std::uint32_t ticks) override;
  void pitchbend(int channel, int val) override;
  void polyaftertouch(int channel, int note, int val) override;
  void aftertouch(int channel, int val) override;
  void songpos(unsigned pos) override;
  void songselect(unsigned char song) override;
  void tunerequest() override;
  void timingclock() override;
  void start() override;
  void cont() override;
  void stop() override;
  void activesense() override;
  void sysex(int syslen, const unsigned char* sysdata) override;
  void gmreset() override;
  void gsreset() override;
  void gsexit() override;
  void endmidi() override;
  void error(const char* msg) override;
  void warning(const char* msg) override;
  void percent(int perc) override;

 private:
  void add(const char* name, const std::string& args);
  // Checks and writes down a channel message: channel 0 to 15, data bytes.
  void channelop(const char* name, int channel, std::initializer_list<int> values);
  // Checks a data block of a text or meta event as the interface promises it
  // (a pointer to `len` bytes, null for len 0 or above the window) and
  // returns its bytes, read from the file when fetchlong asks for it.
  std::string block(int len, const unsigned char* p);

  long trackend_ = 0;
};

}  // namespace fuzz
