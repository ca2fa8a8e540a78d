// MidiRecorder: a reader that writes down every event operation it receives
// as a readable line, e.g. "noteon(0,60,64)", "time(96)",
// "meta(127,2000,null)", "sysex(6,05 7E 7F 09 01 F7)". Numbers are decimal,
// data bytes upper-case hex separated by spaces, a null pointer is "null".
// After recording, each operation does what the base class does, so the
// forwarding defaults (volume -> control, pitchbendrange -> highrpn ...)
// appear in the record too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "midiread.h"

class MidiRecorder : public MidiRead {
 public:
  // Reads `filename` (or the open stream `f`, which the caller keeps and
  // closes) with the given option bits.
  explicit MidiRecorder(const char* filename, std::FILE* f = nullptr, int options = 0);

  // Every recorded call, in order.
  std::vector<std::string> calls;
  // Names of operations that are not recorded (e.g. "percent"); they still
  // do what the base class does.
  std::set<std::string> ignore;

  // The recorded calls of the named operations only, in order.
  std::vector<std::string> only(const std::set<std::string>& names) const;

  // Formats `len` bytes as upper-case hex separated by spaces; "null" for a
  // null pointer.
  static std::string hex(const unsigned char* p, int len);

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
  void escape(int len, const unsigned char* data) override;
  void chunk(const char* type, long length) override;

 private:
  void add(const char* name, const std::string& args);
};
